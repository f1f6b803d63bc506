// What the radio does when the user touches the main screen or presses a key while the
// number pad is closed: tuning by step, by the tuning scale, by preset and by band, storing
// presets by a long press, seek, scan and auto-store, and the other screens.
// Everything here runs on the user-interface thread.
#include <mutex>

#include "MainFrm.h"
#include "RadioBands.h"
#include "SwcKeys.h"
#include "Tunerlink.h"
#include "ce/clock.h"
#include "ce/debug.h"
#include "ce/window.h"
#include "system/UnitProtocol.h"
#include "system/UnitReports.h"

namespace {

void PostKeyTouch() {
    PostToWindow(ZAL_MAINMENU, UM_KEY_TOUCH_NOTIFY, 0, 0);
}
// State 1 opens a tuning phase and state 0 closes it. Each path that sends 1 has to reach a 0, or
// the main menu would go on believing that the radio is tuning.
void PostTuningState(WPARAM state) {
    PostToWindow(ZAL_MAINMENU, UM_TUNING_STATE, state, 1);
}

// The pause between telling the main menu and retuning, so it can mute first.
constexpr DWORD kTuneSettleMs = 10;

}  // namespace

// ---- Tuning ------------------------------------------------------------------------------

void CMainFrame::Retune(DWORD dwFreq, DWORD dwFlags) {
    // Moves tuner, memory, screen and poller to one frequency. The caller must not hold
    // FreqMemLock(): this sleeps, and it clears the RDS display, which takes the poller's lock.
    const bool reports = (dwFlags & RETUNE_REPORTS) != 0;
    if (reports) PostTuningState(1);
    Sleep(kTuneSettleMs);
    // Stopped before the tuner moves, so data of the new station is not counted for the old one.
    m_RdsProc.Stop();
    {
        std::lock_guard<std::recursive_mutex> lock(FreqMemLock());
        // Comes before SetFreq(), while the memory still stands on the station that this network
        // belongs to.
        m_FreqMem.SavePresetNetwork();
    }
    Tunerlink_SetFreq(dwFreq);
    DWORD match = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(FreqMemLock());
        // The order matters: the new frequency is set, then matched against the presets, and then
        // the network of the preset found is loaded. The match is 0 when no preset holds this
        // frequency.
        m_FreqMem.SetFreq(dwFreq);
        match = m_FreqMem.MatchPreset();
        m_FreqMem.LoadPresetNetwork();
    }
    m_RdsProc.Start(dwFreq, 0);
    m_Screen.ShowFreq(dwFreq, TRUE);
    m_Screen.HighlightPreset(match);
    // Without RETUNE_REPORTS the early flag has no effect. With both flags, the closing report
    // goes out before the RDS fields are cleared, and the one below is skipped.
    if (reports && (dwFlags & RETUNE_REPORT_EARLY)) PostTuningState(0);
    m_Screen.ClearRds();
    if (reports && !(dwFlags & RETUNE_REPORT_EARLY)) PostTuningState(0);
}

// A running seek, scan or auto-store is stopped; TRUE when there was one (the caller then
// does nothing else: the key press only meant "stop").
BOOL CMainFrame::StopIfRunning() {
    if (!m_pRadioMan || m_pRadioMan->GetRunning() == RADIO_RUN_NONE) return FALSE;
    m_pRadioMan->StopRunning(FALSE);
    return TRUE;
}

void CMainFrame::StepTune(bool bUp, DWORD dwFlags) {
    // A step pressed during a seek just stops it. If the button stays down, the next timer tick
    // finds nothing running and steps.
    if (StopIfRunning()) return;
    DWORD current = 0, next = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(FreqMemLock());
        current = m_FreqMem.GetFreq();
        // The limits and step are read under the same lock as the frequency, so a band change
        // cannot mix values of two bands.
        next = StepFrequency(current, bUp, m_FreqMem.GetCurMin(), m_FreqMem.GetCurMax(),
                             m_FreqMem.GetCurStep());
    }
    // When the step leads nowhere new, the tuner is left alone and there is no pause and no mute.
    if (next == current) return;
    Retune(next, dwFlags);
}

// ---- Presets -----------------------------------------------------------------------------

void CMainFrame::RecallPreset(DWORD i) {
    // The long press ends with any release, also one that only stops a running seek.
    KillTimer(RADIO_TIMER_LONG_PRESS);
    // The release after a long press arrives here like a short tap. The flag tells them apart;
    // without it, the release would recall the preset just stored.
    if (m_bStoredByLongPress) {
        m_bStoredByLongPress = FALSE;  // this release ends the press that stored
        return;
    }
    if (i >= PRESET_COUNT || StopIfRunning()) return;
    DWORD f = 0, current = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(FreqMemLock());
        // Storing the highlighted preset again keeps its RDS network up to date.
        if (const DWORD shown = m_Screen.GetHighlightedPreset(); shown != 0)
            m_FreqMem.StorePreset(shown - 1);
        // Read after the highlighted preset has been stored again, so the value is current even
        // when that same preset is the one recalled.
        f = m_FreqMem.GetPreset(i);
        current = m_FreqMem.GetFreq();
    }
    // Zero marks an empty preset: tuner, index and highlight all stay as they are.
    if (f == 0) return;
    // If the preset holds the frequency already playing, the tuner and the poller are not
    // disturbed; just the index and the highlight below move to the preset.
    if (f != current) {
        PostTuningState(1);
        Sleep(kTuneSettleMs);
        m_RdsProc.Stop();
        Tunerlink_SetFreq(f);
        PostTuningState(0);
        {
            std::lock_guard<std::recursive_mutex> lock(FreqMemLock());
            m_FreqMem.SetFreq(f);
        }
        m_Screen.ShowFreq(f, TRUE);
        // Called between two locked blocks, not inside one, because clearing the RDS display takes
        // the poller's lock, which has to come before the workers' lock.
        m_Screen.ClearRds();
        {
            std::lock_guard<std::recursive_mutex> lock(FreqMemLock());
            m_FreqMem.RecallPreset(i);
        }
        m_RdsProc.Start(f, 0);
    }
    {
        std::lock_guard<std::recursive_mutex> lock(FreqMemLock());
        // The argument is 0-based and the stored index 1-based: preset 0 is kept as 1, since 0
        // stands for none.
        m_FreqMem.SetPresetIndex(i + 1);
    }
    m_Screen.HighlightPreset(i + 1);
}

// The current frequency into preset i (a long press or the steering wheel's long key).
void CMainFrame::StorePresetLongPress(DWORD i) {
    // Checked before anything is sent or set, so an index out of range leaves no trace.
    if (i >= PRESET_COUNT) return;
    PostKeyTouch();
    KillTimer(RADIO_TIMER_LONG_PRESS);
    // Makes RecallPreset() swallow the release that follows. A steering-wheel key has no such
    // release, so OnSwcMainScreen() clears the flag again.
    m_bStoredByLongPress = TRUE;
    {
        std::lock_guard<std::recursive_mutex> lock(FreqMemLock());
        m_FreqMem.StorePreset(i);  // sets the preset index, saves its network, redraws
    }
    m_Screen.HighlightPreset(i + 1);
}

void CMainFrame::NextPreset(bool bForward) {
    if (StopIfRunning()) return;
    const DWORD shown = m_Screen.GetHighlightedPreset();
    // Turns the 1-based highlight into a position. No highlight gives -1, from which a forward
    // move reaches position 0 and a backward move the last one.
    int pos = shown == 0 ? -1 : static_cast<int>(shown) - 1;
    const int n = static_cast<int>(PRESET_COUNT);
    {
        std::lock_guard<std::recursive_mutex> lock(FreqMemLock());
        // Walks round the presets past empty ones. From highlight 3 (position 2) forward, position
        // 3 is tried, then 4 if 3 is empty. At most n moves are made, so the loop ends even when
        // all are empty; RecallPreset() then finds a 0 and tunes nothing.
        for (int moves = 0; moves < n; ++moves) {
            pos = bForward ? (pos + 1) % n : (pos <= 0 ? n - 1 : pos - 1);
            if (m_FreqMem.GetPreset(static_cast<DWORD>(pos)) != 0) break;
        }
    }
    // Called after the lock is released, because a recall sleeps and clears the RDS display.
    RecallPreset(static_cast<DWORD>(pos));
}

// ---- Band --------------------------------------------------------------------------------

void CMainFrame::ChangeBand() {
    if (StopIfRunning()) return;
    PostTuningState(1);
    Sleep(kTuneSettleMs);
    DWORD band = 0, presetIndex = 0, presets = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(FreqMemLock());
        // The customer setting takes part in choosing which band follows the current one.
        band = NextBand(m_FreqMem.GetBand(), m_Settings.dwCustomer);
    }
    m_Screen.ShowBand(band);
    DWORD lo = 0, hi = 0, freq = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(FreqMemLock());
        // Everything after this is read back from the memory in its new band, so that band,
        // limits, frequency and presets handed to the tuner and the screen belong together.
        m_FreqMem.SetBand(band);
        presetIndex = m_FreqMem.GetPresetIndex();
        presets = m_FreqMem.CountPresets();
        band = m_FreqMem.GetBand();
        lo = m_FreqMem.GetCurMin();
        hi = m_FreqMem.GetCurMax();
        freq = m_FreqMem.GetFreq();
    }
    m_RdsProc.Stop();
    // An announcement open on FM ends here: no poll runs off FM to end it later.
    if (!IsFmBand(band)) m_RdsProc.EndInterruption();
    // The new frequency is shown and polling starts again only once the tuner has accepted the
    // band.
    if (Tunerlink_SetBand(band, lo, hi, freq)) {
        m_Screen.ShowFreq(freq, TRUE);
        // An open pad has a frequency field of its own, which would otherwise still show the old
        // band's value.
        if (g_Gui_NumberPad.bShow) g_Gui_NumberPad.ShowValue(freq);
        m_Screen.ShowPresetCaptions();
        m_Screen.HighlightPreset(presets != 0 ? presetIndex : 0);
        m_Screen.ClearRds();
        m_RdsProc.Start(freq, 0);
    }
    if (HWND h = m_Screen.GetSafeHwnd()) ::InvalidateRect(h, nullptr, FALSE);
    // Outside the success branch, so the phase opened at the top is closed even if the tuner
    // refused the band.
    PostTuningState(0);
}

// ---- Other screens -----------------------------------------------------------------------

void CMainFrame::OpenNumberPad() {
    // With RDS the main screen may be showing its list, so it goes back to normal before the pad
    // covers it.
    if (m_Settings.dwRdsOption) m_Screen.SetNormalMode();
    if (m_pRadioMan) m_pRadioMan->StopRunning(FALSE);
    // The pad starts from the frequency on the display, taken after any running seek has been told
    // to stop.
    g_Gui_NumberPad.Open(m_Screen.GetFreqOnDisplay());
}

// The exit button and the main menu's close request: hide, report inactive, and let the
// unit sleep unless an RDS service still listens.
void CMainFrame::LeaveRadio() {
    ::PostMessageW(m_hWnd, UM_SHOWWINDOW, 0, 0);
    // Cleared so that OnSleep() does not ask for the unit on waking on behalf of a radio the user
    // has left.
    m_bActive = FALSE;
    PostToWindow(ZAL_MAINMENU, UM_APP_INACTIVE_REPORT, 0, APP_ID_RADIO);
    if (m_pRadioMan) m_pRadioMan->StopRunning(TRUE);
    if (!m_RdsProc.IsRdsServiceOn()) PostSystemProc(0);
}

// ---- Main screen notifications -----------------------------------------------------------

LRESULT CMainFrame::OnScreenButtonDown(WPARAM wp, LPARAM) {
    const int button = static_cast<int>(wp);
    m_bPressed = TRUE;
    m_nPressedButton = button;
    if (button == RSB_STEP_UP || button == RSB_STEP_DOWN) {
        const bool up = button == RSB_STEP_UP;
        // Both directions are stopped first, so that a timer left from an earlier press cannot
        // step against this one.
        KillTimer(RADIO_TIMER_STEP_UP);
        KillTimer(RADIO_TIMER_STEP_DOWN);
        // Opens one tuning phase for the whole press. The steps inside it are quiet, and the
        // release or EndHeldPress() closes it.
        PostTuningState(1);
        PostKeyTouch();
        // The first step is taken at once and the others follow from the timer every 100 ms, so a
        // short tap still moves one step.
        StepTune(up, RETUNE_QUIET);
        SetTimer(up ? RADIO_TIMER_STEP_UP : RADIO_TIMER_STEP_DOWN, RADIO_STEP_REPEAT_MS);
    } else if (button >= RSB_PRESET_1 && button < RSB_PRESET_1 + int(PRESET_COUNT)) {
        // No touch notice is sent yet for a preset: either the store after a long press or the
        // release sends it, so one press gives one notice.
        if (m_pRadioMan) m_pRadioMan->StopRunning(FALSE);
        // Kept for the timer, which carries no argument. Button RSB_PRESET_1 + 2 becomes index 2,
        // the third preset.
        m_dwLongPressPreset = static_cast<DWORD>(button - RSB_PRESET_1);
        SetTimer(RADIO_TIMER_LONG_PRESS, RADIO_LONG_PRESS_MS);
    } else {
        PostKeyTouch();
    }
    return 0;
}

LRESULT CMainFrame::OnScreenButtonUp(WPARAM wp, LPARAM) {
    const int button = static_cast<int>(wp);
    // Cleared before the action, so the background notice that ends this same release finds no
    // held press and does nothing more.
    m_bPressed = FALSE;
    m_nPressedButton = -1;
    switch (button) {
        case RSB_EXIT:
            LeaveRadio();
            break;
        case RSB_MENU:
            PostToWindow(ZAL_MAINMENU, UM_MAINMENU_SHOW_REQ, 0, 0);
            break;
        case RSB_NUMPAD:
            OpenNumberPad();
            break;
        case RSB_BSM:
            if (m_pRadioMan) m_pRadioMan->StartAutoStore();
            break;
        case RSB_BAND:
            ChangeBand();
            break;
        case RSB_SEEK_UP:
        case RSB_SEEK_DOWN:
            if (m_pRadioMan) m_pRadioMan->StartSeek(button == RSB_SEEK_UP, SEEK_MODE_NORMAL, 0);
            break;
        case RSB_STEP_UP:
        case RSB_STEP_DOWN:
            // The release does not look at which direction was held; both timers are stopped
            // before the tuning phase is closed.
            KillTimer(RADIO_TIMER_STEP_UP);
            KillTimer(RADIO_TIMER_STEP_DOWN);
            PostTuningState(0);
            break;
        case RSB_SCAN:
            if (m_pRadioMan) m_pRadioMan->StartScan(1);
            break;
        case RSB_PIP:
            PostToWindow(ZAL_MAINMENU, UM_A2M_PIP_CHANGE_REQ, 0, 0);
            break;
        case RSB_RDS_SETUP:
            if (m_pRadioMan) m_pRadioMan->StopRunning(FALSE);
            m_RdsSetup.Show();
            break;
        case RSB_PTY_LIST:
            if (m_pRadioMan) m_pRadioMan->StopRunning(FALSE);
            m_Screen.SetListMode();
            break;
        case RSB_LIST_BACK:
            if (m_pRadioMan) m_pRadioMan->StopRunning(FALSE);
            m_Screen.SetNormalMode();
            break;
        case RSB_LIST_NEXT:
            m_Screen.NextListPage();
            break;
        case RSB_LIST_PREV:
            m_Screen.PrevListPage();
            break;
        case RSB_PTY_SEEK_DOWN:
        case RSB_PTY_SEEK_UP:
            // Takes away the notice left by an earlier search before the new one starts.
            m_Screen.ShowNotFound(FALSE);
            // List rows count from 0 and programme types from 1, so the first row searches for
            // type 1. In RDS, type 0 means that no type is given.
            if (m_pRadioMan)
                m_pRadioMan->StartSeek(button == RSB_PTY_SEEK_UP, SEEK_MODE_PTY,
                                       static_cast<DWORD>(m_Screen.GetSelectedRow() + 1));
            break;
        default:
            if (button >= RSB_PRESET_1 && button < RSB_PRESET_1 + int(PRESET_COUNT)) {
                // After a long press the store has already sent the notice. RecallPreset() is
                // still called then, because it is what resets the flag.
                if (!m_bStoredByLongPress) PostKeyTouch();
                RecallPreset(static_cast<DWORD>(button - RSB_PRESET_1));
            }
            break;
    }
    return 0;
}

// Every release ends with this notice. A press whose release fell outside the window got
// no button release: its repeat and long-press timers stop here instead of running on.
LRESULT CMainFrame::OnScreenBackgroundUp(WPARAM, LPARAM) {
    // A normal release has cleared m_bPressed by now, so this acts just on presses whose button
    // release got lost.
    if (m_bPressed) EndHeldPress();
    return 0;
}

void CMainFrame::EndHeldPress() {
    // Copied before the fields are reset, as the button decides below whether a tuning phase is
    // still open.
    const int button = m_nPressedButton;
    m_bPressed = FALSE;
    m_nPressedButton = -1;
    KillTimer(RADIO_TIMER_LONG_PRESS);
    m_bStoredByLongPress = FALSE;  // the press that stored has ended
    // Only the step buttons opened a tuning phase on the press, so only they have one to close
    // here.
    if (button == RSB_STEP_UP || button == RSB_STEP_DOWN) {
        KillTimer(RADIO_TIMER_STEP_UP);
        KillTimer(RADIO_TIMER_STEP_DOWN);
        PostTuningState(0);
    }
}

LRESULT CMainFrame::OnScreenListSelect(WPARAM wp, LPARAM) {
    m_Screen.OnItemClick(static_cast<int>(wp));
    return 0;
}

// ---- Steering-wheel keys -----------------------------------------------------------------

void CMainFrame::OnSwcMainScreen(WPARAM code, LPARAM kind) {
    // Translates the key code and kind of press into one action with an argument, such as the
    // preset index. An ignored key returns before any touch notice is sent.
    const T_SWC_MAPPING m = MapMainScreenKey(code, kind);
    if (m.action == SWC_IGNORE) return;
    if (m.action == SWC_STOP_RUNNING) {
        // The notice is sent only if something was really stopped; with nothing running, the key
        // has no effect.
        if (m_pRadioMan && m_pRadioMan->StopRunning(TRUE)) PostKeyTouch();
        return;
    }
    PostKeyTouch();
    switch (m.action) {
        case SWC_RECALL_PRESET:
            RecallPreset(m.arg);
            break;
        case SWC_STORE_PRESET:
            StorePresetLongPress(m.arg);
            m_bStoredByLongPress = FALSE;  // no button release follows a key
            break;
        case SWC_BAND:
            ChangeBand();
            break;
        case SWC_NEXT_PRESET:
            NextPreset(true);
            break;
        case SWC_PREV_PRESET:
            NextPreset(false);
            break;
        case SWC_OPEN_NUMBER_PAD:
            OpenNumberPad();
            break;
        case SWC_START_SCAN:
            if (m_pRadioMan) m_pRadioMan->StartScan(1);
            break;
        case SWC_STEP_UP:
        case SWC_STEP_DOWN:
            // A key has no press and release around the step, so each step carries its own reports
            // of start and end.
            StepTune(m.action == SWC_STEP_UP, RETUNE_REPORTS);
            break;
        case SWC_AUTO_STORE:
            if (m_pRadioMan) m_pRadioMan->StartAutoStore();
            break;
        default:
            break;
    }
}

LRESULT CMainFrame::OnSwcHwKey(WPARAM wp, LPARAM lp) {
    NKDbgPrintfW(u"[Radio] UM_SWC_HW_KEY : w_%x l_%x  g_Gui_NumberPad.bShow[%d]\n",
                 static_cast<unsigned>(wp), static_cast<unsigned>(lp), g_Gui_NumberPad.bShow);
    // An open pad takes the keys for itself, and the main screen's actions are out of reach until
    // it closes.
    if (g_Gui_NumberPad.bShow) {
        g_Gui_NumberPad.OnSwcKey(static_cast<DWORD>(wp), static_cast<DWORD>(lp));
    } else {
        OnSwcMainScreen(wp, lp);
    }
    return 0;
}

LRESULT CMainFrame::OnHwKeySeek(WPARAM wp, LPARAM) {
    PostKeyTouch();
    if (m_pRadioMan) m_pRadioMan->StartSeek(wp != 0 ? 1 : 0, SEEK_MODE_NORMAL, 0);
    return 0;
}

// ---- The tuning scale --------------------------------------------------------------------

BOOL CMainFrame::PreTranslateMessage(MSG* msg) {
    const UINT m = msg->message;
    // Messages are seen here before they go to the window they are meant for, so the frame can
    // follow a finger over its child screen. The message is passed on afterwards, and an overlay
    // or the list keeps its touches out of the tuning.
    if ((m == WM_MOUSEMOVE || m == WM_LBUTTONDOWN || m == WM_LBUTTONUP) && !g_Gui_NumberPad.bShow &&
        !m_RdsSetup.m_bShown && !m_Screen.IsListMode())
        OnScaleTouch(m, msg->lParam);
    return CFrameWnd::PreTranslateMessage(msg);
}

void CMainFrame::OnScaleTouch(UINT msg, LPARAM lp) {
    // The coordinates are signed 16-bit values. Left of the window, 0xFFF6 must be read as -10 and
    // not as 65526.
    const int x = static_cast<short>(LOWORD(lp));
    const int y = static_cast<short>(HIWORD(lp));
    // Takes the lock for each call, since limits and step come from the memory. The code below
    // treats a result of 0 as no frequency.
    auto targetAt = [this](int px) {
        std::lock_guard<std::recursive_mutex> lock(FreqMemLock());
        return ScaleFrequencyAt(px, m_FreqMem.GetBand(), m_FreqMem.GetCurMin(),
                                m_FreqMem.GetCurMax(), m_FreqMem.GetCurStep());
    };
    if (msg == WM_LBUTTONDOWN) {
        const RECT& r = RADIO_SCALE_RECT;
        // Right and bottom are exclusive: a drag can start at x 140 to 692 and y 298 to 381, in
        // full mode only. Later moves are not tested against the rectangle, so the finger may
        // slide off the scale.
        if (m_dwPipMode != PIP_MODE_FULL || x < r.left || x >= r.right || y < r.top ||
            y >= r.bottom)
            return;
        if (m_pRadioMan) m_pRadioMan->StopRunning(FALSE);
        m_bDragging = TRUE;
        m_dwDragTarget = targetAt(x);
        // Moves just change the target and the number shown. The timer does the tuning every 300
        // ms, so a fast drag does not retune for each channel passed.
        SetTimer(RADIO_TIMER_DRAG, RADIO_DRAG_TUNE_MS);
    } else if (msg == WM_MOUSEMOVE && m_bDragging) {
        const DWORD f = targetAt(x);
        // A move within one channel shows nothing new: no popup for it either.
        if (f != 0 && f != m_dwDragTarget) {
            m_dwDragTarget = f;
            m_Screen.ShowFreq(f, TRUE);
        }
    } else if (msg == WM_LBUTTONUP && m_bDragging) {
        m_bDragging = FALSE;
        KillTimer(RADIO_TIMER_DRAG);
        DWORD current = 0;
        {
            std::lock_guard<std::recursive_mutex> lock(FreqMemLock());
            current = m_FreqMem.GetFreq();
        }
        // The finger may have moved since the last tick, and then the last target still has to be
        // tuned in full. Otherwise the tuner is already there and just the highlight is missing,
        // because OnDragTick() does not update it.
        if (m_dwDragTarget != 0 && m_dwDragTarget != current) {
            Retune(m_dwDragTarget, RETUNE_REPORTS | RETUNE_REPORT_EARLY);
        } else {
            DWORD match = 0;
            {
                std::lock_guard<std::recursive_mutex> lock(FreqMemLock());
                match = m_FreqMem.MatchPreset();
            }
            m_Screen.HighlightPreset(match);
        }
    }
}

// Timer 8 while the scale is held: the station under the finger plays at once.
void CMainFrame::OnDragTick() {
    DWORD current = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(FreqMemLock());
        current = m_FreqMem.GetFreq();
    }
    const DWORD target = m_dwDragTarget;
    // A resting finger keeps the same target, so after the first tick the station plays on without
    // further retuning or muting.
    if (target == 0 || target == current) return;
    PostTuningState(1);
    Sleep(kTuneSettleMs);
    m_RdsProc.Stop();
    // A shorter path than Retune(): the number is already shown by the move, and the preset
    // highlight waits for the release.
    Tunerlink_SetFreq(target);
    {
        std::lock_guard<std::recursive_mutex> lock(FreqMemLock());
        m_FreqMem.SetFreq(target);
    }
    m_RdsProc.Start(target, 0);
    PostTuningState(0);
}
