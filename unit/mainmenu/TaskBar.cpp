#include "TaskBar.h"

#include "ce/json.h"
#include "ce/clock.h"
#include "ce/winuser.h"

namespace mainmenu {

LRESULT TaskBar::proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<TaskBar*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && msg == WM_SHOWWINDOW) {
        self->log_.line(ce::JsonObject()
                            .add("t", ce::clock::now_ms())
                            .add("event", "taskbar")
                            .add("shown", wParam != 0)
                            .str());
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

bool TaskBar::create() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = kTaskBarClass;
    RegisterClassW(&wc);
    const int width = GetSystemMetrics(SM_CXSCREEN), below = GetSystemMetrics(SM_CYSCREEN);
    hwnd_ = CreateWindowExW(0, kTaskBarClass, u"", WS_POPUP | WS_VISIBLE, 0, below, width, 1,
                            nullptr, nullptr, nullptr, this);
    return hwnd_ != nullptr;
}

void TaskBar::destroy() {
    if (hwnd_) DestroyWindow(hwnd_);
    hwnd_ = nullptr;
}

}  // namespace mainmenu
