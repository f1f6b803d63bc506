// unit-home: the home screen of the simulated unit until its real programs are built. A
// full-screen window drawn with GDI: the unit's name, the clock, and which programs (its
// arguments) are not built yet.
#include <string>
#include <vector>

#include "ce/gdi.h"
#include "ce/systime.h"
#include "ce/text.h"
#include "ce/usage.h"
#include "ce/winuser.h"

namespace {

constexpr COLORREF kBackground = 0x00382A1E;  // COLORREF is 0x00BBGGRR
constexpr COLORREF kStrip = 0x00503C2C;
constexpr COLORREF kAccent = 0x00E0A040;
constexpr COLORREF kTitle = 0x00FFFFFF;
constexpr COLORREF kText = 0x00D8CCC0;
constexpr COLORREF kDim = 0x00A08C7C;
constexpr UINT_PTR kClockTimer = 1;

std::vector<std::u16string> g_missing;
std::u16string g_clock;

std::u16string clock_text() {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    char b[8];
    std::snprintf(b, sizeof b, "%02u:%02u", t.wHour % 24u, t.wMinute % 60u);
    return ce::from_utf8(b);
}

// A font of the unit's default face, deleted with the guard.
class Font {
public:
    Font(int height, bool bold) {
        LOGFONTW lf{};
        lf.lfHeight = -height;
        lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
        lf.lfQuality = ANTIALIASED_QUALITY;
        font_ = CreateFontIndirectW(&lf);
    }
    ~Font() { DeleteObject(font_); }
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    HFONT get() const { return font_; }

private:
    HFONT font_;
};

void fill(HDC dc, RECT r, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

void text(HDC dc, const std::u16string& s, RECT r, UINT format, int height, bool bold, COLORREF c) {
    Font f(height, bold);
    HGDIOBJ old = SelectObject(dc, f.get());
    SetTextColor(dc, c);
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &r, format | DT_NOPREFIX);
    SelectObject(dc, old);
}

void paint(HWND h, HDC dc) {
    RECT all{};
    GetClientRect(h, &all);
    fill(dc, all, kBackground);
    // The status strip along the top, as the unit's programs have it.
    RECT strip{0, 0, all.right, 44};
    fill(dc, strip, kStrip);
    fill(dc, RECT{0, 44, all.right, 47}, kAccent);
    text(dc, u"HOME", RECT{20, 0, 400, 44}, DT_LEFT | DT_VCENTER | DT_SINGLELINE, 20, true, kTitle);
    text(dc, g_clock, RECT{all.right - 200, 0, all.right - 20, 44},
         DT_RIGHT | DT_VCENTER | DT_SINGLELINE, 22, true, kTitle);

    text(dc, u"Head unit", RECT{0, 80, all.right, 140}, DT_CENTER | DT_SINGLELINE, 44, true,
         kTitle);
    text(dc, u"simulated unit \u2014 800 \u00d7 480 touch screen", RECT{0, 140, all.right, 172},
         DT_CENTER | DT_SINGLELINE, 20, false, kDim);

    RECT panel{150, 200, all.right - 150, 200 + 48 + 34 * static_cast<LONG>(g_missing.size())};
    fill(dc, panel, kStrip);
    fill(dc, RECT{panel.left, panel.top, panel.left + 4, panel.bottom}, kAccent);
    text(dc, u"Not built yet", RECT{panel.left + 24, panel.top + 10, panel.right, panel.top + 40},
         DT_LEFT | DT_SINGLELINE, 22, true, kTitle);
    LONG y = panel.top + 44;
    for (const auto& name : g_missing) {
        text(dc, u"\u2022  " + name, RECT{panel.left + 40, y, panel.right - 16, y + 30},
             DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS, 20, false, kText);
        y += 34;
    }
    text(dc, u"Touch with the mouse \u00b7 keys: arrows seek and tune, 1-6 presets, B band",
         RECT{0, all.bottom - 44, all.right, all.bottom - 16}, DT_CENTER | DT_SINGLELINE, 16, false,
         kDim);
}

LRESULT CALLBACK home_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            if (HDC dc = BeginPaint(h, &ps)) {
                paint(h, dc);
                EndPaint(h, &ps);
            }
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;  // the paint covers everything
        case WM_TIMER:
            if (wp == kClockTimer) {
                std::u16string now = clock_text();
                if (now != g_clock) {
                    g_clock = now;
                    RECT strip{600, 0, 800, 44};
                    InvalidateRect(h, &strip, FALSE);
                }
            }
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(h, msg, wp, lp);
    }
}

}  // namespace

int main(int argc, char** argv) {
    static constexpr char kUsage[] =
        "usage: unit-home [PROGRAM...]\n"
        "The home screen of the simulated unit while its main menu is not built: the launcher\n"
        "starts it in the unit of $HEADUNIT_RUNTIME with the names of the programs not built.\n";
    if (ce::usage::asks_help(argc, argv)) return ce::usage::help(kUsage);
    for (int i = 1; i < argc; ++i) {
        if (ce::usage::is_option(argv[i]))
            return ce::usage::unknown_option("unit-home", argv[i], kUsage);
        g_missing.push_back(ce::from_utf8(argv[i]));
    }
    if (g_missing.empty()) g_missing.push_back(u"(nothing)");
    g_clock = clock_text();
    WNDCLASSW wc{};
    wc.lpfnWndProc = home_proc;
    wc.lpszClassName = u"HU_UnitHome";
    RegisterClassW(&wc);
    HWND h = CreateWindowExW(0, u"HU_UnitHome", u"Unit home", WS_POPUP | WS_VISIBLE, 0, 0,
                             GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr,
                             nullptr, nullptr, nullptr);
    if (!h) return 1;
    SetTimer(h, kClockTimer, 1000, nullptr);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return 0;
}
