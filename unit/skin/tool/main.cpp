// unit-skin: draws a program's skin images from its table into an IMG_0 folder, as
// 24-bit BMP files with magenta where they are transparent.
//
//   unit-skin --table FILE --out DIR [--stamp FILE]
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "SkinPainter.h"
#include "SkinTable.h"
#include "ce/debug.h"
#include "ce/usage.h"

namespace fs = std::filesystem;

namespace {

fs::path output_path(const fs::path& root, const std::string& file) {
    std::string rel = file;
    for (char& ch : rel)
        if (ch == '\\') ch = '/';
    return root / rel;
}

bool write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    // Tables that share a picture (the backgrounds) are drawn at once by parallel builds:
    // each writes its own temporary file, and the last rename wins with the same bytes.
    fs::path tmp = path;
    tmp += "." + std::to_string(::getpid()) + ".tmp";
    bool written;
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
        written = static_cast<bool>(f);
    }
    if (written) fs::rename(tmp, path, ec);
    const bool done = written && !ec;
    if (!done) fs::remove(tmp, ec);
    return done;
}

}  // namespace

int main(int argc, char** argv) {
    static constexpr char kUsage[] =
        "usage: unit-skin --table FILE --out DIR [--stamp FILE]\n"
        "Paints the skin images a table lists into DIR (the build runs it); --stamp FILE is\n"
        "touched when every image is written.\n";
    if (ce::usage::asks_help(argc, argv)) return ce::usage::help(kUsage);
    fs::path table, out, stamp;
    for (int i = 1; i < argc; ++i) {
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (!std::strcmp(argv[i], "--table") && (v = next())) {
            table = v;
        } else if (!std::strcmp(argv[i], "--out") && (v = next())) {
            out = v;
        } else if (!std::strcmp(argv[i], "--stamp") && (v = next())) {
            stamp = v;
        } else {
            return ce::usage::refuse(
                "unit-skin", std::string("unknown or incomplete option ") + argv[i], kUsage);
        }
    }
    if (table.empty() || out.empty())
        return ce::usage::refuse("unit-skin", "--table and --out are needed", kUsage);
    std::string error;
    auto entries = skin::load_table(table, &error);
    if (!entries) {
        std::fprintf(stderr, "[Skin] ERROR: %s\n", error.c_str());
        return 1;
    }
    for (const skin::Entry& e : *entries) {
        skin::Picture picture = skin::paint(e);
        fs::path path = output_path(out, e.file);
        if (!write_file(path, skin::encode_bmp24(picture))) {
            std::fprintf(stderr, "[Skin] ERROR: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    if (!stamp.empty()) {
        std::ofstream s(stamp, std::ios::trunc);
        s << entries->size() << " images\n";
    }
    ce::log_line("Skin", "%zu images of %s in %s", entries->size(), table.filename().c_str(),
                 out.c_str());
    return 0;
}
