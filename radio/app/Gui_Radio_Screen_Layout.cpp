// The radio's main screen laid out: its skin table and descriptor (buttons, texts, the
// programme-type list), and which elements show where in each mode and layout.
#include "Gui_Radio_Screen.h"

#include <algorithm>
#include <string>

#include "RadioTexts.h"
#include "ScreenParts.h"
#include "Tunerlink.h"
#include "ce/winuser.h"
#include "system/UnitProtocol.h"
#include "system/UnitReports.h"

namespace {

#define SKIN(id, path) \
    { id, 0, 0, path, nullptr }
// Normal and pressed images sit in neighbouring rows, because the button setup mostly asks for the
// pressed one as the normal id + 1. A new image must not split such a pair. The row with id -1
// ends the table and must stay last.
T_SKIN_IMAGE g_RadioSkin[] = {
    SKIN(0, u"..\\public\\bg_app2.bmp"),
    SKIN(1, u"..\\public\\bg_app1.bmp"),
    SKIN(2, u"icon_radio.bmp"),
    SKIN(3, u"icon_tune.bmp"),
    SKIN(4, u"..\\PUBLIC\\btn_exit_n.bmp"),
    SKIN(5, u"..\\PUBLIC\\btn_exit_s.bmp"),
    SKIN(6, u"..\\PUBLIC\\btn_menu_n.bmp"),
    SKIN(7, u"..\\PUBLIC\\btn_menu_s.bmp"),
    SKIN(8, u"btn_tune_n.bmp"),
    SKIN(9, u"btn_tune_s.bmp"),
    SKIN(10, u"btn_band_n.bmp"),
    SKIN(11, u"btn_band_s.bmp"),
    SKIN(12, u"btn_asv_n.bmp"),
    SKIN(13, u"btn_asv_s.bmp"),
    SKIN(14, u"btn_scan_n.bmp"),
    SKIN(15, u"btn_scan_s.bmp"),
    SKIN(16, u"btn_seek_next_n.bmp"),
    SKIN(17, u"btn_seek_next_s.bmp"),
    SKIN(18, u"btn_seek_pre_n.bmp"),
    SKIN(19, u"btn_seek_pre_s.bmp"),
    SKIN(20, u"btn_step_next_n.bmp"),
    SKIN(21, u"btn_step_next_s.bmp"),
    SKIN(22, u"btn_step_pre_n.bmp"),
    SKIN(23, u"btn_step_pre_s.bmp"),
    SKIN(24, u"..\\PUBLIC\\btn_pip_on_n.bmp"),
    SKIN(25, u"..\\PUBLIC\\btn_pip_on_s.bmp"),
    SKIN(26, u"..\\PUBLIC\\btn_pip_off_n.bmp"),
    SKIN(27, u"..\\PUBLIC\\btn_pip_off_s.bmp"),
    SKIN(28, u"btn_preset_n.bmp"),
    SKIN(29, u"btn_preset_s.bmp"),
    SKIN(30, u"\\RDS\\btn_rds_n.bmp"),
    SKIN(31, u"\\RDS\\btn_rds_s.bmp"),
    SKIN(32, u"\\RDS\\btn_pty_n.bmp"),
    SKIN(33, u"\\RDS\\btn_pty_s.bmp"),
    SKIN(34, u"bg_radio_marking_fm.bmp"),
    SKIN(35, u"bg_radio_marking_am.bmp"),
    SKIN(36, u"bg_radio_marking_oirt.bmp"),
    SKIN(37, u"bg_radio_marking_lw.bmp"),
    SKIN(38, u"radio_marking.bmp"),
    SKIN(39, u"bg_radio_marking_fm_cover.bmp"),
    SKIN(40, u"bg_radio_marking_am_cover.bmp"),
    SKIN(41, u"bg_radio_marking_oirt_cover.bmp"),
    SKIN(42, u"bg_radio_marking_lw_cover.bmp"),
    SKIN(43, u"..\\PUBLIC\\num\\btn_num_0_n.bmp"),
    SKIN(44, u"..\\PUBLIC\\num\\btn_num_0_s.bmp"),
    SKIN(45, u"..\\PUBLIC\\num\\btn_num_1_n.bmp"),
    SKIN(46, u"..\\PUBLIC\\num\\btn_num_1_s.bmp"),
    SKIN(47, u"..\\PUBLIC\\num\\btn_num_2_n.bmp"),
    SKIN(48, u"..\\PUBLIC\\num\\btn_num_2_s.bmp"),
    SKIN(49, u"..\\PUBLIC\\num\\btn_num_3_n.bmp"),
    SKIN(50, u"..\\PUBLIC\\num\\btn_num_3_s.bmp"),
    SKIN(51, u"..\\PUBLIC\\num\\btn_num_4_n.bmp"),
    SKIN(52, u"..\\PUBLIC\\num\\btn_num_4_s.bmp"),
    SKIN(53, u"..\\PUBLIC\\num\\btn_num_5_n.bmp"),
    SKIN(54, u"..\\PUBLIC\\num\\btn_num_5_s.bmp"),
    SKIN(55, u"..\\PUBLIC\\num\\btn_num_6_n.bmp"),
    SKIN(56, u"..\\PUBLIC\\num\\btn_num_6_s.bmp"),
    SKIN(57, u"..\\PUBLIC\\num\\btn_num_7_n.bmp"),
    SKIN(58, u"..\\PUBLIC\\num\\btn_num_7_s.bmp"),
    SKIN(59, u"..\\PUBLIC\\num\\btn_num_8_n.bmp"),
    SKIN(60, u"..\\PUBLIC\\num\\btn_num_8_s.bmp"),
    SKIN(61, u"..\\PUBLIC\\num\\btn_num_9_n.bmp"),
    SKIN(62, u"..\\PUBLIC\\num\\btn_num_9_s.bmp"),
    SKIN(63, u"..\\PUBLIC\\num\\btn_num_enter_n.bmp"),
    SKIN(64, u"..\\PUBLIC\\num\\btn_num_enter_s.bmp"),
    SKIN(65, u"..\\PUBLIC\\num\\btn_num_del_n.bmp"),
    SKIN(66, u"..\\PUBLIC\\num\\btn_num_del_s.bmp"),
    SKIN(67, u"..\\PUBLIC\\num\\btn_num_bs_n.bmp"),
    SKIN(68, u"..\\PUBLIC\\num\\btn_num_bs_s.bmp"),
    SKIN(69, u"..\\PUBLIC\\num\\btn_num_prev_n.bmp"),
    SKIN(70, u"..\\PUBLIC\\num\\btn_num_prev_s.bmp"),
    SKIN(71, u"..\\PUBLIC\\num\\btn_num_next_n.bmp"),
    SKIN(72, u"..\\PUBLIC\\num\\btn_num_next_s.bmp"),
    SKIN(73, u"..\\PUBLIC\\btn_turn_n.bmp"),
    SKIN(74, u"..\\PUBLIC\\btn_turn_s.bmp"),
    SKIN(75, u"..\\PUBLIC\\num\\btn_num_window.bmp"),
    SKIN(76, u"..\\PUBLIC\\bg_app1.bmp"),
    SKIN(77, u"\\RDS\\bg_rds_setup.bmp"),
    SKIN(78, u"\\RDS\\btn_rds_checkbox_on.bmp"),
    SKIN(79, u"\\RDS\\btn_rds_checkbox_off.bmp"),
    SKIN(80, u"..\\Setup\\btn_minus_n.bmp"),
    SKIN(81, u"..\\Setup\\btn_minus_s.bmp"),
    SKIN(82, u"..\\Setup\\btn_plus_n.bmp"),
    SKIN(83, u"..\\Setup\\btn_plus_s.bmp"),
    SKIN(84, u"..\\Setup\\bg_textbar_m.bmp"),
    SKIN(85, u"\\RDS\\bg_pty_list.bmp"),
    SKIN(86, u"\\RDS\\bg_pty_list_sel.bmp"),
    SKIN(87, u"..\\PUBLIC\\list\\btn_scr_up_n.bmp"),
    SKIN(88, u"..\\PUBLIC\\list\\btn_scr_up_s.bmp"),
    SKIN(89, u"..\\PUBLIC\\list\\btn_scr_down_n.bmp"),
    SKIN(90, u"..\\PUBLIC\\list\\btn_scr_down_s.bmp"),
    {-1, 0, 0, u"", nullptr},
};
#undef SKIN

// DrawText honours DT_VCENTER only together with DT_SINGLELINE, so the three formats carry both.
constexpr UINT kCentred = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
constexpr UINT kLeft = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
constexpr UINT kRight = DT_RIGHT | DT_VCENTER | DT_SINGLELINE;
// Texts from a broadcast (station names, radio text, programme-type names) are drawn as
// sent: an "&" in "R&B" is a character, not a mnemonic prefix.
constexpr UINT kCentredAsSent = kCentred | DT_NOPREFIX;

// The programme-type name is drawn 29 high, not 36, so the 8-character names ("Document",
// "Language") fit its 110 pixels; the status text beside it needs all of its width.
constexpr int kPtyHeight = 29;
// The list title is widened from 152 so a bold "PTY SEARCH" fits; the top bar is free up
// to the back button.
constexpr int kListTitleCX = 200;

// Makes the touch area differ from the drawn one. The exit button, for example, is drawn from 717
// to 788 but takes touches only up to 778.
void SetHit(T_BROWSER_BUTTON& b, int x, int y, int cx, int cy) {
    b.nHitX = x;
    b.nHitY = y;
    b.nHitCX = cx;
    b.nHitCY = cy;
}

// Fills the second image set of a button, which has one image per state: n for states 0 and 2, p
// for state 1. Passing the same image twice, as the presets do, makes the button look alike
// whether touched or not.
void SetSubState1(T_BROWSER_BUTTON& b, int n, int p) {
    b.nImage[0][1] = n;
    b.nImage[1][1] = p;
    b.nImage[2][1] = n;
}

// The button must be set up first, because the caption area is taken from its size, relative to
// its top left corner. Text beyond SKINKIT_CAPTION_CHARS is cut, and the terminator goes behind
// the last copied character, so szText needs room for one more. text must not be null.
void SetCaption(T_BROWSER_CAPTION& c, const T_BROWSER_BUTTON& b, const WCHAR* text, int height,
                COLORREF normal, COLORREF pressed) {
    c.bUse = 1;
    std::u16string_view s = text;
    const size_t n = std::min<size_t>(s.size(), SKINKIT_CAPTION_CHARS);
    std::copy_n(s.data(), n, c.szText);
    c.szText[n] = 0;
    c.crText[0] = normal;
    c.crText[1] = pressed;
    c.crText[2] = normal;
    for (int st = 0; st < SKINKIT_BUTTON_STATES; ++st) c.nHeight[st] = height;
    c.nLeft = 0;
    c.nTop = 0;
    c.nRight = b.nCX;
    c.nBottom = b.nCY;
    c.uFormat = kCentred;
}

void SetCaptionRect(T_BROWSER_CAPTION& c, int left, int top, int right, int bottom) {
    c.nLeft = left;
    c.nTop = top;
    c.nRight = right;
    c.nBottom = bottom;
}

// Leaves bUse, bBold and the fill fields alone. ApplyPositions() can therefore call it again on a
// live text without changing whether it shows.
void SetTextItem(T_BROWSER_TEXT& t, int x, int y, int cx, int cy, COLORREF colour, int height,
                 UINT format) {
    t.nX = x;
    t.nY = y;
    t.nCX = cx;
    t.nCY = cy;
    t.crText = colour;
    t.nHeight = height;
    t.uFormat = format;
}

void MoveText(T_BROWSER_TEXT& t, int x, int y) {
    t.nX = x;
    t.nY = y;
}

// Shifts the touch area by the same distance as the image, so an area narrower than the button
// keeps its offset and size. The distance is taken from the old nX and nY, so these are
// overwritten last. Moving the seek-up button from 680 to 302 adds -378 to nHitX; a second move to
// 302 adds 0.
void MoveButton(T_BROWSER_BUTTON& b, int x, int y) {
    b.nHitX += x - b.nX;
    b.nHitY += y - b.nY;
    b.nX = x;
    b.nY = y;
}

}  // namespace

// Picks one text height for all states so that a translated word fits its button. The room is the
// caption's width less a margin on both sides, so the caption rectangle must be final before the
// call. A null text is measured as an empty one.
void FitLanguageCaption(T_BROWSER_CAPTION& c, const WCHAR* text) {
    const int room = (c.nRight > 0 ? c.nRight : 0) - c.nLeft - 2 * kLanguageCaptionMargin;
    const int height = CBrowserWnd::FitTextHeight(SKINKIT_DEFAULT_FACE, text ? text : u"",
                                                  kLanguageCaptionHeight, c.bBold[0], room);
    for (int st = 0; st < SKINKIT_BUTTON_STATES; ++st) c.nHeight[st] = height;
}

// Hands out the one shared table, not a copy, so a change made through the pointer is seen by
// every user of it.
T_SKIN_IMAGE* RadioSkinTable() {
    return g_RadioSkin;
}

// Expects a zeroed info: only some fields are written, and bUse, for example, is set for just
// three of the texts. The positions are those of the full layout. ApplyPositions() and
// ApplyVisibility() later adjust them in the window's own m_info.
void FillRadioScreenInfo(T_BROWSER_INFO& info, CSkinDrawBase* pSkinDraw,
                         const T_RADIO_SCREEN_SETUP& setup, int lang) {
    const bool c4 = setup.dwCustomer == CUSTOMER_4;
    const COLORREF pressed = setup.crCaptionPressed;
    info.pSkinDraw = pSkinDraw;
    info.nBgImage = c4 ? RIMG_BG_APP2 : RIMG_BG_APP1;
    info.uMsgButtonDown = UM_RADIO_SCREEN_BUTTON_DOWN;
    info.uMsgButtonUp = UM_RADIO_SCREEN_BUTTON_UP;
    info.uMsgListSelect = UM_RADIO_SCREEN_LIST_SELECT;
    info.uMsgBgUp = UM_RADIO_SCREEN_BG_UP;
    info.pfnPaintBefore = &Gui_Radio_Screen::PaintBefore;

    T_BROWSER_BUTTON* b = info.button;
    T_BROWSER_CAPTION* c = info.caption;
    SetRadioButton(b[RSB_EXIT], RSB_EXIT, 717, 11, 71, 51, RIMG_EXIT_N, RIMG_EXIT_N + 1);
    SetHit(b[RSB_EXIT], 717, 11, 61, 51);
    SetRadioButton(b[RSB_MENU], RSB_MENU, 631, 11, 71, 51, RIMG_MENU_N, RIMG_MENU_N + 1);
    SetRadioButton(b[RSB_NUMPAD], RSB_NUMPAD, 520, 8, 78, 57, RIMG_TUNE_N, RIMG_TUNE_N + 1);
    SetSubState1(b[RSB_NUMPAD], RIMG_TUNE_N + 1, RIMG_TUNE_N);  // defined, never selected
    SetRadioButton(b[RSB_BSM], RSB_BSM, 0, 298, 107, 84, RIMG_ASV_N, RIMG_ASV_N + 1);
    SetCaption(c[RSB_BSM], b[RSB_BSM], RadioText(RTX_BSM, lang), kLanguageCaptionHeight,
               RADIO_CAPTION, pressed);
    SetRadioButton(b[RSB_BAND], RSB_BAND, 12, 11, 102, 53, RIMG_BAND_N, RIMG_BAND_N + 1);
    // Blank until ShowBand() writes the band's name.
    SetCaption(c[RSB_BAND], b[RSB_BAND], u"   ", 30, RADIO_CAPTION, pressed);
    SetRadioButton(b[RSB_SEEK_UP], RSB_SEEK_UP, 680, 137, 101, 101, RIMG_SEEK_NEXT_N,
                   RIMG_SEEK_NEXT_N + 1);
    SetHit(b[RSB_SEEK_UP], 680, 137, 91, 101);
    SetRadioButton(b[RSB_SEEK_DOWN], RSB_SEEK_DOWN, 20, 137, 101, 101, RIMG_SEEK_PRE_N,
                   RIMG_SEEK_PRE_N + 1);
    SetRadioButton(b[RSB_STEP_UP], RSB_STEP_UP, 579, 137, 101, 101, RIMG_STEP_NEXT_N,
                   RIMG_STEP_NEXT_N + 1);
    // Touch covers 599 to 660 of the drawn 579 to 680, which leaves a 20 pixel gap before the seek
    // button that starts at 680.
    SetHit(b[RSB_STEP_UP], 599, 137, 61, 101);
    SetRadioButton(b[RSB_STEP_DOWN], RSB_STEP_DOWN, 121, 137, 101, 101, RIMG_STEP_PRE_N,
                   RIMG_STEP_PRE_N + 1);
    SetHit(b[RSB_STEP_DOWN], 141, 137, 61, 101);
    SetRadioButton(b[RSB_SCAN], RSB_SCAN, 693, 298, 107, 84, RIMG_SCAN_N, RIMG_SCAN_N + 1);
    SetHit(b[RSB_SCAN], 693, 298, 87, 84);
    SetCaption(c[RSB_SCAN], b[RSB_SCAN], RadioText(RTX_SCAN, lang), kLanguageCaptionHeight,
               RADIO_CAPTION, pressed);
    // These narrower areas must be set before the fitting below, which measures them: the BSM
    // caption has 101 pixels here instead of 107, before margins.
    if (c4) {
        SetCaptionRect(c[RSB_BSM], 6, 0, 107, 20);
        SetCaptionRect(c[RSB_BAND], 35, 0, 102, 53);
        SetCaptionRect(c[RSB_SCAN], 0, 0, 99, 20);
    }
    FitLanguageCaption(c[RSB_BSM], RadioText(RTX_BSM, lang));
    FitLanguageCaption(c[RSB_SCAN], RadioText(RTX_SCAN, lang));
    // Place 439 is for a screen without RDS buttons. The RDS setup button covers 432 to 510, so
    // ApplyPositions() moves this one to 263 when those buttons are wanted.
    SetRadioButton(b[RSB_PIP], RSB_PIP, 439, 11, 71, 51, RIMG_PIP_ON_N, RIMG_PIP_ON_N + 1);
    SetSubState1(b[RSB_PIP], RIMG_PIP_OFF_N, RIMG_PIP_OFF_N + 1);
    for (int i = 0; i < static_cast<int>(PRESET_COUNT); ++i) {
        const int k = RSB_PRESET_1 + i;
        SetRadioButton(b[k], k, 1 + 133 * i, 382, 133, 59, RIMG_PRESET_N, RIMG_PRESET_S);
        // The second image set uses the pressed picture throughout, so a preset in that set keeps
        // the pressed look without being touched.
        SetSubState1(b[k], RIMG_PRESET_S, RIMG_PRESET_S);
        SetCaption(c[k], b[k], u" ", 30, RADIO_PRESET_CAPTION, pressed);
        c[k].uFormat = kCentredAsSent;  // a preset shows its station's name
    }
    // The sixth preset is drawn from 666 to 799 but takes touches only up to 779, much as the scan
    // button's touch area ends at 780.
    b[RSB_PRESET_1 + 5].nHitCX = 113;
    SetRadioButton(b[RSB_RDS_SETUP], RSB_RDS_SETUP, 432, 8, 78, 57, RIMG_RDS_N, RIMG_RDS_N + 1);
    SetRadioButton(b[RSB_PTY_LIST], RSB_PTY_LIST, 344, 8, 78, 57, RIMG_PTY_N, RIMG_PTY_N + 1);
    SetCaption(c[RSB_PTY_LIST], b[RSB_PTY_LIST], RadioText(RTX_PTY, lang), 24, RADIO_CAPTION,
               pressed);
    // Has the same place as the exit button. ApplyVisibility() shows this one in list mode and the
    // exit button otherwise, so they never appear together.
    SetRadioButton(b[RSB_LIST_BACK], RSB_LIST_BACK, 717, 11, 71, 51, RIMG_TURN_N, RIMG_TURN_N + 1);
    SetRadioButton(b[RSB_LIST_NEXT], RSB_LIST_NEXT, 23, 341, 70, 47, RIMG_SCR_DOWN_N,
                   RIMG_SCR_DOWN_N + 1);
    SetRadioButton(b[RSB_LIST_PREV], RSB_LIST_PREV, 23, 130, 70, 47, RIMG_SCR_UP_N,
                   RIMG_SCR_UP_N + 1);
    // The two list seek buttons leave 471 to 680 free between them, and RST_NOT_FOUND fills 475 to
    // 675 of it.
    SetRadioButton(b[RSB_PTY_SEEK_DOWN], RSB_PTY_SEEK_DOWN, 370, 300, 101, 101, RIMG_SEEK_PRE_N,
                   RIMG_SEEK_PRE_N + 1);
    SetRadioButton(b[RSB_PTY_SEEK_UP], RSB_PTY_SEEK_UP, 680, 300, 101, 101, RIMG_SEEK_NEXT_N,
                   RIMG_SEEK_NEXT_N + 1);

    // A COLORREF keeps red in its lowest byte, so 0x00FFFF is yellow and 0x0000FF is red.
    T_BROWSER_TEXT* t = info.text;
    SetTextItem(t[RST_TEST_1], 10, 80, 300, 20, 0xFFFFFF, 20, kLeft);
    SetTextItem(t[RST_TEST_2], 10, 100, 300, 20, 0x00FFFF, 20, kLeft);
    SetTextItem(t[RST_FREQ], 306, 152, 200, 70, RADIO_CAPTION, 70, kCentred);
    SetTextItem(t[RST_AF_FREQ], 500, 192, 80, 25, RADIO_CAPTION, 24, kLeft);
    SetTextItem(t[RST_STATUS], 530, 80, 230, 40, c4 ? 0x00D7BE : 0x008080, 36, kRight);
    SetTextItem(t[RST_PS], 220, 152, 280, 70, RADIO_CAPTION, 60, kCentredAsSent);
    // Radio text may wrap, so it has no DT_SINGLELINE and starts at the top of its box instead of
    // being centred.
    SetTextItem(t[RST_RT], 120, 240, 560, 55, RADIO_CAPTION, 27, DT_WORDBREAK | DT_NOPREFIX);
    t[RST_RT].bNoEllipsis = 1;
    SetTextItem(t[RST_EON], 323, 80, 45, 40, RADIO_CAPTION, 26, kCentred);
    SetTextItem(t[RST_TP_TA], 368, 80, 45, 40, RADIO_CAPTION, 26, kCentred);
    t[RST_TP_TA].bBold = 1;
    t[RST_TP_TA].bFill = 1;
    t[RST_TP_TA].crFill = 0x323232;
    SetTextItem(t[RST_PTY], 415, 80, 110, 40, RADIO_CAPTION, kPtyHeight, kCentredAsSent);
    // Lies exactly over RST_TP_TA, with a fill of its own. Each has its own flag, so whoever moves
    // one must move the other, here and in ApplyPositions().
    SetTextItem(t[RST_NO_TP], 368, 80, 45, 40, 0x0000FF, 17, kCentred);
    t[RST_NO_TP].bBold = 1;
    t[RST_NO_TP].bFill = 1;
    t[RST_NO_TP].crFill = 0x008080;
    SetTextItem(t[RST_NOT_FOUND], 475, 300, 200, 101, RADIO_CAPTION, 30, kCentred);
    SetTextItem(t[RST_PTY_SEARCH], 20, 0, kListTitleCX, 72, RADIO_CAPTION, 30, kLeft);
    t[RST_PTY_SEARCH].bBold = 1;
    SetTextItem(t[RST_PAGE], 31, 246, 43, 23, RADIO_CAPTION, 24, kCentred);
    // Shown at creation: the frequency, the status and "EON"; the modes decide the rest.
    t[RST_FREQ].bUse = 1;
    t[RST_STATUS].bUse = 1;
    t[RST_EON].bUse = 1;

    // The sizes depend on each other: 5 rows of 70 make the height of 350, and the row and text
    // widths equal the list's 238. The list starts hidden, and ApplyVisibility() shows it in list
    // mode.
    T_BROWSER_LIST& l = info.list;
    l.bUse = 1;
    l.bInitShow = 0;
    l.nBgImage = RIMG_PTY_LIST;
    l.nX = 106;
    l.nY = 82;
    l.nCX = 238;
    l.nCY = 350;
    l.nRowsPerPage = 5;
    l.nRowCX = 238;
    l.nRowPitch = 70;
    l.nTextLeft = 0;
    l.nTextTop = 0;
    l.nTextBottom = 70;
    l.nTextRight = 238;
    l.uFormat = 0x805;  // centred, vertically centred, no prefix
    l.bTransparent = 1;
    l.crTransparent = RADIO_COLOR_KEY;
    for (auto& s : l.style) {
        s.nImage = -1;
        s.crText = 0xFFFFFF;
        s.nHeight = 27;
    }
}

// ---- Visibility and positions ------------------------------------------------------------

bool Gui_Radio_Screen::RdsButtonsWanted() const {
    // Goes by the band on display, which ShowBand() stores, and not by the band in m_FreqMem. A
    // new band therefore changes the buttons only after ShowBand().
    return m_Setup.bRdsOn && IsFmBand(m_dwBandOnDisplay);
}

// Asks the tuner library afresh on each call and answers false when the configuration cannot be
// read. ApplyVisibility() does not call it but uses the stored m_bRtOn.
bool Gui_Radio_Screen::RtSwitchOn() const {
    T_RDS_FUNC_CONFIG cfg{};
    return Tunerlink_Datacast_GetConfig(&cfg) && cfg.bRtOn;
}

// Which elements show follows the mode, the layout, the band and the RDS state, so no
// mode or layout change can leave a button of another layout or band on the screen.
void Gui_Radio_Screen::ApplyVisibility() {
    // Only the bUse flags and the list change here. The callers set their state flags first and
    // put the call between the two SetRedraw() calls.
    T_BROWSER_INFO& in = m_Wnd.m_info;
    const bool normal = !m_bListMode;
    const bool full = !m_bHalfLayout;
    auto button = [&](int i, bool on) { in.button[i].bUse = on ? 1 : 0; };
    auto text = [&](int i, bool on) { in.text[i].bUse = on ? 1 : 0; };
    for (int i : {RSB_EXIT, RSB_MENU, RSB_BAND, RSB_SEEK_UP, RSB_SEEK_DOWN}) button(i, normal);
    for (int i = 0; i < static_cast<int>(PRESET_COUNT); ++i) button(RSB_PRESET_1 + i, normal);
    // These have no place in the half layout, so they need both the normal mode and the full
    // layout.
    for (int i : {RSB_NUMPAD, RSB_BSM, RSB_STEP_UP, RSB_STEP_DOWN, RSB_SCAN})
        button(i, normal && full);
    // The value is read on every pass, with 0 as the default, so the button stays hidden unless
    // the system reports the function as available.
    button(RSB_PIP, normal && ReadSharedDwordOr(REG_KEY_SYSTEMINFO, REG_PIP_AVAILABLE, 0) != 0);
    button(RSB_RDS_SETUP, normal && full && RdsButtonsWanted());
    button(RSB_PTY_LIST, normal && full && RdsButtonsWanted());
    for (int i : {RSB_LIST_BACK, RSB_LIST_NEXT, RSB_LIST_PREV}) button(i, m_bListMode);
    // Searching needs a programme type, so the seek buttons wait until a row has been chosen.
    button(RSB_PTY_SEEK_DOWN, m_bListMode && m_bRowChosen);
    button(RSB_PTY_SEEK_UP, m_bListMode && m_bRowChosen);

    text(RST_TEST_1, m_bTestTexts);
    text(RST_TEST_2, m_bTestTexts);
    // One flag drives all three: either the large frequency shows, or the station name with the
    // small frequency beside it.
    text(RST_FREQ, !m_bNameShown);
    text(RST_AF_FREQ, m_bNameShown);
    text(RST_PS, m_bNameShown);
    // Needs everything at once: normal mode, full layout, RDS enabled, an FM band and the radio
    // text switch. ShowRadioText() stores the text regardless, so it is there when the item
    // appears.
    text(RST_RT, normal && full && RdsButtonsWanted() && m_bRtOn);
    text(RST_EON, normal && full);
    // The next three follow their own flags alone, so they can also show in list mode and in the
    // half layout.
    text(RST_TP_TA, m_bTpTaShown);
    text(RST_PTY, m_bPtyShown);
    text(RST_NO_TP, m_bTpLost);
    text(RST_NOT_FOUND, m_bListMode && m_bNotFound);
    text(RST_PTY_SEARCH, m_bListMode);
    text(RST_PAGE, m_bListMode);
    m_Wnd.List_Show(m_bListMode);
}

// Sets each position from the current mode instead of adjusting the last one, so it can run any
// number of times. It does not touch visibility.
void Gui_Radio_Screen::ApplyPositions() {
    T_BROWSER_INFO& in = m_Wnd.m_info;
    T_BROWSER_TEXT* t = in.text;
    T_BROWSER_BUTTON* b = in.button;
    const bool half = m_bHalfLayout;
    if (half) {
        MoveText(t[RST_FREQ], 102, 152);
        MoveText(t[RST_AF_FREQ], 500, 192);
        // The name needs a new size as well as a new place: 200 wide with height 45 here, against
        // 280 and 60 in the full layout. Hence SetTextItem and not MoveText.
        SetTextItem(t[RST_PS], 102, 152, 200, 70, RADIO_CAPTION, 45, kCentredAsSent);
    } else {
        MoveText(t[RST_FREQ], 306, 152);
        MoveText(t[RST_AF_FREQ], 500, 192);
        SetTextItem(t[RST_PS], 220, 152, 280, 70, RADIO_CAPTION, 60, kCentredAsSent);
    }
    // Must follow the block above, whose positions it overrides. The list ends at 344, so the
    // readouts move to its right. The small frequency at 700 starts where a 280 wide name at 420
    // ends.
    if (m_bListMode) {
        MoveText(t[RST_FREQ], 476, 152);
        MoveText(t[RST_AF_FREQ], 700, 192);
        MoveText(t[RST_PS], 420, 152);
    }
    MoveText(t[RST_STATUS], half ? 165 : 530, 80);
    MoveText(t[RST_PTY], half ? 50 : 415, 80);
    MoveText(t[RST_TP_TA], half ? 3 : 368, 80);
    MoveText(t[RST_NO_TP], half ? 3 : 368, 80);
    MoveButton(b[RSB_SEEK_DOWN], half ? 0 : 20, 137);
    MoveButton(b[RSB_SEEK_UP], half ? 302 : 680, 137);
    for (int i = 0; i < static_cast<int>(PRESET_COUNT); ++i) {
        if (half) {
            // Two rows of three: i = 2 lands at 267, 323 and i = 4 at 134, 382. The full layout
            // has a single row at 382.
            MoveButton(b[RSB_PRESET_1 + i], 1 + 133 * (i % 3), i < 3 ? 323 : 382);
        } else {
            MoveButton(b[RSB_PRESET_1 + i], 1 + 133 * i, 382);
        }
    }
    // At 263 the button ends at 334, just before the programme-type button at 344.
    MoveButton(b[RSB_PIP], half ? 319 : (RdsButtonsWanted() ? 263 : 439), 11);
}

// Runs both passes inside one redraw bracket, so positions and visibility change together on the
// screen. The mode, band and layout flags must be up to date before the call.
void Gui_Radio_Screen::Layout() {
    m_Wnd.SetRedraw(TRUE);
    ApplyPositions();
    ApplyVisibility();
    m_Wnd.SetRedraw(FALSE, BROWSER_REDRAW_INVALIDATE);
}

// A null rectangle means the whole window. The check matters because InvalidateRect with a null
// handle would repaint every window on the desktop. FALSE leaves the background unerased.
void Gui_Radio_Screen::Invalidate(const RECT* pRect) {
    if (HWND h = m_Wnd.GetSafeHwnd()) InvalidateRect(h, pRect, FALSE);
}
