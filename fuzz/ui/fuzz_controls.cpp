// The controls under the window server's fuzz input: the same bytes drive the controls of
// a window of this process (messages with any parameters, touches, keys, typed text through
// the server) and read their description.
#include <cstdint>
#include <string>
#include <vector>

#include "ce/afxwin.h"
#include "ce/ui_control.h"

namespace {

struct Host {
    HWND top = nullptr;
    std::vector<HWND> controls;
};

Host& host() {
    static Host h = [] {
        InitCommonControls();
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"FuzzHost";
        RegisterClassW(&wc);
        Host made;
        made.top = CreateWindowExW(0, u"FuzzHost", u"Fuzz host", WS_POPUP | WS_VISIBLE, 0, 0, 800,
                                   480, nullptr, nullptr, nullptr, nullptr);
        struct Layout {
            LPCWSTR cls;
            DWORD style;
            RECT r;
        };
        const Layout layouts[] = {
            {WC_STATIC, SS_ICON, {0, 40, 40, 80}},
            {WC_BUTTON, BS_AUTOCHECKBOX, {50, 40, 150, 70}},
            {WC_BUTTON, BS_DEFPUSHBUTTON, {160, 40, 260, 70}},
            {WC_EDIT, 0, {0, 90, 200, 120}},
            {WC_LISTBOX, LBS_NOTIFY, {0, 130, 200, 250}},
            {WC_COMBOBOX, CBS_DROPDOWNLIST, {220, 90, 400, 120}},
            {TRACKBAR_CLASS, 0, {220, 130, 500, 160}},
            {PROGRESS_CLASS, 0, {220, 170, 500, 190}},
            {WC_LISTVIEW, LVS_REPORT, {0, 260, 500, 470}},
        };
        int id = 1000;
        for (const auto& sp : layouts)
            made.controls.push_back(CreateWindowExW(
                0, sp.cls, u"x", WS_CHILD | WS_VISIBLE | sp.style, sp.r.left, sp.r.top,
                sp.r.right - sp.r.left, sp.r.bottom - sp.r.top, made.top,
                reinterpret_cast<HMENU>(static_cast<intptr_t>(id++)), nullptr, nullptr));
        HWND bar = CommandBar_Create(nullptr, made.top, 1);
        HMENU menu = CreateMenu(), file = CreatePopupMenu();
        AppendMenuW(file, MF_STRING, 1001, u"E&xit");
        AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
        CommandBar_InsertMenubarEx(bar, nullptr, reinterpret_cast<LPWSTR>(menu), 0);
        made.controls.push_back(bar);
        return made;
    }();
    return h;
}

void pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// The messages the controls take, with integer parameters or a string the call makes.
constexpr UINT kMessages[] = {
    WM_LBUTTONDOWN,    WM_MOUSEMOVE,      WM_LBUTTONUP,     WM_KEYDOWN,
    WM_KEYUP,          WM_CHAR,           WM_SETTEXT,       WM_SETREDRAW,
    WM_ENABLE,         BM_SETCHECK,       BM_CLICK,         BM_SETSTATE,
    EM_SETSEL,         EM_SETREADONLY,    EM_LIMITTEXT,     LB_ADDSTRING,
    LB_INSERTSTRING,   LB_DELETESTRING,   LB_SETCURSEL,     LB_SETTOPINDEX,
    LB_GETTEXT,        LB_RESETCONTENT,   CB_ADDSTRING,     CB_INSERTSTRING,
    CB_DELETESTRING,   CB_SETCURSEL,      CB_GETLBTEXT,     CB_SHOWDROPDOWN,
    CB_RESETCONTENT,   TBM_SETRANGE,      TBM_SETRANGEMIN,  TBM_SETRANGEMAX,
    TBM_SETPOS,        TBM_SETPAGESIZE,   TBM_SETLINESIZE,  PBM_SETRANGE,
    PBM_SETRANGE32,    PBM_SETPOS,        PBM_DELTAPOS,     PBM_SETSTEP,
    PBM_STEPIT,        LVM_INSERTCOLUMNW, LVM_INSERTITEMW,  LVM_SETITEMTEXTW,
    LVM_GETITEMTEXTW,  LVM_DELETEITEM,    LVM_SETITEMSTATE, LVM_SETEXTENDEDLISTVIEWSTYLE,
    LVM_DELETEALLITEMS};

void send_one(HWND h, UINT msg, WPARAM wp, int32_t lp, const std::u16string& text) {
    LPARAM ptr = reinterpret_cast<LPARAM>(text.c_str());
    switch (msg) {
        case WM_SETTEXT:
        case LB_ADDSTRING:
        case LB_INSERTSTRING:
        case CB_ADDSTRING:
        case CB_INSERTSTRING:
            SendMessageW(h, msg, wp, ptr);
            return;
        case LB_GETTEXT:
        case CB_GETLBTEXT: {
            // As a caller must: a buffer of the length the control gives.
            LRESULT n = SendMessageW(h, msg == LB_GETTEXT ? LB_GETTEXTLEN : CB_GETLBTEXTLEN, wp, 0);
            if (n < 0 || n > 100000) return;
            std::u16string out(static_cast<size_t>(n) + 1, u'\0');
            SendMessageW(h, msg, wp, reinterpret_cast<LPARAM>(out.data()));
            return;
        }
        case EM_SETSEL:
            SendMessageW(h, msg, wp, lp);
            return;
        case LVM_INSERTCOLUMNW: {
            LVCOLUMNW c{LVCF_TEXT | LVCF_WIDTH | LVCF_FMT, lp & 3, lp >> 8,
                        const_cast<LPWSTR>(text.c_str()),  0,      0};
            SendMessageW(h, msg, wp, reinterpret_cast<LPARAM>(&c));
            return;
        }
        case LVM_INSERTITEMW:
        case LVM_SETITEMTEXTW:
        case LVM_SETITEMSTATE: {
            LVITEMW it{};
            it.mask = LVIF_TEXT | LVIF_STATE;
            it.iItem = lp;
            it.iSubItem = static_cast<int>(static_cast<int16_t>(wp));
            it.state = it.stateMask = static_cast<UINT>(lp);
            it.pszText = const_cast<LPWSTR>(text.c_str());
            SendMessageW(h, msg, wp, reinterpret_cast<LPARAM>(&it));
            return;
        }
        case LVM_GETITEMTEXTW: {
            WCHAR b[64];
            LVITEMW it{};
            it.iSubItem = lp;
            it.pszText = b;
            it.cchTextMax = 64;
            SendMessageW(h, msg, wp, reinterpret_cast<LPARAM>(&it));
            return;
        }
        default:
            SendMessageW(h, msg, wp, lp);
    }
}

}  // namespace

// Eight bytes a step: control, message, a 16-bit wParam, a 32-bit lParam; a short text from
// the same bytes for the messages that take one.
void fuzz_controls(const uint8_t* data, size_t size) {
    Host& h = host();
    for (size_t at = 0; at + 8 <= size && at < 8 * 256; at += 8) {
        const uint8_t* b = data + at;
        HWND c = h.controls[b[0] % h.controls.size()];
        UINT msg = kMessages[b[1] % (sizeof kMessages / sizeof kMessages[0])];
        auto wp = static_cast<WPARAM>(static_cast<int16_t>(b[2] | (b[3] << 8)));
        int32_t lp = static_cast<int32_t>(b[4] | (b[5] << 8) | (b[6] << 16) |
                                          (static_cast<uint32_t>(b[7]) << 24));
        std::u16string text{static_cast<char16_t>(b[4] | (b[5] << 8)),
                            static_cast<char16_t>(b[6] | (b[7] << 8))};
        send_one(c, msg, wp, lp, text);
        pump();
    }
    // Lists stay small, and the description reads every control.
    for (HWND c : h.controls) {
        SendMessageW(c, LB_RESETCONTENT, 0, 0);
        SendMessageW(c, CB_RESETCONTENT, 0, 0);
        SendMessageW(c, LVM_DELETEALLITEMS, 0, 0);
        SendMessageW(c, CB_SHOWDROPDOWN, FALSE, 0);
        EnableWindow(c, TRUE);
    }
    ce::ui::control::controls(h.top);
    pump();
}

// Text typed through the server reaches the focus edit of the window in front.
void fuzz_type(const uint8_t* data, size_t size) {
    Host& h = host();
    SetForegroundWindow(h.top);
    SetFocus(h.controls[3]);
    std::u16string text;
    for (size_t i = 0; i + 1 < size && text.size() < 64; i += 2)
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    ce::ui::control::type(text);
    pump();
    SetWindowTextW(h.controls[3], u"");
}

// The controls draw text: fontconfig keeps what it looks up in caches that leak checking
// cannot see; the same system-library entry as scripts/lsan.supp, nothing of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
