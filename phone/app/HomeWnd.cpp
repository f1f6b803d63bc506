// The main screen (menu column, MENU and EXIT, number field, status line and icons) and the
// music screen.
#include <cstring>

#include "BtScreens.h"
#include "BtSkin.h"
#include "BtTexts.h"
#include "BtLink.h"
#include "Topstrip.h"
#include "ce/debug.h"
#include "ce/clock.h"
#include "ce/message.h"
#include "ce/window.h"
#include "skinkit/SharedSettings.h"
#include "system/UnitProtocol.h"

namespace {

// Row k of the table belongs to button 5 + k and to screen mode 5 + k, so reordering rows changes
// which picture and caption go with which screen. The caption points to the four-language entry,
// not to one text, so it can be looked up again after a language change.
struct MenuEntry {
    int normal, pressed;
    const T_BT_TEXT* caption;
};
const MenuEntry kMenu[4] = {
    {IMG_MENU_DIAL_N, IMG_MENU_DIAL_S, &bttext::kMenuDial},
    {IMG_MENU_CONTACT_N, IMG_MENU_CONTACT_S, &bttext::kMenuContact},
    {IMG_MENU_PAIRING_N, IMG_MENU_PAIRING_S, &bttext::kMenuPairing},
    {IMG_MENU_MUSIC_N, IMG_MENU_MUSIC_S, &bttext::kMenuMusic},
};
// The touch width of a menu key, a little less than its drawn width of 158. MarkMode and
// EnableMenu write 0 instead to stop a key from taking touches.
constexpr int kMenuHit = 151;

// Installed as pfnPaintBefore, so the status bar goes into the buffer whenever the main window
// paints.
void DrawStatusBarToBuffer(HWND) {
    StatusBar_UpdateALL(CBrowserWnd::GetBufferDC());
}

bool A2dpUp() {
    return btlink::setup_info.a2dp != 0;
}

}  // namespace

// Fills the info it is given, so it serves Create with a local one and OnLanguageChanged with the
// live window's. It sets the menu keys back to their normal look, so MarkMode has to follow.
void cHomeWnd::BuildButtons(T_BROWSER_INFO& info) {
    SetKey(info.button[2], 0, 0, 147, 72, IMG_ICON_PHONE, IMG_ICON_PHONE);
    // Only a picture: with no touch width it never acts as a key.
    info.button[2].nHitCX = 0;
    SetKey(info.button[3], 631, 11, 71, 51, IMG_MENU_N, IMG_MENU_S);
    SetKey(info.button[4], 717, 11, 61, 51, IMG_EXIT_N, IMG_EXIT_S);
    // MENU and EXIT are the unit's shared images, keyed at their corners.
    info.button[3].bTransparent = info.button[4].bTransparent = 1;
    const int lang = GetGuiLanguage();
    // Wanted height and left edge by language: Korean 31 at x 60, Russian 18 at 53, English and
    // Spanish 27 at 55.
    const int height = lang == 1 ? 31 : lang == 2 ? 18 : 27;
    const int left = lang == 1 ? 60 : lang == 2 ? 53 : 55;
    for (int k = 0; k < 4; ++k) {
        const int i = 5 + k;
        SetKey(info.button[i], 12, 82 + 85 * k, 158, 85, kMenu[k].normal, kMenu[k].pressed);
        info.button[i].nHitCX = kMenuHit;
        // A caption too wide for its place starts further left before it gets smaller.
        const LPCWSTR text = BtTextIn(*kMenu[k].caption, lang);
        // The first fit has the room right of the left edge, 158 - 55 = 103 for English. If that
        // lowers the height, the caption moves to x 12 and is fitted afresh from the full height
        // into 158 - 12 - 2 = 144, so it may not need to shrink after all.
        int x = left, h = FitCaptionHeight(text, height, TRUE, 158 - left);
        if (h < height) {
            x = 12;
            h = FitCaptionHeight(text, height, TRUE, 158 - x - 2);
        }
        SetKeyCaption(info.caption[i], text, h, TRUE, 4, x, 0, 158, 85);
    }
    for (int i = 2; i <= 8; ++i) info.button[i].nZOrder = i;
}

// Resets all four menu keys first, then gives the current one its pressed picture in every state
// and takes away its touch width, so it looks held down and cannot be chosen again. It does not
// repaint; the caller invalidates the window.
void cHomeWnd::MarkMode(T_BROWSER_INFO& info) {
    const bool buyer30 = GetBuyerInfo() == 30;
    for (int k = 0; k < 4; ++k) {
        T_BROWSER_BUTTON& b = info.button[5 + k];
        for (int sub = 0; sub < SKINKIT_BUTTON_SUBSTATES; ++sub) {
            b.nImage[0][sub] = b.nImage[2][sub] = kMenu[k].normal;
            b.nImage[1][sub] = kMenu[k].pressed;
        }
        b.nHitCX = kMenuHit;
        // Only buyer 30 has the caption colours changed: grey for the other keys and black for the
        // current one.
        if (buyer30) info.caption[5 + k].crText[0] = RGB(0xCC, 0xCC, 0xCC);
    }
    // A mode outside 5 to 8, such as the 0 that Create sets, counts as the dial pad, in step with
    // the default case of ShowSubScreen.
    const int mode = m_nMode >= 5 && m_nMode <= 8 ? m_nMode : 5;
    T_BROWSER_BUTTON& b = info.button[mode];
    for (int s = 0; s < SKINKIT_BUTTON_STATES; ++s)
        for (int sub = 0; sub < SKINKIT_BUTTON_SUBSTATES; ++sub)
            b.nImage[s][sub] = kMenu[mode - 5].pressed;
    b.nHitCX = 0;
    if (buyer30) info.caption[mode].crText[0] = 0;
}

// The info is filled and marked before SetInfo hands it to the window; texts and the icon frame
// are set once the window exists. FALSE means the window could not be created.
BOOL cHomeWnd::Create(HWND hParent) {
    T_BROWSER_INFO info;
    BaseInfo(info, IMG_BG_APP, BT_HOME_DOWN, BT_HOME_UP);
    BuildButtons(info);
    SetField(info.text[1], 147, 0, 340, 73, 5, kNumberHeight);
    SetField(info.text[2], 490, 47, kStatusWidth, 20, 0x805, kStatusHeight);
    // Each row holds image, x, y and number of frames, and fills info.image[1] to info.image[3].
    const int icons[3][4] = {
        {IMG_BT_STATUS, 597, 7, 2}, {IMG_BT_ANT, 502, 7, 5}, {IMG_BT_BATT, 547, 7, 5}};
    for (int k = 0; k < 3; ++k) {
        T_BROWSER_IMAGE& img = info.image[1 + k];
        img.bUse = 1;
        img.nImage = icons[k][0];
        img.nX = icons[k][1];
        img.nY = icons[k][2];
        img.nFrames = icons[k][3];
    }
    info.pfnPaintBefore = DrawStatusBarToBuffer;
    m_nMode = 0;
    MarkMode(info);
    g_wndMain.SetInfo(&info);
    if (!g_wndMain.Create(hParent, 0, 0, 800, 480, 3000)) return FALSE;
    g_wndMain.SetImageFrame(1, 1);
    SetNotConnected();
    return TRUE;
}

// A fixed English text for the start; CMainFrame::OnCreate replaces it with the translated one
// straight after Create.
void cHomeWnd::SetNotConnected() {
    SetStatus(u"NOT CONNECTED");
}

// A status text too wide for its line (most of the Russian ones) is drawn smaller rather
// than cut.
void cHomeWnd::SetStatus(LPCWSTR text) {
    // The member turns null into an empty string, so the fit below has a text to measure.
    m_strStatus = text ? text : u"";
    g_wndMain.m_info.text[2].nHeight =
        FitCaptionHeight(m_strStatus.c_str(), kStatusHeight, FALSE, kStatusWidth - 4, true);
    g_wndMain.SetText(2, text);
}

// A caller's name with a long number is drawn smaller rather than cut: the whole number
// stays readable.
void cHomeWnd::SetNumberField(LPCWSTR text) {
    T_BROWSER_TEXT& field = g_wndMain.m_info.text[1];
    field.nHeight = FitCaptionHeight(text, kNumberHeight, FALSE, field.nCX);
    g_wndMain.SetText(1, text);
}

// An empty number is passed on as one space, so the field gets a text that takes the place of the
// old digits.
void cHomeWnd::ShowNumber() {
    SetNumberField(m_strNumber.empty() ? u" " : m_strNumber.c_str());
}

// Menu keys act on the press, MENU and EXIT on the release. EXIT already sends the press half of
// the stop key here, and OnButtonUp sends the other half.
void cHomeWnd::OnButtonDown(int i) {
    KeyTouchNotify();
    switch (i) {
        case 4:
            if (A2dpUp()) BT_SendAvrcpKey(2, 0);
            break;
        case 5:
            SelectDial();
            break;
        case 6:
            SelectContacts();
            break;
        case 7:
            SelectSetup();
            break;
        case 8:
            SelectMusic();
            break;
        default:
            break;
    }
}

void cHomeWnd::OnButtonUp(int i) {
    switch (i) {
        case 3:
            SendToMainMenu(UM_MAINMENU_SHOW_REQ, 0, 0);
            break;
        // The hide message is posted, not sent, so the frame handles it after this method has
        // returned, when the stop key's release and the report to the main menu are already out.
        case 4:
            ::PostMessageW(g_hFrameWnd, UM_SHOWWINDOW, 0, 0);
            if (A2dpUp()) BT_SendAvrcpKey(2, 1);
            SendToMainMenu(UM_APP_INACTIVE_REPORT, APP_ID_BLUETOOTH, 0);
            break;
        case 8:
            if (A2dpUp()) g_wndMusic.SetText(0, btlink::ConnectedDevice().name);
            break;
        default:
            break;
    }
}

void cHomeWnd::Select(int mode) {
    m_nMode = mode;
    MarkMode(g_wndMain.m_info);
    ::InvalidateRect(g_wndMain.GetSafeHwnd(), nullptr, FALSE);
    ShowSubScreen();
}

// Brings the screen up before the menu is marked; Select then redraws the menu and shows the
// screen once more.
void cHomeWnd::SelectMode(int mode) {
    m_nMode = mode;
    ShowSubScreen();
    Select(mode);
}

void cHomeWnd::ShowSubScreen() {
    switch (m_nMode) {
        case 6:
            g_PBWnd.Show();
            break;
        case 7:
            g_SetupWnd.Show();
            break;
        case 8:
            g_MusicWnd.Show();
            break;
        default:
            g_DialWnd.Show();
            break;
    }
}

// Writes the same touch width as MarkMode, so the later call wins. Switching on covers all four
// keys, the current one included, until MarkMode runs again.
void cHomeWnd::EnableMenu(BOOL bOn) {
    for (int i = 5; i <= 8; ++i) g_wndMain.m_info.button[i].nHitCX = bOn ? kMenuHit : 0;
}

// BuildButtons drops the mark of the current screen, so MarkMode must come second.
void cHomeWnd::OnLanguageChanged() {
    BuildButtons(g_wndMain.m_info);
    MarkMode(g_wndMain.m_info);
    ::InvalidateRect(g_wndMain.GetSafeHwnd(), nullptr, FALSE);
}

// Invalidates only the bottom strip, y 449 to 480, so a status change does not redraw the whole
// screen.
void cHomeWnd::OnStatusBarUpdate() {
    StatusBar_UpdateALL(CBrowserWnd::GetBufferDC());
    RECT rc{0, 449, 800, 480};
    ::InvalidateRect(g_wndMain.GetSafeHwnd(), &rc, FALSE);
}

// ---- Music screen -------------------------------------------------------------------------

BOOL cMusicWnd::Create(HWND hParent) {
    T_BROWSER_INFO info;
    BaseInfo(info, IMG_BG_SUB, BT_MUSIC_DOWN, BT_MUSIC_UP);
    T_BROWSER_IMAGE& line = info.image[0];
    line.bUse = 1;
    line.nImage = IMG_TEXTLINE;
    line.nX = 59;
    line.nY = 65;
    line.nFrames = 1;
    // Number 1 is left out; the handlers and EnableButtons rely on 0 for play, 2 for previous and
    // 3 for next.
    SetKey(info.button[0], 218, 175, 113, 113, IMG_PLAY_N, IMG_PLAY_S);
    SetKey(info.button[2], 58, 175, 113, 113, IMG_PREV_N, IMG_PREV_S);
    SetKey(info.button[3], 372, 175, 113, 113, IMG_NEXT_N, IMG_NEXT_S);
    info.button[2].nZOrder = 2;
    info.button[3].nZOrder = 3;
    SetField(info.text[0], 59, 25, 500, 35, 4, 33);
    // The stream state's box holds its font's descenders ("Streaming"), on the same centre.
    SetField(info.text[1], 69, 87, 300, 32, 4, 27);
    g_wndMusic.SetInfo(&info);
    const RECT& r = BT_SUB_RECT;
    if (!g_wndMusic.Create(hParent, r.left, r.top, r.right, r.bottom, 3004)) return FALSE;
    // Placeholders: the frame calls SetIdleTexts once its screens are created.
    g_wndMusic.SetText(0, u"Device Name");
    g_wndMusic.SetText(1, u"Not Connected");
    return TRUE;
}

void cMusicWnd::Show() {
    ::ShowWindow(g_wndMusic.GetSafeHwnd(), SW_SHOW);
    g_wndMusic.BringToTop();
}

// bPlay names the picture, not the state: the play picture is shown while nothing plays, because
// it tells what the next press will do.
void cMusicWnd::ShowPlayImages(BOOL bPlay) {
    if (bPlay)
        SetKeyImages(g_wndMusic, 0, IMG_PLAY_N, IMG_PLAY_S, IMG_PLAY_N);
    else
        SetKeyImages(g_wndMusic, 0, IMG_PAUSE_N, IMG_PAUSE_S, IMG_PAUSE_N);
}

// Sends the press half only and leaves m_bPlaying alone, so that OnButtonUp picks the same key
// code for the release.
void cMusicWnd::OnButtonDown(int i) {
    KeyTouchNotify();
    if (!A2dpUp()) return;
    switch (i) {
        case 0:
            // Key codes for BT_SendAvrcpKey: 0 play, 1 pause, 2 stop, 3 previous, 4 next. The
            // second argument is 0 for the press and 1 for the release.
            BT_SendAvrcpKey(m_bPlaying ? 1 : 0, 0);
            break;
        case 2:
            BT_SendAvrcpKey(3, 0);
            break;
        case 3:
            BT_SendAvrcpKey(4, 0);
            break;
        default:
            break;
    }
}

// The playing state is switched when the release is sent, without waiting for an answer. While
// playing, the release goes out as key 1, the play picture returns and m_bPlaying becomes 0.
void cMusicWnd::OnButtonUp(int i) {
    if (!A2dpUp()) return;
    switch (i) {
        case 0:
            if (m_bPlaying) {
                ShowPlayImages(TRUE);
                BT_SendAvrcpKey(1, 1);
                m_bPlaying = 0;
            } else {
                ShowPlayImages(FALSE);
                BT_SendAvrcpKey(0, 1);
                m_bPlaying = 1;
            }
            ::InvalidateRect(g_wndMusic.GetSafeHwnd(), nullptr, FALSE);
            break;
        case 2:
            BT_SendAvrcpKey(3, 1);
            break;
        case 3:
            BT_SendAvrcpKey(4, 1);
            break;
        default:
            break;
    }
}

// 113 is the key width from Create, so switching on restores the full touch area.
void cMusicWnd::EnableButtons(BOOL bOn) {
    for (int i : {0, 2, 3}) g_wndMusic.m_info.button[i].nHitCX = bOn ? 113 : 0;
}

namespace {
// A whole key press in one call, for sources with no separate press and release. It blocks the
// calling thread for 100 ms.
void KeyStroke(BYTE key) {
    BT_SendAvrcpKey(key, 0);
    Sleep(100);
    BT_SendAvrcpKey(key, 1);
    KeyTouchNotify();
}
}  // namespace

// The key code is taken before the flag changes; afterwards it would name the opposite action. The
// audio profile is not checked and nothing is repainted here: CMainFrame::OnSWCKey does both.
void cMusicWnd::PlayPause() {
    const BYTE key = m_bPlaying ? 1 : 0;
    ShowPlayImages(m_bPlaying ? TRUE : FALSE);
    m_bPlaying = m_bPlaying ? 0 : 1;
    KeyStroke(key);
}

void cMusicWnd::Previous() {
    KeyStroke(3);
}
void cMusicWnd::Next() {
    KeyStroke(4);
}

// Ends with the play picture and the stopped state even if nothing was playing, so the next
// PlayPause sends play.
void cMusicWnd::Stop() {
    ShowPlayImages(TRUE);
    m_bPlaying = 0;
    KeyStroke(2);
}

// Without the audio profile the screen names no device and says it is not connected.
void cMusicWnd::SetIdleTexts() {
    if (!btlink::setup_info.a2dp) {
        g_wndMusic.SetText(0, u" ");
        g_wndMusic.SetText(1, BtText(bttext::kNotConnected));
        return;
    }
    // A local copy, so the name stays valid for both the test and SetText. An empty name gives the
    // general "Connected Device" text.
    const btlink::T_BT_DEVICE_INFO device = btlink::ConnectedDevice();
    g_wndMusic.SetText(0, device.name[0] ? device.name : BtText(bttext::kConnectedDevice));
    g_wndMusic.SetText(1, BtText(bttext::kStopStream));
}
