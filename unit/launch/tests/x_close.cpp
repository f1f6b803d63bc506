#include "x_close.h"

#ifdef HU_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#endif

namespace launchtest {

#ifdef HU_HAVE_X11
namespace {

// The window of that name below `at`, depth first; 0 when there is none.
Window find_named(Display* d, Window at, const std::string& name) {
    char* got = nullptr;
    if (XFetchName(d, at, &got) && got) {
        bool same = name == got;
        XFree(got);
        if (same) return at;
    }
    Window root = 0, parent = 0;
    Window* kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, at, &root, &parent, &kids, &n)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i) found = find_named(d, kids[i], name);
    if (kids) XFree(kids);
    return found;
}

}  // namespace

bool can_close_x_windows() {
    return true;
}

bool close_x_window(const std::string& display, const std::string& name) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    Window w = find_named(d, DefaultRootWindow(d), name);
    if (w) {
        XEvent e;
        std::memset(&e, 0, sizeof e);
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &e);
        XSync(d, False);
    }
    XCloseDisplay(d);
    return w != 0;
}
#else
bool can_close_x_windows() {
    return false;
}

bool close_x_window(const std::string&, const std::string&) {
    return false;
}
#endif

}  // namespace launchtest
