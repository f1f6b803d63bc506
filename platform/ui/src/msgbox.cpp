// MessageBox: a small topmost window with its caption, its text and one button per answer,
// drawn with GDI and run by a nested message loop on the caller's thread. The owner is disabled
// meanwhile. The server records each box, so a test or a headless run can answer it (`unitctl
// answer-box`).
#include <map>
#include <vector>

#include "ce/debug.h"
#include "ce/gdi.h"
#include "ce/hub.h"
#include "ce/modal.h"
#include "ce/msgbox.h"
#include "ce/text.h"
#include "connection.h"
#include "modal_look.h"
#include "state.h"

namespace ce::ui {
namespace {

// MessageBoxW builds a popup with one child window per button, enters it in the open_boxes map and
// then waits in run_modal until that entry holds an answer. A button, the box's own window
// procedure and on_box_answered all deliver answers through set_answer, which keeps the first one
// and wakes the loop. The map is touched only with state().mu held. The type flags travel in the
// box's userdata, so painting and key handling can recover them from the window handle alone.
constexpr int kBoxWidth = 400;
constexpr int kBoxHeight = 200;
constexpr int kButtonWidth = 120;
constexpr int kButtonHeight = 48;
constexpr int kCaptionHeight = 40;
constexpr int kMargin = 16;
constexpr char16_t kBoxClass[] = u"HU_MessageBox";
constexpr char16_t kButtonClass[] = u"HU_MessageBoxButton";

// A COLORREF holds blue, green, red from its high byte down, so this is red 0xD0 with 0x20 each of
// green and blue.
constexpr COLORREF kErrorRed = 0x002020D0;
constexpr int kIconSize = 48;

// An open box: its answer (0 while unanswered) and its text.
struct OpenBox {
    // Zero can stand for "unanswered" because the button ids, from IDOK = 1 up, are all nonzero.
    int answer = 0;
    std::u16string text;
};
// A box's thread may still be ending its loop while the process exits.
std::map<uintptr_t, OpenBox>& open_boxes() {
    static Immortal<std::map<uintptr_t, OpenBox>> a;
    return *a.value;
}

// The order is both the left-to-right order on screen and the order default_button counts in. The
// list is never empty: a type not named here gets a lone OK, and default_button relies on there
// being a first entry.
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

// The button Enter presses: the first, or the second when the type asks for it.
int default_button(UINT type) {
    auto buttons = buttons_for(type);
    // MB_YESNO with MB_DEFBUTTON2 gives IDNO; MB_OK with the same flag has no second button and
    // stays with IDOK.
    return (type & MB_DEFMASK) == MB_DEFBUTTON2 && buttons.size() > 1 ? buttons[1] : buttons[0];
}

// The default case serves IDOK, the one id from buttons_for without a case of its own.
const char16_t* button_caption(int button) {
    switch (button) {
        case IDCANCEL:
            return u"Cancel";
        case IDYES:
            return u"Yes";
        case IDNO:
            return u"No";
        default:
            return u"OK";
    }
}

// The first answer wins: a later one finds a nonzero answer, or no entry once MessageBoxW has
// erased it, and is dropped without waking anyone.
void set_answer(HWND box, int button) {
    {
        std::lock_guard guard(state().mu);
        auto it = open_boxes().find(key(box));
        if (it == open_boxes().end() || it->second.answer) return;
        it->second.answer = button;
    }
    // run_modal watches windows_key(), so this makes the waiting loop test its condition again.
    hub::notify(windows_key());
}

// A window that is gone yields 0, which reads as a plain OK box without an icon.
UINT type_of(HWND h) {
    std::lock_guard guard(state().mu);
    auto w = find_window(h);
    return w ? static_cast<UINT>(w->userdata) : 0;
}

// The error icon: a red disc with a white cross, its top-left corner at (x, y).
void paint_error_icon(HDC dc, int x, int y) {
    HBRUSH disc = CreateSolidBrush(kErrorRed);
    HPEN edge = CreatePen(PS_SOLID, 1, kErrorRed);
    HGDIOBJ old_brush = SelectObject(dc, disc);
    HGDIOBJ old_pen = SelectObject(dc, edge);
    Ellipse(dc, x, y, x + kIconSize, y + kIconSize);
    // The edge pen that SelectObject returns here is ignored; old_pen still holds the context's
    // original pen for the restore below.
    HPEN cross = CreatePen(PS_SOLID, 5, kCaptionText);
    SelectObject(dc, cross);
    // 48 * 3 / 10 is 14, so the strokes run between offsets 14 and 34, inside the disc.
    int in = kIconSize * 3 / 10;
    MoveToEx(dc, x + in, y + in, nullptr);
    LineTo(dc, x + kIconSize - in, y + kIconSize - in);
    MoveToEx(dc, x + kIconSize - in, y + in, nullptr);
    LineTo(dc, x + in, y + kIconSize - in);
    // The original objects go back first, since a pen or brush must not be deleted while it is
    // selected.
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
    DeleteObject(cross);
    DeleteObject(edge);
    DeleteObject(disc);
}

// The caption bar with the title, the icon asked for, and the text centred in the space
// above the buttons.
void paint_box(HWND h, HDC dc) {
    RECT all{};
    GetClientRect(h, &all);
    std::u16string text;
    {
        // The text is copied so that the lock is not held while drawing.
        std::lock_guard guard(state().mu);
        auto it = open_boxes().find(key(h));
        if (it != open_boxes().end()) text = it->second.text;
    }
    WCHAR title[256] = {};
    GetWindowTextW(h, title, 256);
    fill(dc, all, kFace);
    RECT bar{all.left, all.top, all.right, all.top + kCaptionHeight};
    fill(dc, bar, kCaptionBar);
    Font caption_font(18, true);
    draw_text(dc, title, RECT{bar.left + kMargin, bar.top, bar.right - kMargin, bar.bottom},
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS, caption_font, kCaptionText);
    Font body_font(20, false);
    // In a 400 by 200 box this is left 16, top 48, right 384, bottom 120.
    RECT body{all.left + kMargin, bar.bottom + 8, all.right - kMargin,
              all.bottom - kButtonHeight - 2 * kMargin};
    // With the body above, the middle is 84, the icon's top is 60 and the text's left edge moves
    // from 16 to 80.
    if ((type_of(h) & MB_ICONMASK) == MB_ICONERROR) {
        int mid = (body.top + body.bottom) / 2;
        paint_error_icon(dc, body.left, mid - kIconSize / 2);
        body.left += kIconSize + kMargin;
    }
    // DT_VCENTER works for single lines only, so wrapped text is first measured with DT_CALCRECT,
    // which draws nothing. The measuring needs the same font and width as the drawing, or the
    // lines would break elsewhere.
    RECT need = body;
    HGDIOBJ old = SelectObject(dc, body_font.get());
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need,
              DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
    SelectObject(dc, old);
    int spare = (body.bottom - body.top) - (need.bottom - need.top);
    // Text 24 high in a body 72 high leaves 48 spare and starts 24 lower. Text that is too tall
    // keeps the body's top.
    if (spare > 0) body.top += spare / 2;
    draw_text(dc, text, body, DT_CENTER | DT_WORDBREAK, body_font, kText);
    // Drawn last, or the background and caption bar would cover it.
    frame(dc, all, 2, kEdge);
}

void paint_button(HWND h, HDC dc) {
    RECT all{};
    GetClientRect(h, &all);
    WCHAR caption[32] = {};
    GetWindowTextW(h, caption, 32);
    // A button counts as pressed while it holds the mouse capture, which button_proc takes on
    // button down and releases on button up.
    fill(dc, all, GetCapture() == h ? kButtonPressed : kButtonFace);
    frame(dc, all, 2, kEdge);
    Font font(20, true);
    draw_text(dc, caption, all, DT_CENTER | DT_VCENTER | DT_SINGLELINE, font, kText);
}

// No message destroys the box here. Closing only records IDCANCEL; the window lives until
// MessageBoxW has left its loop.
LRESULT box_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        if (HDC dc = BeginPaint(h, &ps)) {
            paint_box(h, dc);
            EndPaint(h, &ps);
        }
        return 0;
    }
    if (msg == WM_ERASEBKGND) return 1;  // the paint covers everything
    if (msg == WM_CLOSE) {
        set_answer(h, IDCANCEL);
        return 0;
    }
    // Reached when the box itself has the focus; a focused button handles Enter in button_proc
    // with its own id.
    if (msg == WM_KEYDOWN && wp == VK_RETURN) {
        set_answer(h, default_button(type_of(h)));
        return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

// Each button's control id is the answer it stands for, so the procedure needs no state of its own
// beyond the mouse capture.
LRESULT button_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            if (HDC dc = BeginPaint(h, &ps)) {
                paint_button(h, dc);
                EndPaint(h, &ps);
            }
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        case WM_KEYDOWN:
            if (wp == VK_RETURN)
                set_answer(GetParent(h), static_cast<int>(GetWindowLongPtrW(h, GWL_ID)));
            return 0;
        case WM_LBUTTONDOWN:
            // With the capture, the button up arrives here even if the pointer has left the
            // button.
            SetCapture(h);
            InvalidateRect(h, nullptr, FALSE);
            return 0;
        case WM_LBUTTONUP: {
            // Read before ReleaseCapture, which would make the test false.
            bool captured = GetCapture() == h;
            if (captured) ReleaseCapture();
            InvalidateRect(h, nullptr, FALSE);
            RECT r{};
            GetClientRect(h, &r);
            // Under capture the pointer may be left of or above the button, so the halves are
            // signed: 0xFFFB means -5.
            auto x = static_cast<int16_t>(LOWORD(lp)), y = static_cast<int16_t>(HIWORD(lp));
            // Releasing outside the button abandons the click.
            if (captured && rect_contains(r, x, y))
                set_answer(GetParent(h), static_cast<int>(GetWindowLongPtrW(h, GWL_ID)));
            return 0;
        }
        default:
            return DefWindowProcW(h, msg, wp, lp);
    }
}

// The static's initialiser runs once, even if several threads open their first box together.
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

// Walks up to the outermost window, because that is the one to disable. Null gives null.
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
        // This scope ends before set_answer, which takes the same mutex itself.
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
    // Created without WS_VISIBLE, so the box appears only when its buttons, type and map entry are
    // in place. It has no parent; modality comes from disabling the owner below.
    HWND box = CreateWindowExW(WS_EX_TOPMOST, kBoxClass, title.c_str(), WS_POPUP, x, y, kBoxWidth,
                               kBoxHeight, nullptr, nullptr, nullptr, nullptr);
    if (!box) return 0;
    SetWindowLongPtrW(box, GWL_USERDATA, static_cast<LONG_PTR>(type));
    // The free width is shared equally: one button leaves gaps of 140; two leave 53 and stand at x
    // = 53 and 226.
    int gap = (kBoxWidth - int(buttons.size()) * kButtonWidth) / int(buttons.size() + 1);
    HWND focus = nullptr;
    for (size_t i = 0; i < buttons.size(); ++i) {
        int bx = gap + int(i) * (kButtonWidth + gap);
        HWND button = CreateWindowExW(
            0, kButtonClass, button_caption(buttons[i]), WS_CHILD | WS_VISIBLE, bx,
            kBoxHeight - kButtonHeight - kMargin, kButtonWidth, kButtonHeight, box,
            reinterpret_cast<HMENU>(static_cast<intptr_t>(buttons[i])), nullptr, nullptr);
        if (buttons[i] == default_button(type)) focus = button;
    }
    {
        std::lock_guard guard(state().mu);
        // Must precede BoxOpen and the showing of the box, because set_answer drops an answer for
        // a box without an entry.
        open_boxes()[key(box)] = OpenBox{0, body};
    }
    HWND modal_owner = top_level(owner);
    // Remembers whether this call did the disabling. An owner already disabled, say by an outer
    // box, is left that way when this one closes.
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
    SetFocus(focus ? focus : box);

    // The nested loop: everything of this thread keeps running until an answer comes.
    int result = 0;
    // The loop also ends when the box's window no longer exists; the result is then 0 and becomes
    // IDCANCEL.
    bool quit = !run_modal([&] {
        std::lock_guard guard(state().mu);
        result = open_boxes()[key(box)].answer;
        return result != 0 || !find_window(box);
    });
    {
        wire::Writer f(wire::Op::BoxClose);
        f.hwnd(box);
        Connection::get().write(f);
        std::lock_guard guard(state().mu);
        open_boxes().erase(key(box));
    }
    // The owner is enabled before the box goes, so it can take the foreground again.
    if (disabled_owner) EnableWindow(modal_owner, TRUE);
    DestroyWindow(box);
    if (modal_owner) SetForegroundWindow(modal_owner);
    // A WM_QUIT that ended the loop has been posted again for the outer loops.
    return result && !quit ? result : IDCANCEL;
}

// The beep is only handed on to the server; the result tells whether the request could be written.
BOOL MessageBeep(UINT type) {
    wire::Writer f(wire::Op::Beep);
    f.u32(type);
    return Connection::get().write(f) ? TRUE : FALSE;
}
