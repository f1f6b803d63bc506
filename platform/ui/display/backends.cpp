// The display backends in the order they are tried, and the choice among them.
#include <algorithm>
#include <array>
#include <string>

#include "ce/backend_choice.h"
#include "ce/debug.h"
#include "ce/display.h"
#include "ce/headless_display.h"

namespace ce::ui::display {

#ifdef HU_HAVE_SDL
std::unique_ptr<Display> create_sdl(bool asked);
#endif

namespace {

constexpr std::array kBackends{
#ifdef HU_HAVE_SDL
    Backend{"sdl", "an 800 x 480 SDL window; the mouse is the touch screen", create_sdl},
#endif
    Backend{"headless", "no window; frames kept for screenshots", create_headless},
};

}  // namespace

void Display::present(const server::Screen& screen, const RECT& changed) {
    update(changed, [&](server::Screen& to) {
        for (LONG y = changed.top; y < changed.bottom; ++y) {
            auto row = screen.pixels.begin() + y * server::Screen::kWidth;
            std::copy(row + changed.left, row + changed.right,
                      to.pixels.begin() + y * server::Screen::kWidth + changed.left);
        }
    });
}

std::span<const Backend> backends() {
    return kBackends;
}

Opened open(const char* wanted) {
    Opened o;
    const std::string list = wanted ? wanted : "";
    // Every backend is tried by default; a name without one is reported when its turn comes.
    for (const auto& c :
         backend_candidates(backends(), list, [](const Backend&) { return true; })) {
        if (!c.backend) {
            log_line("Screen", "Warning: there is no display \"%s\"", c.name.c_str());
            continue;
        }
        o.display = c.backend->create(c.asked);
        if (o.display) {
            o.backend = c.backend;
            break;
        }
    }
    if (o.display) {
        log_line("Screen", "display: %.*s (%.*s)", int(o.backend->name.size()),
                 o.backend->name.data(), int(o.backend->description.size()),
                 o.backend->description.data());
    } else {
        log_line("Screen", "ERROR: no display of \"%s\" could be opened", list.c_str());
    }
    return o;
}

}  // namespace ce::ui::display
