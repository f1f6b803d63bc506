// Any CE path, however it is spelled, resolves below the root or not at all: never
// through ".." past the root, never through a link that leaves it. The root holds a card
// (a link to a folder outside), a link that escapes deeper down, one that stays inside,
// and a few folders to match against without case.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ce/storage_path.h"
#include "fuzz_scratch.h"

namespace {

namespace fs = std::filesystem;

struct Unit {
    fs::path root, card, secret;
};

const Unit& unit() {
    static const Unit u = [] {
        fs::path base = fs::canonical(fuzzing::scratch_dir("path"));
        Unit made{base / "root", base / "card", base / "secret"};
        fs::create_directories(made.root / "NAND Flash/Sub");
        fs::create_directories(made.root / "ZAL/System/IMG_0");
        fs::create_directories(made.card / "RareziVed/APP");
        fs::create_directories(made.secret / "inner");
        fs::create_directory_symlink(made.card, made.root / "SDMMC Card");
        fs::create_directory_symlink(made.secret, made.root / "NAND Flash/escape");
        fs::create_directory_symlink("../../secret", made.root / "ZAL/up");
        fs::create_symlink("/etc/passwd", made.root / "NAND Flash/passwd");
        fs::create_directory_symlink("../ZAL", made.root / "NAND Flash/zal");
        static const fs::path to_remove = base;
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(to_remove, ec);
        });
        return made;
    }();
    return u;
}

bool inside(const fs::path& path, const fs::path& folder) {
    auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return f == folder.end();
}

// The input spells the path: bytes below 32 pick names and separators the root holds (so
// the search reaches the links at once), others are characters, a high byte taking the
// next one with it as a UTF-16 unit.
std::u16string spell(const uint8_t* data, size_t size) {
    static const char16_t* const words[] = {
        u"\\",     u"/",      u"..",         u".",          u"NAND Flash", u"nand FLASH",
        u"escape", u"ESCAPE", u"SDMMC Card", u"sdmmc card", u"passwd",     u"zal",
        u"up",     u"ZAL",    u"System",     u"Sub",        u"inner",      u"RareziVed",
        u"APP",    u"IMG_0",  u"new.txt",    u"\\..\\",     u"...",        u" "};
    constexpr size_t kWords = sizeof words / sizeof words[0];
    std::u16string path;
    for (size_t i = 0; i < size; ++i) {
        uint8_t b = data[i];
        if (b < 32) {
            path += words[b % kWords];
        } else if (b >= 0x80 && i + 1 < size) {
            path += static_cast<char16_t>(b << 8 | data[++i]);
        } else {
            path += static_cast<char16_t>(b);
        }
    }
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Unit& u = unit();
    std::u16string path = spell(data, size);
    auto resolved = ce::storage::resolve_path(path, u.root);
    if (!resolved) return 0;
    // Lexically below the root, with no "." or ".." left in it.
    if (!inside(resolved->path, u.root)) std::abort();
    for (const auto& part : resolved->path.lexically_relative(u.root))
        if (part == "..") std::abort();
    // And where the host really takes it: the root or the card, never the secret.
    std::error_code ec;
    fs::path real = fs::weakly_canonical(resolved->path, ec);
    if (ec) return 0;
    if (!inside(real, u.root) && !inside(real, u.card)) std::abort();
    if (inside(real, u.secret) || real == "/etc/passwd") std::abort();
    return 0;
}
