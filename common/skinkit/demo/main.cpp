// skinkit-demo: shows the kit's demonstration screen until it is closed.
//
//   skinkit-demo [--language 0-3] [--skins DIR]
//
// The skin comes from the unit's \ZAL\System\IMG_0\skinkit; when it is missing there,
// it is copied in from DIR (by default the build's generated skins).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "DemoScreen.h"
#include "ce/runtime.h"
#include "ce/usage.h"
#include "ce/winuser.h"

namespace fs = std::filesystem;

namespace {

void InstallSkin(const fs::path& from) {
    fs::path to = ce::runtime::root_dir() / "ZAL" / "System" / "IMG_0";
    if (fs::exists(to / "skinkit" / "bg_demo.bmp") || !fs::exists(from / "skinkit")) return;
    std::error_code ec;
    fs::create_directories(to, ec);
    fs::copy(from / "skinkit", to / "skinkit",
             fs::copy_options::recursive | fs::copy_options::skip_existing, ec);
    if (ec)
        std::fprintf(stderr, "[skinkit-demo] Warning: skin not copied: %s\n", ec.message().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    static constexpr char kUsage[] =
        "usage: skinkit-demo [--language 0-3] [--skins DIR]\n"
        "A demonstration screen of the skinned window kit in the unit of $HEADUNIT_RUNTIME.\n";
    if (ce::usage::asks_help(argc, argv)) return ce::usage::help(kUsage);
    int language = GetGuiLanguage();
    fs::path skins = HU_SKIN_IMG_ROOT;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--language") && i + 1 < argc) {
            language = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--skins") && i + 1 < argc) {
            skins = argv[++i];
        } else {
            return ce::usage::refuse(
                "skinkit-demo", std::string("unknown or incomplete option ") + argv[i], kUsage);
        }
    }
    InstallSkin(skins);
    CDemoScreen demo;
    if (!demo.Create(language)) {
        std::fprintf(stderr, "[skinkit-demo] ERROR: cannot create the screen\n");
        return 1;
    }
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
