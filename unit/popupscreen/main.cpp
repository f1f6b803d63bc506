// popupscreen: the popup screen stand-in (window "ZAL_POPUPSCREEN").
#include <cstdio>
#include <cstring>

#include "PopupScreen.h"
#include "ce/usage.h"

namespace {

constexpr char kUsage[] =
    "usage: popupscreen [--log FILE] [--control [stdin|socket|both]]\n"
    "                   [--reply-delay MS] [--show-ms MS]\n";

}  // namespace

int main(int argc, char** argv) {
    if (ce::usage::asks_help(argc, argv)) return ce::usage::help(kUsage);
    standin::CommonOptions common;
    std::vector<std::string> rest;
    std::string error;
    popupscreen::PopupOptions options;
    if (!standin::parse_common_options(argc, argv, common, rest, error) ||
        !popupscreen::parse_popup_options(rest, options, error)) {
        return ce::usage::refuse("popupscreen", error, kUsage);
    }
    popupscreen::PopupScreen popup(options);
    return popup.run(common);
}
