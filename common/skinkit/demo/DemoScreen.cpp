#include "DemoScreen.h"

#include <array>
#include <string>

#include "ce/format.h"
#include "ce/winuser.h"

namespace {

#define SKIN(id, path) \
    { id, 0, 0, u"skinkit\\" path, nullptr }
T_SKIN_IMAGE g_DemoSkin[] = {
    SKIN(IMG_DEMO_BG, "bg_demo.bmp"),
    SKIN(IMG_WIDE_N, "btn_wide_n.bmp"),
    SKIN(IMG_WIDE_P, "btn_wide_p.bmp"),
    SKIN(IMG_WIDE_F, "btn_wide_f.bmp"),
    SKIN(IMG_WIDE_D, "btn_wide_d.bmp"),
    SKIN(IMG_UP_N, "btn_up_n.bmp"),
    SKIN(IMG_UP_P, "btn_up_p.bmp"),
    SKIN(IMG_DOWN_N, "btn_down_n.bmp"),
    SKIN(IMG_DOWN_P, "btn_down_p.bmp"),
    SKIN(IMG_CHECK_N, "btn_check_n.bmp"),
    SKIN(IMG_CHECK_P, "btn_check_p.bmp"),
    SKIN(IMG_LIST_BG, "list_bg.bmp"),
    SKIN(IMG_ROW_SEL, "row_sel.bmp"),
    SKIN(IMG_ROW_TOUCH, "row_touch.bmp"),
    SKIN(IMG_ROW_ICONS, "icons_row.bmp"),
    SKIN(IMG_ROW_ICONS_SEL, "icons_row_sel.bmp"),
    SKIN(IMG_SCROLL_TRACK, "scroll_track.bmp"),
    SKIN(IMG_SCROLL_THUMB, "scroll_thumb.bmp"),
    SKIN(IMG_SIGNAL, "signal.bmp"),
    SKIN(IMG_NOTE, "icon_note.bmp"),
    SKIN(IMG_OK_N, "btn_ok_n.bmp"),
    SKIN(IMG_OK_P, "btn_ok_p.bmp"),
    {-1, 0, 0, u"", nullptr},
};
#undef SKIN

constexpr WCHAR kFrameClass[] = u"SkinkitDemoFrame";
constexpr COLORREF kLight = RGB(0xEE, 0xF2, 0xF6);
constexpr COLORREF kSoft = RGB(0xA8, 0xB6, 0xC6);
constexpr COLORREF kAmber = RGB(0xF2, 0xB3, 0x3D);
constexpr COLORREF kKey = RGB(0xFF, 0x00, 0xFF);

constexpr std::array<const WCHAR*, 4> kLanguageNames = {u"English", u"한국어", u"Русский",
                                                        u"Español"};
constexpr std::array<const WCHAR*, 4> kTitle = {u"Skin kit", u"스킨 키트", u"Набор скинов",
                                                u"Kit de skins"};
// Row texts by icon (folder, song, video, photo) and language.
constexpr const WCHAR* kRowFormat[4][4] = {
    {u"Folder %02d", u"폴더 %02d", u"Папка %02d", u"Carpeta %02d"},
    {u"Song %02d", u"노래 %02d", u"Песня %02d", u"Canción %02d"},
    {u"Video %02d", u"동영상 %02d", u"Видео %02d", u"Vídeo %02d"},
    {u"Photo %02d", u"사진 %02d", u"Фото %02d", u"Foto %02d"},
};
constexpr std::array<const WCHAR*, 4> kLongText = {
    u"A text longer than its field is cut to fit and ends in three dots",
    u"칸보다 긴 글은 칸에 맞게 잘리고 끝에 점 세 개가 붙습니다",
    u"Текст длиннее своего поля обрезается и кончается многоточием",
    u"Un texto más largo que su campo se corta y termina en puntos"};

CDemoScreen* g_pDemo = nullptr;

void SetButton(T_BROWSER_BUTTON& b, int x, int y, int cx, int cy, int normal, int pressed,
               int focused) {
    SetBrowserButton(b, x, y, cx, cy, normal, pressed, focused);
    b.bTransparent = 1;
    b.crTransparent = kKey;
}

void SetText(T_BROWSER_TEXT& t, int x, int y, int cx, int cy, int height, bool bold,
             COLORREF colour, UINT format) {
    t.bUse = 1;
    t.nX = x;
    t.nY = y;
    t.nCX = cx;
    t.nCY = cy;
    t.nHeight = height;
    t.bBold = bold;
    t.crText = colour;
    t.uFormat = format;
}

}  // namespace

CSkinDraw& DemoSkinDraw() {
    static CSkinDraw draw(g_DemoSkin, u"\\ZAL\\System\\IMG_0\\%s",
                          u"[skinkit-demo] ERROR: cannot load %s\n");
    return draw;
}

void FillDemoInfo(T_BROWSER_INFO& info) {
    info.pSkinDraw = &DemoSkinDraw();
    info.nBgImage = IMG_DEMO_BG;
    info.uMsgButtonDown = UM_DEMO_BUTTON_DOWN;
    info.uMsgButtonUp = UM_DEMO_BUTTON_UP;
    info.uMsgListSelect = UM_DEMO_LIST_SELECT;
    info.uMsgListEdge = UM_DEMO_LIST_EDGE;
    info.uMsgBgUp = UM_DEMO_BG_UP;
    info.bKeyNav = 1;
    info.nKeyPrev = VK_LEFT;
    info.nKeyNext = VK_RIGHT;
    info.nKeyEnter = VK_RETURN;
    info.nKeyListUp = VK_UP;
    info.nKeyListDown = VK_DOWN;
    info.pfnPaintBefore = &CDemoScreen::PaintBefore;

    // Four language buttons with captions, one per look: normal, pressed, focused, dimmed.
    for (int i = DEMO_BTN_ENGLISH; i <= DEMO_BTN_SPANISH; ++i) {
        T_BROWSER_BUTTON& b = info.button[i];
        SetButton(b, 540, 88 + 58 * i, 232, 50, IMG_WIDE_N, IMG_WIDE_P, IMG_WIDE_F);
        for (int st = 0; st < 3; ++st) b.nImage[st][1] = IMG_WIDE_D;  // sub-state 1: dimmed
        b.nType = i == DEMO_BTN_KOREAN ? 2 : 0;                       // the Korean button latches
        b.nZOrder = 1 + i;
        T_BROWSER_CAPTION& c = info.caption[i];
        c.bUse = 1;
        c.crText[0] = kLight;
        c.crText[1] = RGB(0xFF, 0xFF, 0xFF);
        c.crText[2] = kAmber;
        for (int st = 0; st < 3; ++st) {
            c.nHeight[st] = 24;
            c.bBold[st] = 1;
        }
        c.nLeft = 0;
        c.nTop = 0;
        c.nRight = 232;
        c.nBottom = 50;
        c.uFormat = DT_CENTER;
    }
    SetButton(info.button[DEMO_BTN_PAGE_UP], 540, 320, 72, 50, IMG_UP_N, IMG_UP_P, IMG_UP_N);
    info.button[DEMO_BTN_PAGE_UP].nListCmd = BROWSER_LISTCMD_SCROLL_UP;
    info.button[DEMO_BTN_PAGE_UP].nListCmdCount = 8;
    SetButton(info.button[DEMO_BTN_PAGE_DOWN], 620, 320, 72, 50, IMG_DOWN_N, IMG_DOWN_P,
              IMG_DOWN_N);
    info.button[DEMO_BTN_PAGE_DOWN].nListCmd = BROWSER_LISTCMD_SCROLL_DOWN;
    info.button[DEMO_BTN_PAGE_DOWN].nListCmdCount = 8;
    SetButton(info.button[DEMO_BTN_CHECK], 700, 320, 72, 50, IMG_CHECK_N, IMG_CHECK_P, IMG_CHECK_N);
    info.button[DEMO_BTN_CHECK].nType = 1;
    SetButton(info.button[DEMO_BTN_OK], 540, 378, 156, 50, IMG_OK_N, IMG_OK_P, IMG_OK_N);
    for (int i = DEMO_BTN_PAGE_UP; i <= DEMO_BTN_OK; ++i) info.button[i].nZOrder = 1 + i;

    // Images: a signal strip and a keyed icon in the top bar.
    info.image[0] = {1, IMG_SIGNAL, 744, 16, 5, 1, kKey};
    info.image[1] = {1, IMG_NOTE, 694, 16, 1, 1, kKey};

    // Texts: title, hint, the long text, and the selected row's name.
    SetText(info.text[0], 24, 12, 320, 48, 30, true, kLight, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    SetText(info.text[1], 360, 12, 320, 48, 18, false, kSoft,
            DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    SetText(info.text[2], 200, 426, 292, 22, 17, false, kSoft,
            DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    SetText(info.text[3], 704, 378, 72, 50, 18, true, kAmber,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE);

    // The list: 8 rows of 40 in a panel, icons from a strip, a counter and a scroll bar.
    T_BROWSER_LIST& l = info.list;
    l.bUse = 1;
    l.bInitShow = 1;
    l.nBgImage = IMG_LIST_BG;
    l.nX = 24;
    l.nY = 88;
    l.nCX = 460;
    l.nCY = 336;
    l.nZOrder = 0;
    l.nRowsPerPage = 8;
    l.nRowCX = 440;
    l.nRowPitch = 41;
    l.nRowX = 10;
    l.nRowY = 4;
    l.bIcon = 1;
    l.nIconImage = IMG_ROW_ICONS;
    l.nIconImageSel = IMG_ROW_ICONS_SEL;
    l.nIconCount = 4;
    l.nIconX = 10;
    l.nIconY = 4;
    l.nTextLeft = 54;
    l.nTextTop = 0;
    l.nTextRight = 428;
    l.nTextBottom = 40;
    l.uFormat = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
    l.bTransparent = 1;
    l.crTransparent = kKey;
    const int rowImage[5] = {-1, IMG_ROW_SEL, IMG_ROW_TOUCH, -1, IMG_ROW_SEL};
    for (int s = 0; s < SKINKIT_ROW_STATES; ++s) {
        l.style[s].nImage = rowImage[s];
        l.style[s].crText = rowImage[s] == -1 ? RGB(0xD5, 0xDD, 0xE7) : RGB(0xFF, 0xFF, 0xFF);
        l.style[s].nHeight = 20;
        l.style[s].bBold = rowImage[s] != -1;
    }
    T_BROWSER_COUNTER& n = info.counter;
    n.bUse = 1;
    n.nX = 24;
    n.nY = 426;
    n.nCX = 160;
    n.nCY = 22;
    std::char_traits<char16_t>::copy(n.szFormat, u"%d / %d", 8);
    n.crText = kSoft;
    n.nHeight = 17;
    n.uFormat = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
    T_BROWSER_SCROLL& s = info.scroll;
    s.bUse = 1;
    s.nThumbImage = IMG_SCROLL_THUMB;
    s.nThumbLength = 64;
    s.nStartX = 492;
    s.nStartY = 88;
    s.nEndX = 492;
    s.nEndY = 88 + 336 - 64;
    s.bTransparent = 1;
    s.crTransparent = kKey;
    s.nTrackImage = IMG_SCROLL_TRACK;
    s.nTrackX = 492;
    s.nTrackY = 88;
    s.nTrackLength = 336;
    s.nTouchX = 486;
    s.nTouchY = 88;
    s.nTouchCX = 28;
    s.nTouchCY = 336;
    s.bTouch = 1;
    s.nTouchMode = 1;
}

// ---- The frame ---------------------------------------------------------------------------

CDemoScreen::~CDemoScreen() {
    if (g_pDemo == this) g_pDemo = nullptr;
    if (m_hFrame && IsWindow(m_hFrame)) {
        SetWindowLongPtrW(m_hFrame, GWL_USERDATA, 0);
        DestroyWindow(m_hFrame);
    }
}

BOOL CDemoScreen::Create(int language) {
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &CDemoScreen::FrameProc;
        wc.lpszClassName = kFrameClass;
        return RegisterClassW(&wc) != 0;
    }();
    if (!registered || m_hFrame) return FALSE;
    m_hFrame =
        CreateWindowExW(0, kFrameClass, DEMO_WINDOW_TITLE, WS_POPUP | WS_VISIBLE, 0, 0,
                        SKINKIT_SCREEN_CX, SKINKIT_SCREEN_CY, nullptr, nullptr, nullptr, nullptr);
    if (!m_hFrame) return FALSE;
    SetWindowLongPtrW(m_hFrame, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
    g_pDemo = this;
    CBrowserWnd::SetMainWnd(m_hFrame);
    DemoSkinDraw().LoadImages();

    T_BROWSER_INFO info{};
    FillDemoInfo(info);
    m_screen.SetInfo(&info);
    if (!m_screen.Create(m_hFrame, 0, 0, SKINKIT_SCREEN_CX, SKINKIT_SCREEN_CY, 1)) return FALSE;
    m_screen.SetRedraw(TRUE);
    for (int r = 0; r < DEMO_ROWS; ++r) {
        CBrowserListItem item;
        item.nIcon = r % 4;
        item.dwData = 100 + static_cast<DWORD>(r);
        m_screen.List_AddItem(item);
    }
    m_screen.SetButtonCheck(DEMO_BTN_KOREAN, TRUE);  // latched: shows the pressed look
    m_screen.SetButtonState(DEMO_BTN_SPANISH, 1);    // the dimmed image set
    m_screen.SetFocusButton(DEMO_BTN_RUSSIAN);       // key focus: the focused look
    m_screen.SetImageFrame(0, 3);
    SetLanguage(language);
    m_screen.List_SetCurSel(2);
    m_screen.SetRedraw(FALSE, BROWSER_REDRAW_INVALIDATE);
    return TRUE;
}

void CDemoScreen::SetLanguage(int language) {
    if (language < 0 || language > 3) language = 0;
    m_nLanguage = language;
    m_screen.SetRedraw(TRUE);
    for (int i = DEMO_BTN_ENGLISH; i <= DEMO_BTN_SPANISH; ++i) {
        m_screen.SetCaption(i, kLanguageNames[static_cast<size_t>(i)]);
    }
    m_screen.SetText(0, kTitle[static_cast<size_t>(language)]);
    m_screen.SetText(1, kLanguageNames[static_cast<size_t>(language)]);
    m_screen.SetText(2, kLongText[static_cast<size_t>(language)]);
    for (int r = 0; r < m_screen.List_GetCount(); ++r) {
        std::u16string text = ce::format(kRowFormat[r % 4][language], r + 1);
        m_screen.List_SetItemText(r, text.c_str());
    }
}

LRESULT CDemoScreen::FrameProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<CDemoScreen*>(GetWindowLongPtrW(hWnd, GWL_USERDATA));
    if (self) return self->OnFrameMessage(uMsg, wParam, lParam);
    if (uMsg == WM_PAINT) {
        ValidateRect(hWnd, nullptr);
        return 0;
    }
    return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

LRESULT CDemoScreen::OnFrameMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case WM_PAINT:
            ValidateRect(m_hFrame, nullptr);  // the screen covers the frame
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_CLOSE:
            DestroyWindow(m_hFrame);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        case UM_DEMO_BUTTON_DOWN:
            // List commands act at touch-down; the scroll bar follows the list.
            if (wParam == DEMO_BTN_PAGE_UP || wParam == DEMO_BTN_PAGE_DOWN) {
                m_screen.DrawScrollBar(nullptr);
            }
            return 0;
        case UM_DEMO_BUTTON_UP:
            if (wParam <= DEMO_BTN_SPANISH) {
                SetLanguage(static_cast<int>(wParam));
                m_screen.SetRedraw(FALSE, BROWSER_REDRAW_ALL);
            } else if (wParam == DEMO_BTN_OK) {
                m_screen.SetText(3, m_screen.GetButtonCheck(DEMO_BTN_CHECK) ? u"ON" : u"OFF");
            }
            return 0;
        case UM_DEMO_LIST_SELECT:
        case UM_DEMO_LIST_EDGE:
        case UM_DEMO_BG_UP:
            m_screen.DrawScrollBar(nullptr);
            return 0;
        default:
            return DefWindowProcW(m_hFrame, uMsg, wParam, lParam);
    }
}

void CDemoScreen::PaintBefore(HWND hWnd) {
    if (g_pDemo && g_pDemo->m_screen.GetSafeHwnd() == hWnd) {
        g_pDemo->DrawScrollBarInto(CBrowserWnd::GetBufferDC());
    }
}

// The kit's scroll bar draws onto a track-sized DC; the result goes into the buffer.
void CDemoScreen::DrawScrollBarInto(HDC hBuffer) {
    const T_BROWSER_SCROLL& s = m_screen.m_info.scroll;
    CBufferDC track;
    track.Create(hBuffer, 16, s.nTrackLength);
    m_screen.DrawScrollBar(track);
    BitBlt(hBuffer, s.nTrackX, s.nTrackY, 16, s.nTrackLength, track, 0, 0, SRCCOPY);
}
