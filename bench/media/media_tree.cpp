#include "media_tree.h"

#include <cstdio>
#include <fstream>

namespace fs = std::filesystem;

namespace bench_media {
namespace {

std::string numbered(const char* format, int n) {
    char name[32];
    std::snprintf(name, sizeof name, format, n);
    return name;
}

void touch(const fs::path& file) {
    std::ofstream out(file, std::ios::trunc);
}

// A folder's files; the last one is `last` when given.
void fill(const fs::path& dir, int files, const char* last) {
    for (int i = 0; i < files; ++i)
        touch(dir / (last && i == files - 1 ? std::string(last) : numbered("doc%d.txt", i)));
}

}  // namespace

void make_flat_folder(const fs::path& dir, int files) {
    fs::create_directories(dir);
    for (int i = 0; i < files; ++i) touch(dir / numbered("track%05d.mp3", i));
}

fs::path make_tree(const fs::path& dir, const TreeShape& shape) {
    fs::create_directories(dir);
    fs::path last;
    for (int a = 0; a < shape.top; ++a) {
        const fs::path top = dir / numbered("A%02d", a);
        fs::create_directory(top);
        fill(top, shape.per_folder, nullptr);
        for (int b = 0; b < shape.sub; ++b) {
            const fs::path sub = top / numbered("B%02d", b);
            fs::create_directory(sub);
            const bool final_folder = a == shape.top - 1 && b == shape.sub - 1;
            fill(sub, shape.per_folder, final_folder ? "last.mp3" : nullptr);
            if (final_folder) last = sub / "last.mp3";
        }
    }
    return last;
}

}  // namespace bench_media
