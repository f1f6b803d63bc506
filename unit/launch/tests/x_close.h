#pragma once
// Closes a window of an X server as a window manager does when its close box is clicked:
// a WM_DELETE_WINDOW message. Apart from the tests' other headers, whose names Xlib's
// macros would clash with.
#include <string>

namespace launchtest {

// Whether this build can speak to an X server at all.
bool can_close_x_windows();
// False when the display cannot be opened or no window has the name.
bool close_x_window(const std::string& display, const std::string& name);

}  // namespace launchtest
