#pragma once
// A plain top-level window hosting controls for the control tests: it records the
// notifications its controls send, and the test drives them by the window server's
// injected touches, keys and typing or by messages.
#include <string>
#include <vector>

#include "ce/afxwin.h"
#include "ce/ui_control.h"

namespace ctltest {

struct Note {
    UINT msg;   // WM_COMMAND, WM_HSCROLL, WM_LBUTTONDOWN, ...
    int id;     // the control's id (0 for a menu command or a touch)
    UINT code;  // the notification or scroll code
    int pos;    // WM_HSCROLL: the position; touches: x
    HWND from;  // lParam's window
    int y = 0;  // touches: y
    friend bool operator==(const Note& a, const Note& b) {
        return a.msg == b.msg && a.id == b.id && a.code == b.code && a.pos == b.pos &&
               a.from == b.from && a.y == b.y;
    }
};
std::string to_string(const Note& n);

std::vector<Note>& notes();

class Host {
public:
    Host();  // 800 x 480 at 0,0, in front
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    HWND hwnd() const { return m_hwnd; }

    HWND make(LPCWSTR cls, LPCWSTR text, DWORD style, RECT r, int id);

private:
    HWND m_hwnd = nullptr;
};

// Dispatches (and translates) everything queued for this thread.
void drain();
// The centre of a control, in screen coordinates.
POINT centre(HWND h);
POINT at(HWND h, int x, int y);  // a client point of h on the screen
// Injected input, then everything it caused handled.
void tap(POINT p);
void drag(POINT from, POINT to);
void key(UINT vk);
void type(std::u16string_view text);
// The notifications since the last call.
std::vector<Note> take();

}  // namespace ctltest
