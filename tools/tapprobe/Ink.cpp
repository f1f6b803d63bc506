#include "Ink.h"

#include <memory>

#include "ce/controls.h"
#include "ce/debug.h"
#include "ce/format.h"
#include "ce/gdi.h"

namespace {

// What the window keeps between messages.
struct InkState {
    HDC dc = nullptr;  // taken at a press, released at the release
    POINT origin{};    // the client area's origin on the screen
    bool error = false;
    POINT points[kInkBatch + 1]{};  // [0] the last point drawn, [1..48] a new batch
};

InkState* state_of(HWND hwnd) {
    return reinterpret_cast<InkState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

void release_dc(HWND hwnd, InkState& s) {
    if (s.dc) ReleaseDC(hwnd, s.dc);
    s.dc = nullptr;
}

void show_coordinates(InkState& s, POINT p) {
    WCHAR text[32];
    InkCoordinates(p, text);
    RECT r{0, 30, 100, 50};
    // A face small enough for the text to fit the 100-pixel field.
    LOGFONTW lf{};
    lf.lfHeight = -11;
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(s.dc, font);
    DrawTextW(s.dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SelectObject(s.dc, old);
    DeleteObject(font);
}

void on_press(HWND hwnd, InkState& s) {
    s.error = false;
    release_dc(hwnd, s);
    s.dc = GetDC(hwnd);
    if (!s.dc) return;
    s.origin = POINT{0, 0};
    ClientToScreen(hwnd, &s.origin);
    SetBkColor(s.dc, RGB(255, 255, 255));
    SetBkMode(s.dc, OPAQUE);
    UINT n = 0;
    if (!GetMouseMovePoints(s.points, kInkBatch, &n) || n == 0) {
        OutputDebugStringW(u"Ink Error: cannot collect points!!!\n");
        s.error = true;
        return;
    }
    for (UINT i = 0; i < n; ++i) s.points[i] = InkToClient(s.points[i], s.origin);
    // Samples that came with the press (a stroke faster than the window) are part of it.
    if (n > 1) Polyline(s.dc, s.points, static_cast<int>(n));
    s.points[0] = s.points[n - 1];
    show_coordinates(s, s.points[0]);
}

void on_move(InkState& s) {
    if (s.error || !s.dc) return;
    UINT n = 0;
    do {
        if (!GetMouseMovePoints(s.points + 1, kInkBatch, &n)) {
            OutputDebugStringW(u"WM_MOUSEMOVE: no mouse points");
            return;
        }
        if (n == 0) return;
        for (UINT i = 1; i <= n; ++i) s.points[i] = InkToClient(s.points[i], s.origin);
        Polyline(s.dc, s.points, static_cast<int>(n + 1));
        s.points[0] = s.points[n];
        show_coordinates(s, s.points[0]);
    } while (n == kInkBatch);
}

}  // namespace

POINT InkToClient(POINT sample, POINT origin) {
    return POINT{(sample.x >> 2) - origin.x, (sample.y >> 2) - origin.y};
}

void InkCoordinates(POINT p, WCHAR (&text)[32]) {
    wsprintfW(text, u"x = %03d y = %03d", static_cast<int>(p.x), static_cast<int>(p.y));
}

LRESULT InkWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    InkState* s = state_of(hwnd);
    switch (msg) {
        case WM_CREATE: {
            SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(std::make_unique<InkState>().release()));
            HWND bar = CommandBar_Create(nullptr, hwnd, 1);
            HMENU menu = CreateMenu(), file = CreatePopupMenu(), edit = CreatePopupMenu();
            AppendMenuW(file, MF_STRING, IDM_INK_EXIT, u"E&xit");
            AppendMenuW(edit, MF_STRING, IDM_INK_CLEAR, u"C&lear");
            AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
            AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(edit), u"&Edit");
            CommandBar_InsertMenubarEx(bar, nullptr, reinterpret_cast<LPWSTR>(menu), 0);
            return 0;
        }
        case WM_COMMAND:
            if (LOWORD(wp) == IDM_INK_EXIT) DestroyWindow(hwnd);
            if (LOWORD(wp) == IDM_INK_CLEAR) InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_LBUTTONDOWN:
            if (!s) break;
            on_press(hwnd, *s);
            if (!s->dc) break;  // no drawing context: the default handling
            return 0;
        case WM_MOUSEMOVE:
            if (s) on_move(*s);
            return 0;
        case WM_LBUTTONUP:
            if (s) release_dc(hwnd, *s);
            return 0;
        case WM_DESTROY:
            if (s) {
                std::unique_ptr<InkState> owned(s);  // the window's state goes with it
                release_dc(hwnd, *owned);
                SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            }
            PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

HWND CreateInkWindow(HINSTANCE instance) {
    InitCommonControls();
    WNDCLASSW wc{};
    wc.lpfnWndProc = InkWndProc;
    wc.hInstance = instance;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = kInkClass;
    RegisterClassW(&wc);  // a second registration fails harmlessly
    HWND hwnd = CreateWindowExW(0, kInkClass, kInkTitle, WS_VISIBLE | WS_SYSMENU, 0, 0,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    if (!hwnd) return nullptr;
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    return hwnd;
}

int InkMain(HINSTANCE instance) {
    OutputDebugStringW(u"Touch Test started.\r\n");
    if (!CreateInkWindow(instance)) return 0;
    OutputDebugStringW(u"Touch Test running.\r\n");
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return static_cast<int>(m.wParam);
}
