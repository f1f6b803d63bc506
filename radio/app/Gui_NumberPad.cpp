/*
 * Turns touches, steering-wheel keys and timer ticks into changes of one entry object, and copies
 * its text to the display after each change. The band limits are read afresh from the frequency
 * memory for each operation, so the entry follows a band change. Enter resolves the entry to a
 * frequency, passes it to the tune hook if it is a new one, and closes the pad. Held step buttons
 * repeat through timers on the main window, whose ticks must be passed to OnTimer. Create has to
 * run first, as it supplies the frequency memory and the window.
 */
#include "Gui_NumberPad.h"

#include <algorithm>
#include <string_view>

#include "FreqMem.h"
#include "Gui_Radio_Screen.h"
#include "RadioTexts.h"
#include "ScreenParts.h"
#include "SwcKeys.h"
#include "ce/debug.h"
#include "ce/handles.h"
#include "ce/process.h"
#include "ce/winuser.h"
#include "system/UnitProtocol.h"
#include "system/UnitReports.h"

Gui_NumberPad g_Gui_NumberPad;

namespace {

// Text longer than SKINKIT_CAPTION_CHARS is cut, and the terminator goes at index n, so szText
// needs room for one character more than that limit. The caption covers the whole button and is
// centred in it.
void SetCaption(T_BROWSER_CAPTION& c, const T_BROWSER_BUTTON& b, const WCHAR* text,
                COLORREF pressed) {
    c.bUse = 1;
    std::u16string_view s = text;
    const size_t n = std::min<size_t>(s.size(), SKINKIT_CAPTION_CHARS);
    std::copy_n(s.data(), n, c.szText);
    c.szText[n] = 0;
    c.crText[0] = RADIO_CAPTION;
    c.crText[1] = pressed;
    c.crText[2] = RADIO_CAPTION;
    for (int st = 0; st < SKINKIT_BUTTON_STATES; ++st) c.nHeight[st] = 27;
    c.nRight = b.nCX;
    c.nBottom = b.nCY;
    c.uFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
}

}  // namespace

void FillNumberPadInfo(T_BROWSER_INFO& info, CSkinDrawBase* pSkinDraw, COLORREF crPressed,
                       int lang) {
    info.pSkinDraw = pSkinDraw;
    info.nBgImage = RIMG_BG_PAD;
    info.uMsgButtonDown = UM_NUMPAD_BUTTON_DOWN;
    info.uMsgButtonUp = UM_NUMPAD_BUTTON_UP;
    info.image[0] = {1, RIMG_ICON_TUNE, 0, 0, 1, 0, 0};

    T_BROWSER_BUTTON* b = info.button;
    for (int d = 1; d <= 9; ++d) {
        // The digits fill a three-column grid from the top left. Digit 5 gives column 1 and row 1,
        // so x = 280 and y = 170, with images 53 (normal) and 54 (pressed).
        const int x = 179 + 101 * ((d - 1) % 3);
        const int y = 84 + 86 * ((d - 1) / 3);
        SetRadioButton(b[d], d, x, y, 101, 86, RIMG_NUM_0_N + 2 * d, RIMG_NUM_0_N + 2 * d + 1);
    }
    SetRadioButton(b[0], 0, 280, 342, 101, 86, RIMG_NUM_0_N, RIMG_NUM_0_N + 1);
    SetRadioButton(b[NPB_STEP_DOWN], NPB_STEP_DOWN, 179, 342, 101, 86, RIMG_NUM_PREV_N,
                   RIMG_NUM_PREV_N + 1);
    SetRadioButton(b[NPB_STEP_UP], NPB_STEP_UP, 381, 342, 101, 86, RIMG_NUM_NEXT_N,
                   RIMG_NUM_NEXT_N + 1);
    // The display is a button as well, so that its caption can carry the entry. Both states use
    // the same picture, so a press does not change its look.
    SetRadioButton(b[NPB_WINDOW], NPB_WINDOW, 482, 84, 138, 86, RIMG_NUM_WINDOW, RIMG_NUM_WINDOW);
    SetRadioButton(b[NPB_ENTER], NPB_ENTER, 482, 170, 138, 86, RIMG_NUM_ENTER_N,
                   RIMG_NUM_ENTER_N + 1);
    SetRadioButton(b[NPB_BACKSPACE], NPB_BACKSPACE, 482, 256, 138, 86, RIMG_NUM_BS_N,
                   RIMG_NUM_BS_N + 1);
    SetRadioButton(b[NPB_DELETE], NPB_DELETE, 482, 342, 138, 86, RIMG_NUM_DEL_N,
                   RIMG_NUM_DEL_N + 1);
    SetRadioButton(b[NPB_BACK], NPB_BACK, 717, 11, 71, 51, RIMG_TURN_N, RIMG_TURN_N + 1);

    T_BROWSER_CAPTION* c = info.caption;
    SetCaption(c[NPB_ENTER], b[NPB_ENTER], RadioText(RTX_ENTER, lang), crPressed);
    SetCaption(c[NPB_DELETE], b[NPB_DELETE], RadioText(RTX_DELETE, lang), crPressed);
    SetCaption(c[NPB_WINDOW], b[NPB_WINDOW], u" ", RADIO_CAPTION);
}

BOOL Gui_NumberPad::Create(HWND hParent, CSkinDrawBase* pSkinDraw, COLORREF crPressed,
                           CFreqMem& freqMem) {
    // Only the address is kept, so the frequency memory must outlive the pad.
    m_pFreqMem = &freqMem;
    T_BROWSER_INFO info{};
    FillNumberPadInfo(info, pSkinDraw, crPressed, RadioGuiLanguage());
    m_Wnd.SetInfo(&info);
    if (!m_Wnd.CreateEx(hParent, 0, 0, NUMPAD_CX, NUMPAD_CY, WS_CHILD, 0)) {
        NKDbgPrintfW(u"[Radio] ERROR: Gui_NumberPad::Create - no window\r\n");
        return FALSE;
    }
    return TRUE;
}

T_PAD_BAND Gui_NumberPad::Band() const {
    // Before Create there is no frequency memory, so the entry gets an FM band with zero limits
    // and a zero step.
    if (!m_pFreqMem) return T_PAD_BAND{BAND_FM1, 0, 0, 0};
    return T_PAD_BAND{m_pFreqMem->GetBand(), m_pFreqMem->GetCurMin(), m_pFreqMem->GetCurMax(),
                      m_pFreqMem->GetCurStep()};
}

void Gui_NumberPad::ShowEntry() {
    m_Wnd.SetCaption(NPB_WINDOW, m_Entry.Text());
}

void Gui_NumberPad::Notify() const {
    PostToWindow(ZAL_MAINMENU, UM_KEY_TOUCH_NOTIFY, 0, 0);
}

void Gui_NumberPad::Open(DWORD dwFreq) {
    // A second Open while the pad is up changes nothing, so it cannot overwrite what the user is
    // typing.
    if (bShow) return;
    bShow = 1;
    // The text is set before the window is shown, so a previous entry does not appear first.
    ShowValue(dwFreq);
    if (HWND h = m_Wnd.GetSafeHwnd()) {
        ShowWindow(h, SW_SHOW);
        m_Wnd.BringToTop();
        InvalidateRect(h, nullptr, FALSE);
    }
}

void Gui_NumberPad::Close() {
    if (!bShow) return;
    bShow = 0;
    m_Entry.Reset();
    // The release of a held step button may not arrive once the pad is hidden; a timer left
    // running would go on changing the entry.
    KillStepTimers();
    if (HWND h = m_Wnd.GetSafeHwnd()) ShowWindow(h, SW_HIDE);
}

// Unlike Close, this leaves m_Entry alone, so Entry() still returns what was typed. The next Open
// replaces it with the frequency it is given.
void Gui_NumberPad::HideKeepEntry() {
    if (!bShow) return;
    bShow = 0;
    KillStepTimers();
    if (HWND h = m_Wnd.GetSafeHwnd()) ShowWindow(h, SW_HIDE);
}

void Gui_NumberPad::ShowValue(DWORD v) {
    m_Entry.ShowValue(Band(), v);
    ShowEntry();
}

void Gui_NumberPad::AddDigit(DWORD d) {
    m_Entry.AddDigit(Band(), d);
    ShowEntry();
}

void Gui_NumberPad::Step(bool bUp) {
    m_Entry.Step(Band(), bUp);
    ShowEntry();
}

// The entry is evaluated before Close resets it. Both hooks are optional, and they run while bShow
// is still 1.
void Gui_NumberPad::Enter(bool bCheckTestCode) {
    const T_PAD_BAND band = Band();
    const T_PAD_ENTER e = m_Entry.Enter(band, bCheckTestCode);
    if (e.bTestCode) {
        if (m_testMode) m_testMode();
        PROCESS_INFORMATION pi{};
        if (CreateProcessW(TUNETEST_PROGRAM, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                           nullptr, &pi)) {
            // Closing the two handles only gives up this process's references; the started program
            // runs on.
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
    }
    const DWORD current = m_pFreqMem ? m_pFreqMem->GetFreq() : 0;
    // Zero means there is no channel to tune, and the current frequency is skipped to spare a
    // needless retune.
    if (e.dwFreq != 0 && e.dwFreq != current && m_tune) m_tune(e.dwFreq);
    // Closed whatever happened; an entry that fits no channel simply tunes nothing.
    Close();
}

// The display's caption is left out, so a language change does not disturb a number being typed.
void Gui_NumberPad::SetLanguageTexts() {
    const int lang = RadioGuiLanguage();
    m_Wnd.SetCaption(NPB_ENTER, RadioText(RTX_ENTER, lang));
    m_Wnd.SetCaption(NPB_DELETE, RadioText(RTX_DELETE, lang));
}

void Gui_NumberPad::KillStepTimers() {
    HWND hMain = m_Wnd.GetMainWnd();
    // KillTimer with a null window would address timers that belong to no window, so nothing is
    // done without a main window. Killing a timer that is not running does no harm.
    if (!hMain) return;
    KillTimer(hMain, RADIO_TIMER_PAD_UP);
    KillTimer(hMain, RADIO_TIMER_PAD_DOWN);
}

// Steps act on the press so that they can repeat while held; the other buttons act on release and
// only report the touch here.
void Gui_NumberPad::OnButtonDown(int nButton) {
    if (nButton == NPB_STEP_DOWN || nButton == NPB_STEP_UP) {
        // Stops the opposite direction too, so that two timers never step the entry up and down at
        // once.
        KillStepTimers();
        Notify();
        const bool up = nButton == NPB_STEP_UP;
        Step(up);
        if (HWND hMain = m_Wnd.GetMainWnd()) {
            // The first step has already been made, so the timer adds one each 200 ms: a hold of
            // one second gives about six steps. The timer id carries the direction to OnTimer.
            SetTimer(hMain, up ? RADIO_TIMER_PAD_UP : RADIO_TIMER_PAD_DOWN, PAD_REPEAT_MS, nullptr);
        }
    } else if (nButton >= 0 && nButton <= NPB_BACK) {
        Notify();
    }
}

void Gui_NumberPad::OnButtonUp(int nButton) {
    // Digit buttons are numbered by their value, so the button number goes straight in as the
    // digit.
    if (nButton >= NPB_DIGIT_0 && nButton <= 9) {
        AddDigit(static_cast<DWORD>(nButton));
        return;
    }
    switch (nButton) {
        case NPB_ENTER:
            Enter(true);
            break;
        case NPB_DELETE:
            m_Entry.Clear(Band());
            ShowEntry();
            break;
        case NPB_BACKSPACE:
            m_Entry.Backspace(Band());
            ShowEntry();
            break;
        case NPB_STEP_DOWN:
        case NPB_STEP_UP:
            // The step itself was made on the press, so the release only ends the repeat.
            KillStepTimers();
            break;
        case NPB_BACK:
            Close();
            break;
        default:
            break;
    }
}

BOOL Gui_NumberPad::OnSwcKey(DWORD dwCode, DWORD dwKind) {
    const T_SWC_MAPPING m = MapNumberPadKey(dwCode, dwKind);
    // An ignored key is refused before Notify, so it does not count as a touch.
    if (m.action == SWC_IGNORE) return FALSE;
    Notify();
    switch (m.action) {
        case SWC_PAD_DIGIT:
            AddDigit(m.arg);
            break;
        case SWC_PAD_BACKSPACE:
            m_Entry.Backspace(Band());
            ShowEntry();
            break;
        case SWC_PAD_CLEAR:
            m_Entry.Clear(Band());
            ShowEntry();
            break;
        case SWC_STEP_UP:
        // A key steps once for each call; the repeat timers are for the touch buttons only.
        case SWC_STEP_DOWN:
            Step(m.action == SWC_STEP_UP);
            break;
        case SWC_PAD_ENTER:
            // The test code is not checked here, so it works only from the touch Enter button.
            Enter(false);
            break;
        case SWC_PAD_CLOSE:
            Close();
            break;
        default:
            break;
    }
    return TRUE;
}

void Gui_NumberPad::OnTimer(UINT_PTR nId) {
    // Other timer ids fall through without effect.
    if (nId == RADIO_TIMER_PAD_UP) {
        Step(true);
    } else if (nId == RADIO_TIMER_PAD_DOWN) {
        Step(false);
    }
}
