#pragma once
// Helpers for the window-system tests: a window class that records what reaches it, and
// a pump that runs this thread's messages until a condition holds.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ce/pump.h"
#include "ce/winuser.h"

namespace uitest {

struct Seen {
    HWND hwnd;
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
};

// Messages that reached windows of class "Recorder" (WM_PAINT validates the window).
inline std::vector<Seen>& seen() {
    static std::vector<Seen> s;
    return s;
}

inline std::vector<UINT> seen_messages(HWND h) {
    std::vector<UINT> out;
    for (auto& s : seen())
        if (s.hwnd == h) out.push_back(s.msg);
    return out;
}

inline LRESULT recorder_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    seen().push_back({h, msg, wp, lp});
    if (msg == WM_PAINT) {
        ValidateRect(h, nullptr);
        return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

inline void register_recorder(UINT style = 0) {
    WNDCLASSW wc{};
    wc.style = style;
    wc.lpfnWndProc = recorder_proc;
    wc.lpszClassName = u"Recorder";
    RegisterClassW(&wc);
}

inline HWND make_window(const char16_t* title, RECT r, DWORD style = WS_POPUP | WS_VISIBLE,
                        HWND parent = nullptr, int id = 0) {
    return CreateWindowExW(0, u"Recorder", title, style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, parent,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
}

// Dispatches everything queued for this thread (keys become characters, as in a program).
inline void drain() {
    ce::testing::drain(ce::testing::Translate::yes);
}

// Pumps this thread's messages until pred() holds; the limit is only a safety net.
inline bool pump_until(const std::function<bool()>& pred, int limit_ms = 10000) {
    drain();
    return ce::testing::pump_until(pred, std::chrono::milliseconds(limit_ms),
                                   ce::testing::Translate::yes);
}

inline std::string hwnd_text(HWND h) {
    return std::to_string(reinterpret_cast<uintptr_t>(h));
}
inline HWND hwnd_from(const std::string& s) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(std::stoull(s)));
}

}  // namespace uitest
