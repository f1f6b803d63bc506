#pragma once
// The window server: the one place that knows every window of the unit (handles, titles,
// classes, owners, z-order, visibility, foreground, capture), the registered-message
// table and the message routes between processes. `unit-screen` runs it; a program that
// finds none runs it on a thread of its own (the same code), so a lone program needs
// nothing else.
#include <cstdint>
#include <filesystem>
#include <functional>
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

// One composed frame of the 800 x 480 screen (XRGB8888, top-down).
struct Screen {
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 480;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(kWidth * kHeight);
};

struct Options {
    // Called on the server thread after the screen was recomposed because something changed;
    // `changed` bounds the pixels that may differ from the frame presented before.
    std::function<void(const Screen&, const RECT& changed)> present;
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
