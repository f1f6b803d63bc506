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
    // Called on the server thread after the screen was recomposed because something changed.
    std::function<void(const Screen&)> present;
};

// Serves clients on `listen_fd` until stop() is called from any thread.
void run(int listen_fd, Options options = {});
void stop();

// Writes a composed screen to a PNG file; false (logged) on failure.
bool write_png(const Screen& screen, const std::filesystem::path& path);

}  // namespace ce::ui::server
