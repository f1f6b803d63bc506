// What the radio's main screen shows: band, frequency, station data, presets and status.
#include "Gui_Radio_Screen.h"

#include <utility>

#include "FreqMem.h"
#include "FreqText.h"
#include "RadioTexts.h"
#include "Topstrip.h"
#include "ce/codepage.h"
#include "ce/winuser.h"
#include "system/UnitProtocol.h"
#include "system/UnitReports.h"

// ---- Display operations -------------------------------------------------------------------

void Gui_Radio_Screen::ShowBand(DWORD dwBand) {
    m_dwBandOnDisplay = dwBand;
    m_Wnd.SetCaption(RSB_BAND, RadioBandName(dwBand, m_Setup.dwCustomer));
    // RdsButtonsWanted() reads m_dwBandOnDisplay, so the band is stored first and the layout then
    // adds or removes the RDS buttons. The half and quarter modes skip this step.
    if (m_dwPipMode != PIP_MODE_HALF && m_dwPipMode != PIP_MODE_QUARTER && m_Setup.bRdsOn) Layout();
}

// Zero is ignored, so the last frequency stays. If a station name is showing, this also swaps the
// display back to the large frequency. That swap forces the final repaint even when the number is
// the same, as the name covered it.
void Gui_Radio_Screen::ShowFreq(DWORD dwFreq, BOOL bPopup) {
    if (dwFreq == 0) return;
    const CString s = FreqMainText(m_FreqMem.GetBand(), m_FreqMem.GetCurStep(), dwFreq);
    bool changed = m_dwFreqOnDisplay != dwFreq;
    m_dwFreqOnDisplay = dwFreq;
    m_Wnd.SetText(RST_FREQ, s);
    DrawScale(nullptr, dwFreq);
    if (bPopup && m_hPopup) SendPopupText(m_hPopup, APP_ID_RADIO, s);
    if (m_bNameShown) {
        m_Wnd.SetRedraw(TRUE);
        m_Wnd.SetText(RST_AF_FREQ, u" ");
        m_Wnd.SetText(RST_PS, u" ");
        m_bNameShown = FALSE;
        ApplyVisibility();
        // Passing 0 here goes with an Invalidate() further down. The methods that pass
        // BROWSER_REDRAW_INVALIDATE make no such call of their own.
        m_Wnd.SetRedraw(FALSE, 0);
        changed = true;
    }
    if (changed) Invalidate();
}

// Does nothing outside FM. It also writes m_dwFreqOnDisplay, so the next ShowFreq compares against
// this value.
void Gui_Radio_Screen::ShowAfFreq(DWORD dwFreq) {
    if (dwFreq == 0 || !IsFmBand(m_FreqMem.GetBand())) return;
    m_Wnd.SetText(RST_AF_FREQ, FreqAfText(m_FreqMem.GetCurStep(), dwFreq));
    m_dwFreqOnDisplay = dwFreq;
    DrawScale(nullptr, dwFreq);
}

// Puts the name in place of the large frequency and moves the tuned frequency to the small text
// beside it. m_bNameShown must be set before ApplyVisibility(), which picks between the two by
// that flag. ShowFreq undoes the swap.
void Gui_Radio_Screen::ShowStationName(const WCHAR* pszPs) {
    m_Wnd.SetRedraw(TRUE);
    m_Wnd.SetText(RST_FREQ, u" ");
    m_Wnd.SetText(RST_PS, pszPs ? pszPs : u"");
    ShowAfFreq(m_FreqMem.GetFreq());
    m_bNameShown = TRUE;
    ApplyVisibility();
    m_Wnd.SetRedraw(FALSE, BROWSER_REDRAW_INVALIDATE);
}

void Gui_Radio_Screen::ShowRadioText(const WCHAR* pszRt) {
    m_Wnd.SetText(RST_RT, pszRt ? pszRt : u"");
    if (!m_bListMode) {
        // The area of RST_RT: 120 + 560 = 680 and 240 + 55 = 295. In list mode the text is stored
        // but not repainted.
        RECT r{120, 240, 680, 295};
        Invalidate(&r);
    }
}

void Gui_Radio_Screen::ShowRdsFlags(BOOL bEonTa, BOOL bTaShown, BOOL bTpShown, BYTE byPty,
                                    const WCHAR* pszPtyName) {
    m_Wnd.SetRedraw(TRUE);
    m_Wnd.SetText(RST_EON, bEonTa ? RadioText(RTX_EON, 0) : u"");
    m_bTpTaShown = bTaShown || bTpShown;
    if (m_bTpTaShown) m_Wnd.SetText(RST_TP_TA, bTaShown ? u"TA" : u"TP");
    // Types 1 to 31 are shown; 0, which means no programme type in RDS, and values above 31 hide
    // the text.
    m_bPtyShown = byPty >= 1 && byPty <= 31;
    if (m_bPtyShown) m_Wnd.SetText(RST_PTY, pszPtyName ? pszPtyName : u"");
    ApplyVisibility();
    m_Wnd.SetRedraw(FALSE, BROWSER_REDRAW_INVALIDATE);
}

void Gui_Radio_Screen::ShowTpLost(BOOL bOn) {
    m_bTpLost = bOn ? TRUE : FALSE;
    m_Wnd.SetRedraw(TRUE);
    ApplyVisibility();
    m_Wnd.SetRedraw(FALSE, 0);
    if (m_dwPipMode == PIP_MODE_FULL || m_dwPipMode == PIP_MODE_NAVI) {
        // The rectangle of RST_NO_TP, 45 by 40, at the place ApplyPositions() gives it: x 368 in
        // the full layout, x 3 in the half one. Moving the text means changing these numbers too.
        RECT r{368, 80, 413, 120};
        Invalidate(&r);
    } else if (m_dwPipMode == PIP_MODE_HALF) {
        RECT r{3, 80, 48, 120};
        Invalidate(&r);
    } else {
        Invalidate();
    }
}

void Gui_Radio_Screen::ShowNotFound(BOOL bOn) {
    if (!m_bListMode) return;
    m_bNotFound = bOn ? TRUE : FALSE;
    m_Wnd.SetRedraw(TRUE);
    ApplyVisibility();
    m_Wnd.SetRedraw(FALSE, 0);
    RECT r{475, 300, 675, 401};
    Invalidate(&r);
}

// The callback runs before the texts and flags are cleared. This method leaves m_bNameShown alone,
// so a station name on display is not swapped out here.
void Gui_Radio_Screen::ClearRds() {
    if (m_rdsClear) m_rdsClear();
    m_Wnd.SetRedraw(TRUE);
    m_Wnd.SetText(RST_RT, u" ");
    m_bTpLost = FALSE;
    m_bTpTaShown = FALSE;
    m_bPtyShown = FALSE;
    m_Wnd.SetText(RST_EON, u"");
    ApplyVisibility();
    m_Wnd.SetRedraw(FALSE, BROWSER_REDRAW_INVALIDATE);
}

// n counts from 1, and 0 means no preset: n = 3 selects RSB_PRESET_1 + 2. The old button gets its
// normal colour and state back before the new one is marked, so one preset at most is marked here.
void Gui_Radio_Screen::HighlightPreset(DWORD n) {
    if (n == m_dwHighlighted || n > PRESET_COUNT) return;
    if (m_dwHighlighted != 0) {
        const int old = RSB_PRESET_1 + static_cast<int>(m_dwHighlighted) - 1;
        m_Wnd.SetCaptionColor(old, 0, RADIO_PRESET_CAPTION);
        m_Wnd.SetButtonState(old, 0);
    }
    m_dwHighlighted = n;
    if (n != 0) {
        const int k = RSB_PRESET_1 + static_cast<int>(n) - 1;
        m_Wnd.SetCaptionColor(k, 0, m_Setup.crCaptionPressed);
        m_Wnd.SetButtonState(k, 1);
    }
}

// i counts from 0, unlike the number in HighlightPreset. The frequency is the fallback caption; a
// stored station name replaces it only in FM, for a used preset, and when the conversion succeeds.
void Gui_Radio_Screen::ShowPresetCaption(DWORD i) {
    if (i >= PRESET_COUNT) return;
    const DWORD band = m_FreqMem.GetBand();
    const DWORD f = m_FreqMem.GetPreset(i);
    CString s = FreqPresetText(band, m_FreqMem.GetCurStep(), f);
    char name[9] = {};  // the library writes 8 bytes, not always terminated
    if (f != 0 && IsFmBand(band) && m_FreqMem.GetPresetStationName(i, name)) {
        // The length -1 below makes the conversion read up to a terminator, so one must be there.
        name[8] = '\0';
        WCHAR wide[9] = {};
        if (MultiByteToWideChar(CP_ACP, 0, name, -1, wide, 9) > 0) {
            wide[8] = 0;
            s = wide;
        }
    }
    m_Wnd.SetCaption(RSB_PRESET_1 + static_cast<int>(i), s);
}

void Gui_Radio_Screen::ShowPresetCaptions() {
    for (DWORD i = 0; i < PRESET_COUNT; ++i) ShowPresetCaption(i);
}

void Gui_Radio_Screen::BlankPresetCaptions() {
    for (DWORD i = 0; i < PRESET_COUNT; ++i) m_Wnd.SetCaption(RSB_PRESET_1 + int(i), u" ");
}

void Gui_Radio_Screen::ShowStereo(BOOL bStereo) {
    m_Wnd.SetText(RST_STATUS, bStereo ? RadioText(RTX_STEREO, RadioGuiLanguage()) : u" ");
}

// Shares RST_STATUS with ShowStereo, so whichever is called last wins.
void Gui_Radio_Screen::ShowStatusText(const WCHAR* pszText) {
    m_Wnd.SetText(RST_STATUS, pszText ? pszText : u" ");
}

void Gui_Radio_Screen::UpdateStatusBar() {
    StatusBar_UpdateALL(CBrowserWnd::GetBufferDC());
    RECT r{0, 449, 800, 480};
    Invalidate(&r);
}

void Gui_Radio_Screen::SetLanguageTexts() {
    const int lang = RadioGuiLanguage();
    m_Wnd.SetRedraw(TRUE);
    for (const auto& [button, text] :
         {std::pair{RSB_BSM, RTX_BSM}, std::pair{RSB_SCAN, RTX_SCAN}}) {
        // The height is fitted before the caption is set, so the new word is not drawn at the old
        // word's size.
        FitLanguageCaption(m_Wnd.m_info.caption[button], RadioText(text, lang));
        m_Wnd.SetCaption(button, RadioText(text, lang));
    }
    m_Wnd.SetText(RST_PTY_SEARCH, RadioText(RTX_PTY_SEARCH, lang));
    m_Wnd.SetText(RST_NOT_FOUND, RadioText(RTX_NOT_FOUND, lang));
    m_Wnd.SetRedraw(FALSE, BROWSER_REDRAW_INVALIDATE);
}

void Gui_Radio_Screen::ShowTestTexts(BOOL bShow) {
    m_bTestTexts = bShow ? TRUE : FALSE;
    m_Wnd.SetRedraw(TRUE);
    ApplyVisibility();
    m_Wnd.SetRedraw(FALSE, BROWSER_REDRAW_INVALIDATE);
}

void Gui_Radio_Screen::SetTestReadout(const WCHAR* pszLine1, const WCHAR* pszLine2) {
    m_Wnd.SetText(RST_TEST_1, pszLine1 ? pszLine1 : u"");
    m_Wnd.SetText(RST_TEST_2, pszLine2 ? pszLine2 : u"");
}

void Gui_Radio_Screen::UpdatePipButton() {
    // The button's place and its visibility both come out of a full layout, which reads the
    // availability value again.
    Layout();
}
