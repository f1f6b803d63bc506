#pragma once
// The kit's demonstration screen: buttons in every state, captions in the four display
// languages, images, texts and a list of 30 rows with its counter and scroll bar. The
// program skinkit-demo shows it; the kit's golden tests photograph it.
#include "skinkit/BrowserWnd.h"

// Skin ids of the kit's own table (unit/skin/tables/skinkit.skin).
enum {
    IMG_DEMO_BG = 0,
    IMG_WIDE_N,
    IMG_WIDE_P,
    IMG_WIDE_F,
    IMG_WIDE_D,
    IMG_UP_N,
    IMG_UP_P,
    IMG_DOWN_N,
    IMG_DOWN_P,
    IMG_CHECK_N,
    IMG_CHECK_P,
    IMG_LIST_BG,
    IMG_ROW_SEL,
    IMG_ROW_TOUCH,
    IMG_ROW_ICONS,
    IMG_ROW_ICONS_SEL,
    IMG_SCROLL_TRACK,
    IMG_SCROLL_THUMB,
    IMG_SIGNAL,
    IMG_NOTE,
    IMG_OK_N,
    IMG_OK_P,
};

// Notifications of the demonstration screen.
enum : UINT {
    UM_DEMO_BUTTON_DOWN = 0x8000 + 0x101,
    UM_DEMO_BUTTON_UP,
    UM_DEMO_LIST_SELECT,
    UM_DEMO_LIST_EDGE,
    UM_DEMO_BG_UP,
};

// Buttons of the demonstration screen.
enum {
    DEMO_BTN_ENGLISH = 0,
    DEMO_BTN_KOREAN,
    DEMO_BTN_RUSSIAN,
    DEMO_BTN_SPANISH,
    DEMO_BTN_PAGE_UP,
    DEMO_BTN_PAGE_DOWN,
    DEMO_BTN_CHECK,
    DEMO_BTN_OK,
};

inline constexpr const WCHAR* DEMO_WINDOW_TITLE = u"ZAL_SKINKIT_DEMO";
inline constexpr int DEMO_ROWS = 30;

// The demonstration's skin table and drawing object (skin root "\ZAL\System\IMG_0\").
CSkinDraw& DemoSkinDraw();

// Fills a zeroed descriptor of the demonstration screen.
void FillDemoInfo(T_BROWSER_INFO& info);

// The frame window and its screen.
class CDemoScreen {
public:
    CDemoScreen() = default;
    ~CDemoScreen();
    CDemoScreen(const CDemoScreen&) = delete;
    CDemoScreen& operator=(const CDemoScreen&) = delete;

    // Creates the frame (800 x 480 at 0, 0) and the screen, loads the skin and fills the
    // screen in `language` (0-3). FALSE when a window cannot be made.
    BOOL Create(int language);
    void SetLanguage(int language);

    HWND Frame() const { return m_hFrame; }
    CBrowserWnd& Screen() { return m_screen; }

    // The screen's paint callback: the scroll bar into the back buffer.
    static void PaintBefore(HWND hWnd);

private:
    static LRESULT FrameProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    LRESULT OnFrameMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
    void DrawScrollBarInto(HDC hBuffer);

    HWND m_hFrame = nullptr;
    CBrowserWnd m_screen;
    int m_nLanguage = 0;
};
