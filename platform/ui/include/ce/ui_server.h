#pragma once
// The window server: the one place that knows every window of the unit (handles, titles,
// classes, owners, z-order, visibility, foreground, capture), the registered-message
// table and the message routes between processes. `unit-screen` runs it; a program that
// finds none runs it on a thread of its own (the same code), so a lone program needs
// nothing else.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "ce/types.h"
#include "ce/ui_control.h"

namespace ce::ui::server {

// The server's socket in the runtime folder.
std::filesystem::path socket_path();

// Claims the unit's server socket: a listening descriptor, or -1 when a server already
// answers there (`already_running`) or the socket cannot be made.
int claim_socket(bool* already_running);

// Memory that starts on a page, as the windows' mapped surfaces do: a row copied from a
// window at x = 0 then lands at the same offset within its page. A frame a few bytes past
// the page start makes the processor take each load of such a copy for one that waits on
// the store just before it (4K aliasing): whole-screen copies ran 2.5 times slower.
template <class T>
struct PageAllocator {
    using value_type = T;
    static constexpr std::align_val_t kPage{4096};
    PageAllocator() = default;
    template <class U>
    PageAllocator(const PageAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kPage)); }
    // The unsized form: clang builds without sized deallocation unless asked.
    void deallocate(T* p, size_t) { ::operator delete(p, kPage); }
    template <class U>
    bool operator==(const PageAllocator<U>&) const {
        return true;
    }
};

// One composed frame of the 800 x 480 screen (XRGB8888, top-down).
struct Screen {
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 480;
    std::vector<uint32_t, PageAllocator<uint32_t>> pixels =
        std::vector<uint32_t, PageAllocator<uint32_t>>(kWidth * kHeight);
};

struct Options {
    // Called on the server thread after the screen was recomposed because something changed;
    // `changed` bounds the pixels that may differ from the frame presented before.
    std::function<void(const Screen&, const RECT& changed)> present;
    // Instead of present, for a display that keeps a frame of its own: called on the server
    // thread when something changed; `compose` recomposes `changed` of the frame it is given
    // in place (the rest is left as it was), so no whole frame is copied for a small change.
    using Compose = std::function<void(Screen&)>;
    std::function<void(const RECT& changed, const Compose& compose)> update;
};

// Serves clients on `listen_fd` until stop() is called from any thread (also from a
// signal handler).
void run(int listen_fd, Options options = {});
void stop();

// Input from the unit's own touch screen and keys (a display backend). It is queued and
// routed by the server thread exactly as touches and keys injected by unitctl are. Any
// thread; dropped while no server runs in this process.
void input_touch(control::Touch kind, int x, int y);
void input_key(UINT vk, bool down);

}  // namespace ce::ui::server
