// MessageBox: a small topmost window with one button per answer, run by a nested message
// loop on the caller's thread. The owner is disabled meanwhile. The server records each
// box, so a test or a headless run can answer it (`unitctl answer-box`).
#include <map>
#include <vector>

#include "ce/debug.h"
#include "ce/hub.h"
#include "ce/msgbox.h"
#include "ce/text.h"
#include "ce/window_surface.h"
#include "connection.h"
#include "state.h"

namespace ce::ui {
namespace {

constexpr int kBoxWidth = 400;
constexpr int kBoxHeight = 200;
constexpr int kButtonWidth = 120;
constexpr int kButtonHeight = 48;
constexpr char16_t kBoxClass[] = u"HU_MessageBox";
constexpr char16_t kButtonClass[] = u"HU_MessageBoxButton";

// Answers of open boxes by box window; 0 while unanswered.
std::map<uintptr_t, int>& answers() {
    static std::map<uintptr_t, int> a;
    return a;
}

std::vector<int> buttons_for(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
            return {IDOK, IDCANCEL};
        case MB_YESNO:
            return {IDYES, IDNO};
        default:
            return {IDOK};
    }
}

void set_answer(HWND box, int button) {
    {
        std::lock_guard guard(state().mu);
        auto it = answers().find(key(box));
        if (it == answers().end() || it->second) return;
        it->second = button;
    }
    hub::notify();
}

void fill(HWND h, uint32_t colour) {
    auto px = window_pixels(h);
    POINT o = client_origin(h);
    for (const RECT& r : visible_region(h))
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x) {
                LONG sx = x + o.x, sy = y + o.y;
                if (sx >= 0 && sy >= 0 && sx < px.width && sy < px.height)
                    px.pixels[size_t(sy) * px.stride + sx] = colour;
            }
    RECT all{0, 0, 0, 0};
    GetClientRect(h, &all);
    pixels_changed(h, all);
}

LRESULT box_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_PAINT) {
        take_update_region(h);
        fill(h, 0x00E8E8E8);
        return 0;
    }
    if (msg == WM_CLOSE) {
        set_answer(h, IDCANCEL);
        return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

LRESULT button_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_PAINT:
            take_update_region(h);
            fill(h, 0x00A0A0B0);
            return 0;
        case WM_LBUTTONDOWN:
            SetCapture(h);
            return 0;
        case WM_LBUTTONUP: {
            bool captured = GetCapture() == h;
            if (captured) ReleaseCapture();
            RECT r{};
            GetClientRect(h, &r);
            auto x = static_cast<int16_t>(LOWORD(lp)), y = static_cast<int16_t>(HIWORD(lp));
            if (captured && rect_contains(r, x, y))
                set_answer(GetParent(h), static_cast<int>(GetWindowLongPtrW(h, GWL_ID)));
            return 0;
        }
        default:
            return DefWindowProcW(h, msg, wp, lp);
    }
}

void register_classes() {
    static bool done = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = box_proc;
        wc.lpszClassName = kBoxClass;
        RegisterClassW(&wc);
        wc.lpfnWndProc = button_proc;
        wc.lpszClassName = kButtonClass;
        RegisterClassW(&wc);
        return true;
    }();
    (void)done;
}

HWND top_level(HWND h) {
    while (h) {
        HWND p = GetParent(h);
        if (!p) break;
        h = p;
    }
    return h;
}

}  // namespace

void on_box_answered(HWND h, int button) {
    // Only an answer the box offers counts.
    UINT type = 0;
    {
        std::lock_guard guard(state().mu);
        auto w = find_window(h);
        if (!w) return;
        type = static_cast<UINT>(w->userdata);
    }
    for (int b : buttons_for(type))
        if (b == button) return set_answer(h, button);
    log_line("Screen", "Warning: answer %d does not fit the message box; ignored", button);
}

}  // namespace ce::ui

using namespace ce::ui;

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    register_classes();
    auto buttons = buttons_for(type);
    std::u16string body(text ? text : u"");
    std::u16string title(caption ? caption : u"Error");
    int x = (GetSystemMetrics(SM_CXSCREEN) - kBoxWidth) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - kBoxHeight) / 2;
    HWND box = CreateWindowExW(WS_EX_TOPMOST, kBoxClass, title.c_str(), WS_POPUP, x, y, kBoxWidth,
                               kBoxHeight, nullptr, nullptr, nullptr, nullptr);
    if (!box) return 0;
    SetWindowLongPtrW(box, GWL_USERDATA, static_cast<LONG_PTR>(type));
    int gap = (kBoxWidth - int(buttons.size()) * kButtonWidth) / int(buttons.size() + 1);
    for (size_t i = 0; i < buttons.size(); ++i) {
        int bx = gap + int(i) * (kButtonWidth + gap);
        CreateWindowExW(0, kButtonClass, u"", WS_CHILD | WS_VISIBLE, bx,
                        kBoxHeight - kButtonHeight - 16, kButtonWidth, kButtonHeight, box,
                        reinterpret_cast<HMENU>(static_cast<intptr_t>(buttons[i])), nullptr,
                        nullptr);
    }
    {
        std::lock_guard guard(state().mu);
        answers()[key(box)] = 0;
    }
    HWND modal_owner = top_level(owner);
    bool disabled_owner = modal_owner && IsWindowEnabled(modal_owner);
    if (disabled_owner) EnableWindow(modal_owner, FALSE);
    {
        wire::Writer f(wire::Op::BoxOpen);
        f.hwnd(box).u32(type).text(body).text(title);
        Connection::get().write(f);
    }
    ce::log_line("Screen", "MessageBox \"%s\": %s", ce::to_utf8(title).c_str(),
                 ce::to_utf8(body).c_str());
    SetWindowPos(box, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    SetForegroundWindow(box);

    // The nested loop: everything of this thread keeps running until an answer comes.
    int result = 0;
    bool quit = false;
    int quit_code = 0;
    for (;;) {
        {
            std::lock_guard guard(state().mu);
            result = answers()[key(box)];
        }
        if (result || !IsWindow(box)) break;
        MSG m;
        uint32_t seen = ce::hub::generation();
        if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) {
                quit = true;
                quit_code = static_cast<int>(m.wParam);
                result = IDCANCEL;
                break;
            }
            TranslateMessage(&m);
            DispatchMessageW(&m);
            continue;
        }
        ce::hub::wait(seen, ce::clock::kForever);
    }
    {
        wire::Writer f(wire::Op::BoxClose);
        f.hwnd(box);
        Connection::get().write(f);
        std::lock_guard guard(state().mu);
        answers().erase(key(box));
    }
    if (disabled_owner) EnableWindow(modal_owner, TRUE);
    DestroyWindow(box);
    if (modal_owner) SetForegroundWindow(modal_owner);
    if (quit) PostQuitMessage(quit_code);  // the outer loop still has to see it
    return result ? result : IDCANCEL;
}
