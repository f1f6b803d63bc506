/*
 * Runs the settings page for the RDS switches, the traffic announcement mode and its volume. A
 * fixed description of buttons and texts is handed to the window at creation, and Show() fills it
 * with the tuner library's current values before the page appears. Touches end in OnButtonUp(),
 * which flips a switch, selects a mode or steps the volume, updating the page and then the
 * library. The library holds the real settings: switches and volume are read from it again before
 * each change, while the members keep what the page shows. Hide() also returns the main screen to
 * its normal mode.
 */
#include "Gui_Rds_Setup.h"

#include "Gui_Radio_Screen.h"
#include "RadioTexts.h"
#include "ScreenParts.h"
#include "Tunerlink.h"
#include "ce/afxstr.h"
#include "ce/debug.h"
#include "ce/winuser.h"
#include "system/UnitProtocol.h"
#include "system/UnitReports.h"

namespace {

constexpr COLORREF kOnColour = 0xCCCCCC;
constexpr COLORREF kOffColour = 0x323232;
constexpr UINT kLeft = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
// Equal to the width of the check boxes, so ShowMode() can restore a touch area it had set to 0.
constexpr int kCheckTouch = 58;

// Text items: the label and the state of switch s are 2s - 1 and 2s.
constexpr int kTitle = 0;
constexpr int kMode = 13;
constexpr int kWarn = 14;
constexpr int kAutoSeek = 15;
constexpr int kTaVolume = 16;
// Switch 6 has its label at 11 and its state at 12, which is why the other texts start at 13.
constexpr int StateText(int nSwitch) {
    return 2 * nSwitch;
}

// Indexed by switch number, so the order must follow the RSS_ ids. Entry 0 is a filler, as the
// loops start at RSS_AF.
constexpr RADIO_TEXT kSwitchLabel[7] = {RTX_COUNT, RTX_AF,   RTX_REG, RTX_TA,
                                        RTX_EON,   RTX_TEXT, RTX_NEWS};

// Puts one image in every state, so a check box shows its value even while it is touched.
void SetImages(T_BROWSER_BUTTON& b, int nImage) {
    for (auto& state : b.nImage)
        for (int& id : state) id = nImage;
}

// Sets up a text's place and look and switches it on. Inside the class, SetText means the member
// that changes the words.
void SetText(T_BROWSER_TEXT& t, int x, int y, int cx, int cy, int height, bool bold) {
    t.bUse = 1;
    t.nX = x;
    t.nY = y;
    t.nCX = cx;
    t.nCY = cy;
    t.uFormat = kLeft;
    t.crText = kOnColour;
    t.nHeight = height;
    t.bBold = bold ? 1 : 0;
}

// An id that is not a switch reads as off; SetSwitch() likewise writes nothing for one.
BOOL SwitchValue(const T_RDS_FUNC_CONFIG& cfg, int nSwitch) {
    switch (nSwitch) {
        case RSS_AF:
            return cfg.bAfOn;
        case RSS_REG:
            return cfg.bRegOn;
        case RSS_TA:
            return cfg.bTaOn;
        case RSS_EON:
            return cfg.bEonOn;
        case RSS_RT:
            return cfg.bRtOn;
        case RSS_NEWS:
            return cfg.bNewsOn;
        default:
            return FALSE;
    }
}

int SetSwitch(int nSwitch, BOOL bOn) {
    switch (nSwitch) {
        case RSS_AF:
            return Tunerlink_Datacast_SetConfigAfOn(bOn);
        case RSS_REG:
            return Tunerlink_Datacast_SetConfigRegOn(bOn);
        case RSS_TA:
            return Tunerlink_Datacast_SetConfigTaOn(bOn);
        case RSS_EON:
            return Tunerlink_Datacast_SetConfigEonOn(bOn);
        case RSS_RT:
            return Tunerlink_Datacast_SetConfigRtOn(bOn);
        case RSS_NEWS:
            return Tunerlink_Datacast_SetConfigNewsOn(bOn);
        default:
            return 0;
    }
}

// The library's configuration; every switch counts as off when it cannot be read.
T_RDS_FUNC_CONFIG ReadConfig() {
    T_RDS_FUNC_CONFIG cfg{};
    // Cleared again so that nothing a failed call may have written is taken for a setting.
    if (!Tunerlink_Datacast_GetConfig(&cfg)) cfg = T_RDS_FUNC_CONFIG{};
    return cfg;
}

// A volume that cannot be read counts as 0.
int ReadVolume() {
    BYTE v = 0;
    if (!Tunerlink_Datacast_GetConfigTaVolume(&v)) v = 0;
    return v;
}

}  // namespace

// Needs a zeroed info, as CreateScreen() passes: the volume caption, for one, gets only its first
// character here and relies on the zero behind it.
void FillRdsSetupInfo(T_BROWSER_INFO& info, CSkinDrawBase* pSkinDraw) {
    info.pSkinDraw = pSkinDraw;
    info.nBgImage = RIMG_BG_RDS_SETUP;
    info.uMsgButtonDown = UM_RDS_SETUP_BUTTON_DOWN;
    info.uMsgButtonUp = UM_RDS_SETUP_BUTTON_UP;
    T_BROWSER_BUTTON* b = info.button;
    SetRadioButton(b[RSS_BACK], RSS_BACK, 717, 11, 71, 51, RIMG_TURN_N, RIMG_TURN_N + 1);
    for (int s = RSS_AF; s <= RSS_NEWS; ++s) {
        // One row every 60 pixels: the first box is at y 82, the third at 202. All start unchecked
        // until ShowSwitch() sets the real image.
        SetRadioButton(b[s], s, 257, 82 + 60 * (s - RSS_AF), 58, 58, RIMG_CHECK_OFF,
                       RIMG_CHECK_OFF);
    }
    SetRadioButton(b[RSS_MODE_WARN], RSS_MODE_WARN, 500, 202, 58, 58, RIMG_CHECK_OFF,
                   RIMG_CHECK_OFF);
    SetRadioButton(b[RSS_MODE_SEEK], RSS_MODE_SEEK, 700, 202, 58, 58, RIMG_CHECK_OFF,
                   RIMG_CHECK_OFF);
    // The three parts touch to form one bar: 500 + 64 = 564 and 564 + 98 = 662.
    SetRadioButton(b[RSS_VOL_DOWN], RSS_VOL_DOWN, 500, 322, 64, 62, RIMG_MINUS_N, RIMG_MINUS_N + 1);
    SetRadioButton(b[RSS_VOL_VALUE], RSS_VOL_VALUE, 564, 322, 98, 62, RIMG_TEXTBAR, RIMG_TEXTBAR);
    b[RSS_VOL_VALUE].nHitCX = 0;  // shows the number, takes no touch
    SetRadioButton(b[RSS_VOL_UP], RSS_VOL_UP, 662, 322, 64, 62, RIMG_PLUS_N, RIMG_PLUS_N + 1);

    T_BROWSER_CAPTION& c = info.caption[RSS_VOL_VALUE];
    c.bUse = 1;
    c.szText[0] = u'0';
    for (int st = 0; st < SKINKIT_BUTTON_STATES; ++st) {
        c.crText[st] = 0xFFFFFF;
        c.nHeight[st] = 24;
    }
    c.nRight = 98;
    c.nBottom = 62;
    c.uFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;

    T_BROWSER_TEXT* t = info.text;
    SetText(t[kTitle], 20, 0, 152, 72, 30, true);
    const int rows[7] = {0, 102, 161, 218, 281, 340, 400};
    for (int s = RSS_AF; s <= RSS_NEWS; ++s) {
        // The last label is wider than the others but still ends at 155, before the state text at
        // 160.
        SetText(t[2 * s - 1], 45, rows[s], s == RSS_NEWS ? 110 : 92, 22, 27, true);
        SetText(t[StateText(s)], 160, rows[s], 65, 22, 27, true);
    }
    SetText(t[kMode], 380, 161, 92, 22, 27, true);
    SetText(t[kWarn], 450, 218, 50, 22, 24, false);
    SetText(t[kAutoSeek], 600, 218, 100, 22, 24, false);
    SetText(t[kTaVolume], 380, 281, 200, 22, 27, true);
}

BOOL Gui_Rds_Setup::CreateScreen(HWND hParent, CSkinDrawBase* pSkinDraw) {
    T_BROWSER_INFO info{};
    FillRdsSetupInfo(info, pSkinDraw);
    SetInfo(&info);
    // Created without WS_VISIBLE, so the page stays hidden until Show().
    if (!CreateEx(hParent, 0, 0, RDS_SETUP_CX, RDS_SETUP_CY, WS_CHILD, 0)) {
        NKDbgPrintfW(u"[Radio] ERROR: Gui_Rds_Setup::CreateScreen - no window\r\n");
        return FALSE;
    }
    return TRUE;
}

// Changes only the page, never the library, so Show() can use it to display values just read. Ids
// outside the switch range are ignored, which also protects the array index.
void Gui_Rds_Setup::ShowSwitch(int nSwitch, BOOL bOn) {
    if (nSwitch < RSS_AF || nSwitch > RSS_NEWS) return;
    m_bSwitchOn[nSwitch] = bOn ? TRUE : FALSE;
    SetImages(m_info.button[nSwitch], bOn ? RIMG_CHECK_ON : RIMG_CHECK_OFF);
    const int lang = RadioGuiLanguage();
    m_info.text[StateText(nSwitch)].crText = bOn ? kOnColour : kOffColour;
    SetText(StateText(nSwitch), RadioText(bOn ? RTX_ON : RTX_OFF, lang));
    RedrawEntry(BROWSER_NAV_BUTTON + nSwitch);
}

BOOL Gui_Rds_Setup::IsSwitchShownOn(int nSwitch) const {
    return nSwitch >= RSS_AF && nSwitch <= RSS_NEWS && m_bSwitchOn[nSwitch];
}

// Any value other than RSS_MODE_SEEK counts as the warning mode, so exactly one of the two boxes
// is checked.
void Gui_Rds_Setup::ShowMode(int nMode) {
    m_nMode = nMode == RSS_MODE_SEEK ? RSS_MODE_SEEK : RSS_MODE_WARN;
    const int other = m_nMode == RSS_MODE_SEEK ? RSS_MODE_WARN : RSS_MODE_SEEK;
    SetImages(m_info.button[m_nMode], RIMG_CHECK_ON);
    m_info.button[m_nMode].nHitCX = 0;  // the selected mode cannot be chosen again
    SetImages(m_info.button[other], RIMG_CHECK_OFF);
    m_info.button[other].nHitCX = kCheckTouch;
    RedrawEntry(BROWSER_NAV_BUTTON + m_nMode);
    RedrawEntry(BROWSER_NAV_BUTTON + other);
}

void Gui_Rds_Setup::ShowVolume(int nVolume) {
    m_nVolume = nVolume;
    CString s;
    s.Format(u"%d", nVolume);
    SetCaption(RSS_VOL_VALUE, s);
}

// Everything is read anew each time, so changes made elsewhere while the page was hidden appear.
// The values are filled in before the window is shown, all within one redraw bracket.
void Gui_Rds_Setup::Show() {
    SetRedraw(TRUE);
    SetLanguageTexts();
    const T_RDS_FUNC_CONFIG cfg = ReadConfig();
    for (int s = RSS_AF; s <= RSS_NEWS; ++s) ShowSwitch(s, SwitchValue(cfg, s));
    ShowMode(cfg.bTaModeTpSeek ? RSS_MODE_SEEK : RSS_MODE_WARN);
    ShowVolume(ReadVolume());
    m_bShown = 1;
    if (HWND h = GetSafeHwnd()) {
        ShowWindow(h, SW_SHOW);
        BringToTop();
    }
    SetRedraw(FALSE, BROWSER_REDRAW_INVALIDATE);
}

void Gui_Rds_Setup::Hide() {
    // The main screen is switched back before this window disappears from in front of it.
    if (m_pMainScreen) m_pMainScreen->SetNormalMode();
    m_bShown = 0;
    if (HWND h = GetSafeHwnd()) ShowWindow(h, SW_HIDE);
}

void Gui_Rds_Setup::SetLanguageTexts() {
    const int lang = RadioGuiLanguage();
    SetText(kTitle, RadioText(RTX_RDS_SETUP, lang));
    for (int s = RSS_AF; s <= RSS_NEWS; ++s) {
        SetText(2 * s - 1, RadioText(kSwitchLabel[s], lang));
        SetText(StateText(s), RadioText(m_bSwitchOn[s] ? RTX_ON : RTX_OFF, lang));
    }
    SetText(kMode, RadioText(RTX_MODE, lang));
    SetText(kWarn, RadioText(RTX_WARN, lang));
    SetText(kAutoSeek, RadioText(RTX_AUTO_SEEK, lang));
    SetText(kTaVolume, RadioText(RTX_TA_VOLUME, lang));
}

void Gui_Rds_Setup::Toggle(int nSwitch) {
    // Starts from the library's value and not from the box on the page. If it cannot be read, the
    // switch counts as off and is turned on.
    const BOOL bNew = !SwitchValue(ReadConfig(), nSwitch);
    ShowSwitch(nSwitch, bNew);
    SetSwitch(nSwitch, bNew);
}

void Gui_Rds_Setup::SelectMode(int nMode) {
    ShowMode(nMode);
    // The callback runs only when the library accepted the mode and a callback has been set.
    if (Tunerlink_Datacast_SetConfigTaModeTpSeek(nMode == RSS_MODE_SEEK ? TRUE : FALSE) &&
        m_tpLossRestart) {
        m_tpLossRestart();
    }
}

// Moves one step within 0 to RDS_SETUP_MAX_VOLUME. At either end next equals v, so nothing is
// redrawn or written: at 0, a step down returns early.
void Gui_Rds_Setup::ChangeVolume(bool bUp) {
    const int v = ReadVolume();
    int next = v;
    if (bUp && v < RDS_SETUP_MAX_VOLUME) next = v + 1;
    if (!bUp && v > 0) next = v - 1;
    if (next == v) return;
    ShowVolume(next);
    Tunerlink_Datacast_SetConfigTaVolume(static_cast<BYTE>(next));
}

void Gui_Rds_Setup::OnButtonDown(int /*nButton*/) {
    // Every press is reported to the main menu window; the action itself waits for the release in
    // OnButtonUp().
    PostToWindow(ZAL_MAINMENU, UM_KEY_TOUCH_NOTIFY, 0, 0);
}

void Gui_Rds_Setup::OnButtonUp(int nButton) {
    switch (nButton) {
        case RSS_BACK:
            Hide();
            break;
        case RSS_AF:
        case RSS_REG:
        case RSS_TA:
        case RSS_EON:
        case RSS_RT:
        case RSS_NEWS:
            Toggle(nButton);
            break;
        case RSS_MODE_WARN:
        case RSS_MODE_SEEK:
            SelectMode(nButton);
            break;
        case RSS_VOL_DOWN:
            ChangeVolume(false);
            break;
        case RSS_VOL_UP:
            ChangeVolume(true);
            break;
        default:
            break;
    }
}
