#include "PhotoSlideWnd.h"

#include <string>

#include "ViewerMessages.h"
#include "ViewerSkin.h"
#include "ce/text.h"
#include "ce/winuser.h"
#include "system/UnitProtocol.h"
#include "system/UnitReports.h"

namespace {

constexpr DWORD kKorean = 1042, kRussian = 1049;
constexpr int kCaptionWidth = 111;
// The OK and Cancel captions keep this much room from each side of their buttons: a
// language's text that would fill a button to its frame ("Отмена") is drawn smaller.
constexpr int kCaptionMargin = 14;

}  // namespace

CPhotoSlideWnd::~CPhotoSlideWnd() {
    for (HBITMAP b : {m_hBack, m_hOk[0], m_hOk[1], m_hCancel[0], m_hCancel[1]})
        if (b) DeleteObject(b);
    for (auto& t : m_hTime)
        for (HBITMAP b : t)
            if (b) DeleteObject(b);
    for (HFONT f : {m_hFont, m_hCaptionFont})
        if (f) DeleteObject(f);
}

HWND CPhotoSlideWnd::Create(LPCWSTR className, LPCWSTR name, DWORD style, int x, int y, int width,
                            int height, HWND parent, HMENU menu, HINSTANCE instance) {
    HWND h = TWnd::Create(className, name, style, x, y, width, height, parent, menu, instance);
    if (!h) return nullptr;
    m_dwLanguage = ReadSharedDwordOr(REG_KEY_SYSTEMINFO, REG_SYS_DISPLAY_GUI_LANG, 1033);
    m_hParent = parent;
    m_Buttons.Create(nullptr, u"BUTTON", WS_CHILD, 0, 0, 0, 0, h, nullptr, instance);
    m_Buttons.Init(kButtons, nullptr);
    const UINT shown = SKINBTN_STYLE_SHOWN;
    m_Buttons.AddButton(kOk, shown, SKINBTN_PUSH, 0, 110, 148, kCaptionWidth, 60, m_hOk[0],
                        m_hOk[1], nullptr, 0, 5, 200);
    m_Buttons.AddButton(kCancel, shown, SKINBTN_PUSH, 0, 246, 148, kCaptionWidth, 60, m_hCancel[0],
                        m_hCancel[1], nullptr, 0, 5, 200);
    for (int i = 0; i < 5; ++i)
        m_Buttons.AddButton(kFirstTime + i, shown, SKINBTN_PUSH, 0, 27 + 81 * i, 61, 75, 75,
                            m_hTime[i][0], m_hTime[i][1], nullptr, 0, 5, 200);
    const bool ko = m_dwLanguage == kKorean, ru = m_dwLanguage == kRussian;
    const char16_t* ok = ko ? u"확인" : ru ? u"ДА" : u"OK";
    const char16_t* cancel = ko ? u"취소" : ru ? u"Отмена" : u"Cancel";
    m_Buttons.SetCaption(h, kOk, ok, FALSE);
    m_Buttons.SetCaption(h, kCancel, cancel, FALSE);
    m_hFont = leafshow::make_font(u"굴림", 28);
    m_hCaptionFont =
        leafshow::make_fitting_font(u"굴림", 28, kCaptionWidth - 2 * kCaptionMargin, {ok, cancel});
    m_Buttons.SetState(h, kFirstTime + 2, SKINBTN_PRESSED, FALSE);
    ShowWindow(h, SW_HIDE);
    return h;
}

void CPhotoSlideWnd::OnCreate() {
    SetWindowPos(GetHandle(), HWND_TOPMOST, 170, 112, 460, 217, SWP_SHOWWINDOW);
    const std::u16string skin = leafshow::skin_folder();
    auto load = [&](const std::u16string& n) { return leafshow::load_skin(skin, n.c_str()); };
    m_hBack = load(u"Photo\\bg_bt_pop_2.bmp");
    m_hOk[0] = load(u"Photo\\btn_photo_ok_n.bmp");
    m_hOk[1] = load(u"Photo\\btn_photo_ok_s.bmp");
    m_hCancel[0] = load(u"Photo\\btn_photo_cancel_n.bmp");
    m_hCancel[1] = load(u"Photo\\btn_photo_cancel_s.bmp");
    for (int i = 0; i < 5; ++i) {
        const std::u16string n = ce::from_utf8(std::to_string(kTimes[i]));
        m_hTime[i][0] = load(u"Photo\\btn_time_" + n + u"_n.bmp");
        m_hTime[i][1] = load(u"Photo\\btn_time_" + n + u"_s.bmp");
    }
}

void CPhotoSlideWnd::Show() {
    m_bShown = true;
    SetWindowPos(GetHandle(), HWND_TOPMOST, 170, 112, 460, 217, SWP_SHOWWINDOW);
    InvalidateRect(GetHandle(), nullptr, FALSE);
}

void CPhotoSlideWnd::Close() {
    m_bShown = false;
    if (m_hParent) PostMessageW(m_hParent, UM_SLIDETIME_CLOSED, 0, 0);
    ShowWindow(GetHandle(), SW_HIDE);
}

void CPhotoSlideWnd::OnButton(int index) {
    leafshow::post_to(ZAL_MAINMENU, UM_KEY_TOUCH_NOTIFY, 0, 0);
    if (index >= kFirstTime && index < kButtons) {
        m_nChosen = kTimes[index - kFirstTime];
        for (int i = kFirstTime; i < kButtons; ++i)
            m_Buttons.SetState(GetHandle(), i, i == index ? SKINBTN_PRESSED : SKINBTN_NORMAL, TRUE);
    } else if (index == kOk) {
        m_nSlideTime = m_nChosen;
        Close();
    } else if (index == kCancel) {
        Close();
    }
}

void CPhotoSlideWnd::OnPaint() {
    leafshow::OffscreenPaint paint(GetHandle(), 460, 217);
    HDC mem = paint.dc();
    DrawBitmap(mem, 0, 0, m_hBack);
    SelectObject(mem, m_hFont);
    RECT title{0, 0, 460, 49};
    DrawTextW(
        mem,
        m_dwLanguage == kRussian ? u"Выбор времени смены слайдов" : u"Select Slide Time(second)",
        -1, &title, DT_CENTER | DT_VCENTER);
    SelectObject(mem, m_hCaptionFont);
    m_Buttons.Paint(mem);
}

LRESULT CPhotoSlideWnd::ProcessMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    const int x = int(short(LOWORD(lParam))), y = int(short(HIWORD(lParam)));
    switch (msg) {
        case WM_CREATE:
            OnCreate();
            return 0;
        case WM_PAINT:
            OnPaint();
            return 0;
        case WM_ERASEBKGND:
            return 0;
        case WM_LBUTTONDOWN:
            m_Buttons.OnLButtonDown(hwnd, x, y, m_hParent);
            return 0;
        case WM_LBUTTONUP:
            m_Buttons.OnLButtonUp(hwnd, x, y, m_hParent);
            return 0;
        case UM_SKINBTN_CLICKED:
            OnButton(int(wParam));
            return 0;
        default:
            return TWnd::ProcessMessage(hwnd, msg, wParam, lParam);
    }
}
