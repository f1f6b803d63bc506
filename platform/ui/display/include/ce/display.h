#pragma once
// The unit's screen as the window server shows it: a contract every display backend keeps,
// and the ordered table they are chosen from (HEADUNIT_DISPLAY names one, or a
// comma-separated fallback list; unset, the first backend that accepts is taken).
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "ce/types.h"
#include "ce/ui_control.h"
#include "ce/ui_server.h"

namespace ce::ui::display {

// What the person at the screen does.
struct Events {
    std::function<void(control::Touch kind, int x, int y)> touch;
    std::function<void(UINT vk, bool down)> key;
    std::function<void()> closed;  // the screen was closed: the unit ends
};

class Display {
public:
    virtual ~Display() = default;
    // Recomposes `changed` of the display's own frame in place with `compose` (under
    // whatever guards the frame) and shows it. Any thread.
    virtual void update(const RECT& changed, const server::Options::Compose& compose) = 0;
    // A frame composed elsewhere; `changed` bounds what differs from the one before: only
    // that part is copied. Any thread.
    void present(const server::Screen& screen, const RECT& changed);
    // The display's loop on the thread that opened it, until quit() or the screen closes.
    virtual void run(const Events& events) = 0;
    // Ends run(). Any thread.
    virtual void quit() = 0;
};

struct Backend {
    std::string_view name;
    std::string_view description;
    // Makes the display, or declines (null). `asked`: named by HEADUNIT_DISPLAY.
    std::unique_ptr<Display> (*create)(bool asked);
};

// The backends in the order they are tried.
std::span<const Backend> backends();

struct Opened {
    std::unique_ptr<Display> display;
    const Backend* backend = nullptr;
};
// Opens the display `wanted` names (HEADUNIT_DISPLAY's form; null or empty: the first of the
// table that accepts). Logs the choice once; empty when nothing named could be opened.
Opened open(const char* wanted);

}  // namespace ce::ui::display
