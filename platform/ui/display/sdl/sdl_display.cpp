// The SDL display: an 800 x 480 window showing the composed screen. The mouse is the touch
// screen (a touch is the left button; moves count only while it is down, as on a touch
// panel) and host keys are the unit's keys through the table of ce/unit_keys.h. The loop
// sleeps in SDL_WaitEvent and draws only when the server presents a changed frame or the
// window system asks for the window again.
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "ce/debug.h"
#include "ce/display.h"
#include "ce/unit_keys.h"

namespace ce::ui::display {
namespace {

using server::Screen;

RECT bounding(const RECT& a, const RECT& b) {
    if (a.right <= a.left || a.bottom <= a.top) return b;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

class SdlDisplay final : public Display {
public:
    ~SdlDisplay() override {
        if (window_) SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool open(bool asked) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // On a touch screen the touch that gives the window focus is a touch as well.
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            if (asked) log_line("Screen", "Warning: SDL cannot open a display: %s", SDL_GetError());
            return false;
        }
        window_ = SDL_CreateWindow("Head unit", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   Screen::kWidth, Screen::kHeight, SDL_WINDOW_SHOWN);
        Uint32 first = SDL_RegisterEvents(2);
        if (!window_ || first == static_cast<Uint32>(-1)) {
            log_line("Screen", "Warning: SDL cannot make the screen window: %s", SDL_GetError());
            return false;
        }
        frame_event_ = first;
        quit_event_ = first + 1;
        return true;
    }

    void update(const RECT& changed, const server::Options::Compose& compose) override {
        std::lock_guard guard(mu_);
        compose(pending_);
        pending_rect_ = bounding(pending_rect_, changed);
        if (frame_waiting_) return;  // the loop has not drawn the last one yet
        frame_waiting_ = true;
        SDL_Event e{};
        e.type = frame_event_;
        SDL_PushEvent(&e);
    }

    void run(const Events& events) override {
        SDL_Event e;
        while (SDL_WaitEvent(&e)) {
            if (e.type == quit_event_) return;
            if (e.type == frame_event_) {
                draw(false);
                continue;
            }
            switch (e.type) {
                case SDL_QUIT:
                    if (events.closed) events.closed();
                    return;
                case SDL_WINDOWEVENT:
                    if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                        e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                        draw(true);
                    break;
                case SDL_MOUSEBUTTONDOWN:
                    if (e.button.button == SDL_BUTTON_LEFT) {
                        touching_ = true;
                        touch(events, control::Touch::Down, e.button.x, e.button.y);
                    }
                    break;
                case SDL_MOUSEMOTION:
                    if (touching_) touch(events, control::Touch::Move, e.motion.x, e.motion.y);
                    break;
                case SDL_MOUSEBUTTONUP:
                    if (e.button.button == SDL_BUTTON_LEFT && touching_) {
                        touching_ = false;
                        touch(events, control::Touch::Up, e.button.x, e.button.y);
                    }
                    break;
                case SDL_KEYDOWN:
                case SDL_KEYUP:
                    if (!e.key.repeat) key(events, e.key.keysym.sym, e.type == SDL_KEYDOWN);
                    break;
                default:
                    break;
            }
        }
    }

    void quit() override {
        SDL_Event e{};
        e.type = quit_event_;
        SDL_PushEvent(&e);
    }

private:
    static void touch(const Events& events, control::Touch kind, int x, int y) {
        // A touch panel reports only points on itself.
        x = std::clamp(x, 0, Screen::kWidth - 1);
        y = std::clamp(y, 0, Screen::kHeight - 1);
        if (events.touch) events.touch(kind, x, y);
    }

    static void key(const Events& events, SDL_Keycode sym, bool down) {
        const keys::UnitKey* k = keys::by_host(SDL_GetKeyName(sym));
        if (k && events.key) events.key(k->vk, down);
    }

    // Copies what changed (or, after an expose, everything) into the window and shows it.
    void draw(bool all) {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (!surface) {
            log_line("Screen", "ERROR: SDL window surface: %s", SDL_GetError());
            return;
        }
        std::lock_guard guard(mu_);
        frame_waiting_ = false;
        RECT r = all ? RECT{0, 0, Screen::kWidth, Screen::kHeight} : pending_rect_;
        pending_rect_ = RECT{0, 0, 0, 0};
        r.right = std::min<LONG>(r.right, surface->w);
        r.bottom = std::min<LONG>(r.bottom, surface->h);
        if (r.right <= r.left || r.bottom <= r.top) return;
        if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
        const uint32_t* src = pending_.pixels.data() + r.top * Screen::kWidth + r.left;
        auto* dst = static_cast<uint8_t*>(surface->pixels) + r.top * surface->pitch +
                    r.left * surface->format->BytesPerPixel;
        SDL_ConvertPixels(r.right - r.left, r.bottom - r.top, SDL_PIXELFORMAT_RGB888, src,
                          Screen::kWidth * 4, surface->format->format, dst, surface->pitch);
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        SDL_Rect sr{r.left, r.top, r.right - r.left, r.bottom - r.top};
        SDL_UpdateWindowSurfaceRects(window_, &sr, 1);
    }

    SDL_Window* window_ = nullptr;
    Uint32 frame_event_ = 0;
    Uint32 quit_event_ = 0;
    bool touching_ = false;
    std::mutex mu_;
    Screen pending_;  // the newest frame, composed in place by update()
    RECT pending_rect_{0, 0, 0, 0};
    bool frame_waiting_ = false;
};

}  // namespace

std::unique_ptr<Display> create_sdl(bool asked) {
    // SDL would fall back to a console or an off-screen driver: a window needs a window system.
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    bool has_display = set("DISPLAY") || set("WAYLAND_DISPLAY") || set("SDL_VIDEODRIVER");
    if (!has_display) {
        if (asked) log_line("Screen", "Warning: no $DISPLAY or $WAYLAND_DISPLAY for an SDL window");
        return nullptr;
    }
    auto d = std::make_unique<SdlDisplay>();
    if (!d->open(asked)) return nullptr;
    return d;
}

}  // namespace ce::ui::display
