#pragma once
// The shell's task bar as the unit's programs find it: a window of class "HHTaskBar". The
// unit's screen has no room for one, so it lies just below the screen; all it shows is its
// state: each time it is hidden or shown, a line of the main menu's log says so.
#include "MessageLog.h"
#include "ce/types.h"

namespace mainmenu {

inline constexpr char16_t kTaskBarClass[] = u"HHTaskBar";

class TaskBar {
public:
    explicit TaskBar(standin::MessageLog& log) : log_(log) {}
    ~TaskBar() { destroy(); }
    TaskBar(const TaskBar&) = delete;
    TaskBar& operator=(const TaskBar&) = delete;

    bool create();  // visible, as the shell starts it
    void destroy();
    HWND hwnd() const { return hwnd_; }

private:
    static LRESULT proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    standin::MessageLog& log_;
    HWND hwnd_ = nullptr;
};

}  // namespace mainmenu
