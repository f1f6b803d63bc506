// The DVD loader's region selection.
#include "Zonepick.h"

#include <string>

#include "ce/debug.h"
#include "ce/error.h"
#include "ce/format.h"
#include "ce/handles.h"
#include "ce/kernel.h"
#include "ce/objbase.h"
#include "ce/storage.h"
#include "ce/storage_path.h"
#include "ce/sync.h"
#include "ce/winuser.h"
#include "system/FactoryTools.h"
#include "system/UnitProtocol.h"

namespace {

constexpr int kWidth = 800, kHeight = 480;
constexpr UINT kCaptionFormat = 5;  // centred both ways
constexpr UINT kRepeatMs = 200;

struct ButtonSpec {
    int x, y, cx, cy;
    UINT kind;
};
constexpr ButtonSpec kButtons[kZoneButtons] = {
    {20, 100, 68, 68, SKINBTN_PRESSONLY},  {20, 200, 68, 68, SKINBTN_PRESSONLY},
    {20, 300, 68, 68, SKINBTN_PRESSONLY},  {20, 400, 68, 68, SKINBTN_PRESSONLY},
    {420, 100, 68, 68, SKINBTN_PRESSONLY}, {420, 200, 68, 68, SKINBTN_PRESSONLY},
    {420, 300, 68, 68, SKINBTN_PRESSONLY}, {600, 400, 133, 62, SKINBTN_PUSH},
    {717, 11, 71, 51, SKINBTN_PUSH},
};

struct RegionText {
    RECT rect;
    const char16_t* text;
};
constexpr RegionText kTexts[kZoneBoxes] = {
    {{95, 100, 395, 168}, u"1.USA,Canada - South America"},
    {{95, 200, 395, 268}, u"2.JAPAN, EUROPE, SOUTH AFRICA, Middle East(EGYTP)"},
    {{95, 300, 395, 368}, u"3.HONGKONG, TAIWAN, South of KOREA - East South Asia"},
    {{95, 400, 395, 468}, u"4.AUSTRALIA, NEWZLAND, MAXICO - Middle/South America"},
    {{495, 100, 795, 168}, u"5.RUSSIA - East Europe, AFRICA, North of KOREA, MONGGO"},
    {{495, 200, 795, 268}, u"6.CHINA"},
    {{495, 300, 795, 368}, u"8.Ship, Airplane"},
};

void Debug(const std::u16string& text) {
    OutputDebugStringW(text.c_str());
}

// "IMG_0\" beside the program file.
std::u16string ImageFolder() {
    WCHAR own[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::u16string path(own);
    return std::u16string(ce::storage::folder_part(path)) + u"IMG_0\\";
}

HBITMAP Load(const std::u16string& folder, const char16_t* file) {
    return SHLoadDIBitmap((folder + file).c_str());
}

}  // namespace

CRegionSelWnd::~CRegionSelWnd() {
    for (HBITMAP b : {m_hBackground, m_hExit[0], m_hExit[1], m_hSet[0], m_hSet[1]})
        if (b) DeleteObject(b);
    for (auto& box : m_hBox)
        for (HBITMAP b : box)
            if (b) DeleteObject(b);
    if (m_hFont) DeleteObject(m_hFont);
}

void CRegionSelWnd::LoadBitmaps() {
    const std::u16string folder = ImageFolder();
    m_hBackground = Load(folder, u"Public\\bg_app3.bmp");
    m_hExit[0] = Load(folder, u"PUBLIC\\btn_exit_n.bmp");
    m_hExit[1] = Load(folder, u"PUBLIC\\btn_exit_s.bmp");
    m_hSet[0] = Load(folder, u"SETUP\\btn_133x62_nol.bmp");
    m_hSet[1] = Load(folder, u"SETUP\\btn_133x62_sel.bmp");
    for (auto& box : m_hBox) {
        box[0] = Load(folder, u"Setup\\bt_chkbox_off.bmp");
        box[1] = Load(folder, u"Setup\\bt_chkbox_on.bmp");
    }
}

bool CRegionSelWnd::Start() {
    if (!Create(ZAL_ZONEPICK, ZAL_ZONEPICK, WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr,
                nullptr, nullptr)) {
        Debug(u"Video Window Create Failed!!\r\n");
        return false;
    }
    SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, kWidth, kHeight, SWP_NOACTIVATE);
    LOGFONTW lf{};
    GetObjectW(GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
    lf.lfHeight = 24;
    lf.lfWeight = 400;
    lf.lfQuality = CLEARTYPE_QUALITY;
    std::u16string face = u"System";
    face.copy(lf.lfFaceName, std::size(lf.lfFaceName) - 1);
    m_hFont = CreateFontIndirectW(&lf);

    m_buttons.Create(nullptr, nullptr, WS_CHILD, 0, 0, 0, 0, m_hWnd, nullptr, nullptr);
    m_buttons.Init(kZoneButtons, nullptr);  // no key feedback
    for (int i = 0; i < kZoneButtons; ++i) {
        const ButtonSpec& b = kButtons[i];
        HBITMAP normal = i < kZoneBoxes        ? m_hBox[i][0]
                         : i == kZoneSetButton ? m_hSet[0]
                                               : m_hExit[0];
        HBITMAP pressed = i < kZoneBoxes        ? m_hBox[i][1]
                          : i == kZoneSetButton ? m_hSet[1]
                                                : m_hExit[1];
        HBITMAP third = i < kZoneBoxes ? m_hBox[i][1] : nullptr;
        m_buttons.AddButton(i, SKINBTN_STYLE_SHOWN, b.kind, 0, b.x, b.y, b.cx, b.cy, normal,
                            pressed, third, 0, kCaptionFormat, kRepeatMs);
    }
    m_buttons.SetCaption(m_hWnd, kZoneSetButton, u"SET", TRUE);
    m_hLoader = FindWindowW(nullptr, ZAL_LOADER);  // once: a loader started later hears nothing
    ShowWindow(m_hWnd, SW_SHOW);
    return true;
}

LRESULT CRegionSelWnd::ProcessMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CREATE:
            ShowWindow(hwnd, SW_HIDE);
            LoadBitmaps();
            return 0;
        case WM_PAINT:
            Paint(hwnd);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            m_buttons.OnLButtonDown(hwnd, static_cast<int16_t>(LOWORD(lParam)),
                                    static_cast<int16_t>(HIWORD(lParam)), nullptr);
            return 0;
        case WM_LBUTTONUP:
            m_buttons.OnLButtonUp(hwnd, static_cast<int16_t>(LOWORD(lParam)),
                                  static_cast<int16_t>(HIWORD(lParam)), nullptr);
            return 0;
        case UM_SKINBTN_CLICKED:
            OnClicked(static_cast<int>(wParam));
            return 0;
        case WM_CLOSE:  // not closed by a close message: the exit button ends it
        case WM_ERASEBKGND:
        case WM_TIMER:
        case UM_SKINBTN_RELEASE:
            return 0;
        default:
            return TWnd::ProcessMessage(hwnd, msg, wParam, lParam);
    }
}

void CRegionSelWnd::OnClicked(int index) {
    for (int b = 0; b < kZoneBoxes; ++b) m_buttons.SetState(m_hWnd, b, b == index ? 1 : 0, TRUE);
    if (index >= 0 && index < kZoneBoxes) {
        m_nCode = kZoneCodes[index];
    } else if (index == kZoneSetButton) {
        if (m_nCode > 0 && m_hLoader) PostMessageW(m_hLoader, UM_LOADER_REGION_SET, m_nCode, 0);
    } else if (index == kZoneExitButton) {
        PostQuitMessage(0);
    }
}

void CRegionSelWnd::Paint(HWND hwnd) {
    Debug(u"OnPaint \r\n");
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(hwnd, &ps);
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP buffer = CreateCompatibleBitmap(dc, kWidth, kHeight);
    HGDIOBJ old = SelectObject(mem, buffer);
    if (m_hBackground) DrawBitmap(mem, 0, 0, m_hBackground);
    HGDIOBJ oldFont = SelectObject(mem, m_hFont);
    SetTextColor(mem, RGB(255, 255, 255));
    SetBkMode(mem, TRANSPARENT);
    for (const RegionText& t : kTexts) {
        RECT r = t.rect;
        DrawTextW(mem, t.text, -1, &r, DT_WORDBREAK);
    }
    m_buttons.Paint(mem);
    SelectObject(mem, oldFont);
    BitBlt(dc, 0, 0, kWidth, kHeight, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteObject(buffer);
    DeleteDC(mem);
    EndPaint(hwnd, &ps);
}

int WinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    Debug(u"Start zonepick !!! \r\n");
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HANDLE mutex = CreateMutexW(nullptr, TRUE, ZAL_ZONEPICK);
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    Debug(ce::format(u"hMutexLock = %d\r\n", static_cast<int>(reinterpret_cast<intptr_t>(mutex))));
    if (existed) {
        CloseHandle(mutex);
        CoUninitialize();
        return 1;
    }
    ReleaseMutex(mutex);
    int code = 0;
    // The message loop runs only with a window of its own: another window of its title, or
    // none made, ends the program instead of leaving a windowless loop behind.
    CRegionSelWnd window;
    if (FindWindowW(nullptr, ZAL_ZONEPICK)) {
        code = 1;
    } else {
        Debug(u"\r\n New Start ZAL_ZONEPICK \r\n");
        if (!window.Start()) {
            code = 1;
        } else {
            MSG m;
            while (GetMessageW(&m, nullptr, 0, 0) > 0) {
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
        }
    }
    CloseHandle(mutex);
    CoUninitialize();
    return code;
}
