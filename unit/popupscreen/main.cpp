// popupscreen: the popup screen stand-in (window "ZAL_POPUPSCREEN").
#include <cstdio>
#include <cstring>

#include "PopupScreen.h"

int main(int argc, char** argv) {
    if (argc > 1 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::puts(
            "usage: popupscreen [--log FILE] [--control [stdin|socket|both]]\n"
            "                   [--reply-delay MS] [--show-ms MS]");
        return 0;
    }
    standin::CommonOptions common;
    std::vector<std::string> rest;
    std::string error;
    popupscreen::PopupOptions options;
    if (!standin::parse_common_options(argc, argv, common, rest, error) ||
        !popupscreen::parse_popup_options(rest, options, error)) {
        std::fprintf(stderr, "[PopupScreen] ERROR: %s (see --help)\n", error.c_str());
        return 2;
    }
    popupscreen::PopupScreen popup(options);
    return popup.run(common);
}
