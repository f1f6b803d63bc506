/*
 * Runs the radio's top-level window from creation to tear-down. OnCreate opens the tuner library,
 * loads the frequency memory, builds the screens and starts the RDS poller; after that the message
 * map hands each message or timer tick to the main screen, the number pad, the setup screen, the
 * seek and scan object or the poller. Worker threads share m_FreqMem with this thread under
 * FreqMemLock() and have their results drawn through UM_RADIOMAN_SHOW. OnDestroy depends on its
 * order: workers stop before the memory is saved, and the library closes last.
 */
#include "MainFrm.h"

#include <mutex>
#include <thread>

#include "RadioBands.h"
#include "RadioTexts.h"
#include "Tunerlink.h"
#include "ce/debug.h"
#include "ce/thread.h"
#include "ce/window.h"
#include "system/UnitProtocol.h"
#include "system/UnitReports.h"

namespace {

const WCHAR* const kBanner =
    u"============================== Radio RDS ===============================\n";
}  // namespace

// Registered when the frame is made, not by a static initialiser: registering reaches the
// window server, which a static initialiser would connect to before main() has set up the
// process.
UINT RadioSystemProcMessage() {
    // The function-local static registers the message on the first call and keeps its number for
    // later ones. Windows gives the same number to any process that registers the same string,
    // which is how the receiver of PostSystemProc() can recognise it.
    static const UINT uMsg = RegisterWindowMessageW(ZAL_SYSTEM_PROC_NAME);
    return uMsg;
}

// The poller's screen side, forwarded to the main screen.
class CMainFrame::RdsScreen : public IRdsScreen {
public:
    // Holds references, so both screens must outlive this object. The frame declares them before
    // m_pRdsScreen, which builds them first and destroys them last.
    RdsScreen(Gui_Radio_Screen& screen, Gui_Rds_Setup& setup) : m_Screen(screen), m_Setup(setup) {}
    void ShowStationName(const WCHAR* pszPs) override { m_Screen.ShowStationName(pszPs); }
    void ShowRadioText(const WCHAR* pszRt) override { m_Screen.ShowRadioText(pszRt); }
    void ShowRdsFlags(const T_RDS_DISPLAY& d) override {
        m_Screen.ShowRdsFlags(d.bEonTa, d.bTaShown, d.bTpShown, d.byPty, d.szPtyName);
    }
    void ShowTpLost(BOOL bOn) override { m_Screen.ShowTpLost(bOn); }
    // One of the three is enough: the list on the main screen, the RDS setup screen or the number
    // pad.
    BOOL IsOverlayShown() override {
        return m_Screen.IsListMode() || m_Setup.m_bShown || g_Gui_NumberPad.bShow;
    }

private:
    Gui_Radio_Screen& m_Screen;
    Gui_Rds_Setup& m_Setup;
};

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_TIMER()
ON_MESSAGE(UM_SHOWWINDOW, &CMainFrame::OnShowWindowMsg)
ON_MESSAGE(UM_APP_ACTIVE_REPORT, &CMainFrame::OnAppActiveReport)
ON_MESSAGE(UM_APP_CLOSE_REQ, &CMainFrame::OnAppCloseReq)
ON_MESSAGE(UM_SLEEP, &CMainFrame::OnSleep)
ON_MESSAGE(UM_RADIOMAN_SHOW, &CMainFrame::OnRadioManShow)
ON_MESSAGE(UM_PHONE_START_REPORT, &CMainFrame::OnPhoneStartReport)
ON_MESSAGE(UM_GUI_LANG_CHANGED, &CMainFrame::OnLangChanged)
ON_MESSAGE(UM_STATUSBAR_UPDATE, &CMainFrame::OnStatusBarUpdate)
ON_MESSAGE(UM_RDS_AF_CHANGED, &CMainFrame::OnRdsAfChanged)
ON_MESSAGE(UM_TUNER_DEBUG, &CMainFrame::OnTunerDebug)
ON_MESSAGE(UM_HW_KEY_SEEK, &CMainFrame::OnHwKeySeek)
ON_MESSAGE(UM_SWC_HW_KEY, &CMainFrame::OnSwcHwKey)
ON_MESSAGE(UM_SETUP_MODE, &CMainFrame::OnSetupMode)
ON_MESSAGE(UM_PIP_AVAILABLE_CHANGED, &CMainFrame::OnPipAvailableChanged)
ON_MESSAGE(UM_M2A_PIP_MODE_SET, &CMainFrame::OnPipModeSet)
ON_MESSAGE(UM_RADIO_SCREEN_BUTTON_UP, &CMainFrame::OnScreenButtonUp)
ON_MESSAGE(UM_RADIO_SCREEN_BUTTON_DOWN, &CMainFrame::OnScreenButtonDown)
ON_MESSAGE(UM_RADIO_SCREEN_BG_UP, &CMainFrame::OnScreenBackgroundUp)
ON_MESSAGE(UM_RADIO_SCREEN_LIST_SELECT, &CMainFrame::OnScreenListSelect)
ON_MESSAGE(UM_NUMPAD_BUTTON_UP, &CMainFrame::OnPadButtonUp)
ON_MESSAGE(UM_NUMPAD_BUTTON_DOWN, &CMainFrame::OnPadButtonDown)
ON_MESSAGE(UM_RDS_SETUP_BUTTON_UP, &CMainFrame::OnRdsSetupButtonUp)
ON_MESSAGE(UM_RDS_SETUP_BUTTON_DOWN, &CMainFrame::OnRdsSetupButtonDown)
END_MESSAGE_MAP()

CMainFrame::CMainFrame()
    : m_RdsProc(m_FreqMem),
      m_pRadioMan(std::make_unique<CRadioMan>(m_FreqMem, m_RdsProc)),
      m_SkinDraw(RadioSkinTable(), u"\\ZAL\\System\\img_0\\radio\\%s"),
      m_Screen(m_FreqMem),
      m_pRdsScreen(std::make_unique<RdsScreen>(m_Screen, m_RdsSetup)) {
    // The poller and the seek object need each other. CRadioMan takes the poller by reference in
    // the initialiser list, so the way back is set here, once both exist. Both pointers are
    // borrowed; the frame keeps ownership.
    m_RdsProc.SetScreen(m_pRdsScreen.get());
    m_RdsProc.SetRadioMan(m_pRadioMan.get());
    RadioSystemProcMessage();
}

// Defined here, not in the header, because the unique_ptr to RdsScreen needs the complete class to
// delete it, and the header only declares that class.
CMainFrame::~CMainFrame() = default;

// Sends 1 when the radio needs the unit's service (activation, wake-up, or a start with RDS
// listening) and 0 when it gives it up (sleep, tear-down, or leaving without RDS).
void CMainFrame::PostSystemProc(LPARAM lp) {
    PostToWindow(ZAL_INTMGR, RadioSystemProcMessage(), 7, lp);
}

// Ends a press as if the finger had lifted, by posting a button-up to the main screen. Being
// posted, it is handled after the current handler returns. m_bPressed stays set until the screen's
// own release notices clear it.
void CMainFrame::ReleaseHeldButton() {
    if (m_bPressed && m_Screen.GetSafeHwnd())
        ::PostMessageW(m_Screen.GetSafeHwnd(), WM_LBUTTONUP, 0, 0);
}

// Returning -1 makes the window's creation fail, and that happens just when the base class fails.
// A missing tuner or main screen does not stop the frame from being created.
int CMainFrame::OnCreate(LPCREATESTRUCT cs) {
    if (CFrameWnd::OnCreate(cs) == -1) return -1;
    SetWindowText(ZAL_RADIO);
    m_dwPipMode = PIP_MODE_FULL;

    // Read before anything else, since the region, customer, chip, RDS option and caption colour
    // used below all come from here.
    m_Settings = ReadRadioSettings();
    NKDbgPrintfW(kBanner);
    NKDbgPrintfW(u"Radio: regChipset = [0x%x] Region = [ %s ] Rds option [0x%x]\n",
                 m_Settings.dwModuleKinds, RegionName(m_Settings.dwRegion), m_Settings.dwRdsOption);
    NKDbgPrintfW(kBanner);
    NKDbgPrintfW(u"[Radio    ] GetBuyerInfo..[%d] [%d]!!! \n", m_Settings.dwBuyerRaw,
                 m_Settings.dwCustomer);
    WriteSharedDword(REG_KEY_SYSTEMINFO, REG_VIDEO_MODE, 0);

    // Must be complete before the worker starts: the lambda copies it, and Create() later gets the
    // same values the pictures were prepared with.
    T_RADIO_SCREEN_SETUP setup;
    setup.dwCustomer = m_Settings.dwCustomer;
    setup.bRdsOn = m_Settings.dwRdsOption != 0;
    setup.crCaptionPressed = m_Settings.crCaption;

    // The library's results are ignored: without a chip the radio runs on what it stores.
    TunerlinkOpen(m_Settings.dwRegion, m_Settings.dwRdsOption, m_Settings.dwCustomer,
                  m_Settings.dwChipId, 0);
    // The tuner takes over a tenth of a second to boot: meanwhile a worker loads the skin
    // table and gets the main screen's pictures and fonts ready. It ends before any screen
    // is built, and starts after the library is open, which it would otherwise slow.
    std::jthread prepare([this, setup, lang = RadioGuiLanguage()] {
        // Until prepare.join() the skin table belongs to this worker, so the code running beside
        // it must not touch m_SkinDraw.
        m_SkinDraw.LoadImages();
        Gui_Radio_Screen::Prepare(&m_SkinDraw, setup, lang);
    });
    Tunerlink_Init();
    // Set whatever Tunerlink_Init() reported, so OnDestroy() shuts the library down in either
    // case.
    m_bTunerOpen = TRUE;

    {
        std::lock_guard<std::recursive_mutex> lock(FreqMemLock());
        m_FreqMem.SetRegion(m_Settings.dwRegion, m_Settings.dwRdsOption);
        // When nothing could be loaded, the defaults give the steps below a band and a frequency
        // to work with.
        if (!m_FreqMem.Load()) m_FreqMem.SetDefault();
    }
    // Preset indexes are 1-based here: 1 is the first preset and 0 means that none is highlighted.
    const DWORD presetIndex = m_FreqMem.GetPresetIndex();
    const BOOL anyPreset = m_FreqMem.CountPresets() != 0;

    SetTimer(RADIO_TIMER_START, 100);
    SetTimer(RADIO_TIMER_STEREO, 1000);

    // The screen is built from the same skin table the worker fills, so it has to end here.
    // Leaving it to the jthread's destructor would wait only at the end of OnCreate(), too late
    // for Create().
    prepare.join();
    // A worker saving a preset's network asks for the redraw; only this thread draws.
    m_dwUiThread = GetCurrentThreadId();
    // On the user-interface thread, just caption i is redrawn. From another thread the index is
    // dropped and a posted message redraws all captions; posting also means that a worker holding
    // the memory lock does not wait for the drawing.
    m_FreqMem.SetCaptionRedraw([this](DWORD i) {
        if (GetCurrentThreadId() == m_dwUiThread)
            m_Screen.ShowPresetCaption(i);
        else
            ::PostMessageW(m_hWnd, UM_RADIOMAN_SHOW, RMS_PRESET_CAPTIONS, 0);
    });
    // Set before the first ClearRds() below, so that clearing the RDS fields on the screen can
    // clear the poller's display state as well.
    m_Screen.SetRdsClearHook([this] { m_RdsProc.ClearDisplay(); });
    m_Screen.SetPipMode(m_dwPipMode);
    // If the screen cannot be created, the workers get neither events nor a window to post to, and
    // the start goes on without a picture.
    if (m_Screen.Create(m_hWnd, &m_SkinDraw, setup)) {
        m_pRadioMan->CreateEvents();
        m_pRadioMan->SetFrameWnd(m_hWnd);
        m_Screen.ShowBand(m_FreqMem.GetBand());
        m_Screen.ShowFreq(m_FreqMem.GetFreq(), FALSE);
        // A stored index means nothing when there are no presets, so 0 is passed and none is
        // highlighted.
        m_Screen.HighlightPreset(anyPreset ? presetIndex : 0);
        m_Screen.ShowPresetCaptions();
        m_Screen.ClearRds();
    }

    ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 800, 480, SWP_SHOWWINDOW);
    CreateSubScreens();
    WriteSharedDword(REG_KEY_SYSTEMINFO, REG_APP_SHOW, 1);
    // Without the RDS option this timer does not start, so the poller gets no ticks. Otherwise
    // OnTimer() drives it every 100 ms.
    if (m_Settings.dwRdsOption) SetTimer(RADIO_TIMER_RDS, 100);

    // The poller is halted while the tuner changes band and is started again with the new
    // frequency, as Retune() does for a change of station.
    m_RdsProc.Stop();
    {
        const DWORD band = m_FreqMem.GetBand(), lo = m_FreqMem.GetCurMin(),
                    hi = m_FreqMem.GetCurMax(), freq = m_FreqMem.GetFreq();
        Tunerlink_SetBand(band, lo, hi, freq);
    }
    m_RdsProc.Start(m_FreqMem.GetFreq(), 0);
    if (m_Settings.dwRdsOption) m_Screen.SetNormalMode();
    // With no RDS service listening, the request waits until OnAppActiveReport() says that the
    // radio is in use.
    if (m_RdsProc.IsRdsServiceOn()) PostSystemProc(1);
    return 0;
}

// The number pad and the RDS setup screen, hidden children of the main screen.
void CMainFrame::CreateSubScreens() {
    const HWND hMain = m_Screen.GetSafeHwnd();
    // Both sub-screens need the main screen's window as parent; without it neither is created and
    // no hook is set.
    if (!hMain) return;
    g_Gui_NumberPad.Create(hMain, &m_SkinDraw, m_Settings.crCaption, m_FreqMem);
    // The hooks capture this frame, but the number pad is a global object that outlives it, so
    // OnDestroy() has to take them back.
    g_Gui_NumberPad.SetTuneHook([this](DWORD f) { Retune(f, RETUNE_REPORTS); });
    g_Gui_NumberPad.SetTestModeHook([this] {
        m_bTestMode = TRUE;
        m_Screen.ShowTestTexts(TRUE);
    });
    m_RdsSetup.CreateScreen(hMain, &m_SkinDraw);
    m_RdsSetup.SetMainScreen(&m_Screen);
    m_RdsSetup.SetTpLossRestartHook([this] { m_RdsProc.RestartTpLossCounting(); });
}

void CMainFrame::OnDestroy() {
    // Stopped first, so that no later tick reaches an object that is being taken down. Killing a
    // timer that is not running does no harm.
    for (UINT_PTR id : {RADIO_TIMER_START, RADIO_TIMER_STEREO, RADIO_TIMER_STEP_UP,
                        RADIO_TIMER_STEP_DOWN, RADIO_TIMER_PAD_UP, RADIO_TIMER_PAD_DOWN,
                        RADIO_TIMER_LONG_PRESS, RADIO_TIMER_DRAG, RADIO_TIMER_RDS})
        KillTimer(id);
    g_Gui_NumberPad.SetTuneHook(nullptr);
    g_Gui_NumberPad.SetTestModeHook(nullptr);
    // A worker still running would go on using the memory, the events and the library that
    // are saved and closed below: it is stopped and waited for first.
    if (m_pRadioMan) {
        // The window is taken away before the workers are stopped, because it is about to
        // disappear and can no longer receive their display requests.
        m_pRadioMan->SetFrameWnd(nullptr);
        m_pRadioMan->StopRunning(FALSE);
    }
    {
        std::lock_guard<std::recursive_mutex> lock(FreqMemLock());
        // Saved after the workers have stopped, so no seek or auto-store can change the memory
        // behind the saved copy.
        m_FreqMem.Save();
    }
    // Changes made on the RDS setup screen sit in the library's configuration and are stored here,
    // while the library is still open.
    Tunerlink_Datacast_SaveConfig();
    // Closes the thread handles and both events once every worker has ended.
    m_RdsProc.SetRadioMan(nullptr);
    // The poller's raw pointer is cleared beforehand, as it would dangle from here on. Handlers
    // test m_pRadioMan for null because it is empty after this line.
    m_pRadioMan.reset();
    m_RdsProc.Stop();
    // The flag keeps DeInit and Close to a library that was opened, and clearing it afterwards
    // prevents a second shutdown.
    if (m_bTunerOpen) {
        Tunerlink_DeInit();
        PostSystemProc(0);
        TunerlinkClose();
        m_bTunerOpen = FALSE;
    }
    WriteSharedDword(REG_KEY_SYSTEMINFO, REG_APP_SHOW, 0);
    CFrameWnd::OnDestroy();
}

void CMainFrame::OnTimer(UINT_PTR id) {
    switch (id) {
        case RADIO_TIMER_START:
            KillTimer(RADIO_TIMER_START);
            break;
        case RADIO_TIMER_STEREO:
            // Stereo and signal readings are skipped while a seek, scan or auto-store runs, since
            // the tuner is then moving between stations.
            if (m_pRadioMan && m_pRadioMan->GetRunning() == RADIO_RUN_NONE) {
                m_Screen.ShowStereo(Tunerlink_GetStereo() != 0);
                if (m_bTestMode) ShowTunerReadout();
            }
            break;
        case RADIO_TIMER_STEP_UP:
        case RADIO_TIMER_STEP_DOWN:
            // Quiet because the press has already reported the start of tuning and the release
            // will report its end; the repeated steps in between belong to that one report.
            StepTune(id == RADIO_TIMER_STEP_UP, RETUNE_QUIET);
            break;
        case RADIO_TIMER_PAD_UP:
        case RADIO_TIMER_PAD_DOWN:
            g_Gui_NumberPad.OnTimer(id);
            break;
        case RADIO_TIMER_LONG_PRESS:
            // Comes RADIO_LONG_PRESS_MS (2000 ms) after the press. StorePresetLongPress() kills
            // the timer, so a held button stores once.
            StorePresetLongPress(m_dwLongPressPreset);
            break;
        case RADIO_TIMER_DRAG:
            OnDragTick();
            break;
        case RADIO_TIMER_RDS:
            m_RdsProc.OnTimer();
            break;
        default:
            break;
    }
}

// The chip's signal readings of the test mode in the main screen's two test lines.
void CMainFrame::ShowTunerReadout() {
    // Zeroed first, so a word the library leaves unfilled prints as 0.
    DWORD w[6] = {};
    TunerLink_DebugOut(80, w, sizeof(w));
    CString line1, line2;
    // Three readings are packed into w[1]: with 0x00321405 the line shows s = 0x32 = 50, q = 0x14
    // = 20 and d = 5. The fourth is the second byte of w[2], so 0x0700 gives a = 7.
    line1.Format(u"s[%3d] q[%3d] d[%3d] a[%3d]", static_cast<int>(w[1] >> 16),
                 static_cast<int>((w[1] >> 8) & 0xFF), static_cast<int>(w[1] & 0xFF),
                 static_cast<int>((w[2] >> 8) & 0xFF));
    line2.Format(u"DISS Mode[%s] BW[%d]", w[4] ? u"Manual" : u"Auto", static_cast<int>(w[3]));
    m_Screen.SetTestReadout(line1, line2);
}

// wp 1 shows the radio full screen, and wp 0 with lp 0 hides it. Other combinations change
// nothing.
LRESULT CMainFrame::OnShowWindowMsg(WPARAM wp, LPARAM lp) {
    if (wp == 1) {
        // OnPipModeSet() stores modes other than full, including the one that hides the window, so
        // the full layout is restored here before the window is shown again.
        if (m_dwPipMode != PIP_MODE_FULL) {
            m_dwPipMode = PIP_MODE_FULL;
            m_Screen.SetPipMode(m_dwPipMode);
            m_Screen.SetFullLayout();
        }
        m_Screen.SetNormalMode();
        ::SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 800, 480, SWP_SHOWWINDOW);
        ::SetForegroundWindow(m_hWnd);
        WriteSharedDword(REG_KEY_SYSTEMINFO, REG_APP_SHOW, 1);
    } else if (wp == 0 && lp == 0) {
        // The pad, the list and the setup screen are closed before the window hides, so the next
        // show starts on the normal main screen.
        g_Gui_NumberPad.Close();
        m_Screen.SetNormalMode();
        m_RdsSetup.Hide();
        ::SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE);
        WriteSharedDword(REG_KEY_SYSTEMINFO, REG_APP_SHOW, 0);
        // A hidden window may not get the finger's release, and a step button would go on tuning
        // from its timer; the press is therefore ended here.
        ReleaseHeldButton();
    }
    return 0;
}

LRESULT CMainFrame::OnAppActiveReport(WPARAM, LPARAM) {
    PostSystemProc(1);
    m_bActive = TRUE;
    PostToWindow(ZAL_MAINMENU, UM_APP_ACTIVE_REPORT, 0, APP_ID_RADIO);
    // Looked up on each activation rather than once at the start, so the handle matches the popup
    // window that exists at that moment.
    m_hPopup = ::FindWindowW(nullptr, ZAL_POPUPSCREEN);
    m_Screen.SetPopupWnd(m_hPopup);
    return 0;
}

LRESULT CMainFrame::OnAppCloseReq(WPARAM, LPARAM) {
    LeaveRadio();
    return 0;
}

LRESULT CMainFrame::OnSleep(WPARAM wp, LPARAM lp) {
    NKDbgPrintfW(u"[Radio] UM_SLEEP : w_%d l_%d  \n", static_cast<int>(wp), static_cast<int>(lp));
    // Workers are stopped in both directions, before the memory is saved for sleep and before the
    // poller restarts on waking.
    if (m_pRadioMan) m_pRadioMan->StopRunning(FALSE);
    if (wp == 1) {
        {
            std::lock_guard<std::recursive_mutex> lock(FreqMemLock());
            m_FreqMem.Save();
        }
        Tunerlink_Datacast_SaveConfig();
        // An announcement still open is ended before the poller stops, since no poll would follow
        // to end it.
        m_RdsProc.EndInterruption();
        m_RdsProc.Stop();
        PostSystemProc(0);
    } else if (wp == 0) {
        // LeaveRadio() clears m_bActive, so a radio that was left before the sleep asks for the
        // unit again only if an RDS service is on.
        if (m_bActive || m_RdsProc.IsRdsServiceOn()) PostSystemProc(1);
        m_RdsProc.Start(m_FreqMem.GetFreq(), 0);
    }
    return 0;
}

LRESULT CMainFrame::OnRadioManShow(WPARAM wp, LPARAM lp) {
    // The popup may take up to its send time-out: the workers' lock is not held over it.
    if (wp == RMS_FREQ) {
        m_Screen.ShowFreq(static_cast<DWORD>(lp), TRUE);
        return 0;
    }
    // The RDS poller takes its own lock before the workers' one: its display is cleared
    // outside the workers' lock, so the two are always taken in that order.
    if (wp == RMS_CLEAR_RDS) {
        m_Screen.ClearRds();
        return 0;
    }
    // Held for the remaining requests, because the workers can change the presets that are being
    // drawn.
    std::lock_guard<std::recursive_mutex> lock(FreqMemLock());
    switch (wp) {
        case RMS_PRESET_HIGHLIGHT:
            m_Screen.HighlightPreset(static_cast<DWORD>(lp));
            break;
        case RMS_PRESET_CAPTIONS:
            m_Screen.ShowPresetCaptions();
            break;
        case RMS_BLANK_CAPTIONS:
            m_Screen.BlankPresetCaptions();
            break;
        case RMS_NOT_FOUND:
            m_Screen.ShowNotFound(TRUE);
            break;
        case RMS_STATUS: {
            // lp packs two values: the running action in the low byte and its mode in the next.
            // For example 0x0203 means action 3 in mode 2.
            const DWORD running = static_cast<DWORD>(lp) & 0xFF;
            const DWORD mode = (static_cast<DWORD>(lp) >> 8) & 0xFF;
            m_Screen.ShowStatusText(
                CRadioMan::StatusText(running, mode, static_cast<DWORD>(RadioGuiLanguage())));
            break;
        }
        default:
            break;
    }
    return 0;
}

LRESULT CMainFrame::OnPhoneStartReport(WPARAM wp, LPARAM) {
    if (wp != 0) ReleaseHeldButton();
    return 0;
}

LRESULT CMainFrame::OnLangChanged(WPARAM, LPARAM) {
    m_Screen.SetLanguageTexts();
    // The status text belongs to a running action, so it is rebuilt in the new language just when
    // there is one.
    if (m_pRadioMan && m_pRadioMan->GetRunning() != RADIO_RUN_NONE)
        m_Screen.ShowStatusText(m_pRadioMan->GetStatusText(static_cast<DWORD>(RadioGuiLanguage())));
    g_Gui_NumberPad.SetLanguageTexts();
    m_RdsSetup.SetLanguageTexts();
    return 0;
}

LRESULT CMainFrame::OnStatusBarUpdate(WPARAM, LPARAM) {
    m_Screen.UpdateStatusBar();
    return 0;
}

LRESULT CMainFrame::OnRdsAfChanged(WPARAM wp, LPARAM) {
    std::lock_guard<std::recursive_mutex> lock(FreqMemLock());
    // The band may have changed while the message was waiting. The test and the write share one
    // lock, so a late frequency from FM cannot land in another band.
    if (!m_FreqMem.IsFm()) return 0;
    m_FreqMem.SetFreqIfFm(static_cast<DWORD>(wp));
    m_Screen.ShowAfFreq(static_cast<DWORD>(wp));
    return 0;
}

LRESULT CMainFrame::OnTunerDebug(WPARAM wp, LPARAM lp) {
    NKDbgPrintfW(u"[Radio] WM_USER+1500 : w_0x%x l_0x%x  \n", static_cast<unsigned>(wp),
                 static_cast<unsigned>(lp));
    // A local copy, because the library takes the address of a 4-byte value.
    DWORD value = static_cast<DWORD>(lp);
    switch (wp) {
        case 0:
            TunerLink_DebugIn(lp ? 72 : 73, nullptr, 0);
            break;
        case 1:
            TunerLink_DebugIn(65, &value, 4);
            break;
        case 2:
            TunerLink_DebugIn(70, &value, 4);
            break;
        case 3:
            TunerLink_DebugIn(71, &value, 4);
            break;
        case 255:
            TunerLink_DebugIn(255, nullptr, 0);
            break;
        default:
            break;
    }
    return 0;
}

LRESULT CMainFrame::OnSetupMode(WPARAM wp, LPARAM) {
    if (wp == 0) g_Gui_NumberPad.Close();
    return 0;
}

LRESULT CMainFrame::OnPipAvailableChanged(WPARAM, LPARAM) {
    m_Screen.UpdatePipButton();
    return 0;
}

LRESULT CMainFrame::OnPipModeSet(WPARAM wp, LPARAM lp) {
    NKDbgPrintfW(u"[Radio] UM_M2A_PIP_MODE_SET : w_%d l_%d  \n", static_cast<int>(wp),
                 static_cast<int>(lp));
    const DWORD mode = static_cast<DWORD>(wp);
    // Tells the main menu which mode was taken. The navigation mode and unknown values send no
    // report.
    auto report = [](DWORD m) { PostToWindow(ZAL_MAINMENU, UM_A2M_PIP_MODE_REPORT, m, 0); };
    switch (mode) {
        // The window ends up over the right half, x 400 to 800. The pad is hidden but keeps the
        // digits typed so far.
        case PIP_MODE_HALF:
            g_Gui_NumberPad.HideKeepEntry();
            ::SetWindowPos(m_hWnd, HWND_TOPMOST, 400, 0, 800, 480, SWP_SHOWWINDOW);
            ::SetForegroundWindow(m_hWnd);
            ::MoveWindow(m_hWnd, 400, 0, 400, 480, TRUE);
            WriteSharedDword(REG_KEY_SYSTEMINFO, REG_APP_SHOW, 1);
            report(mode);
            break;
        case PIP_MODE_QUARTER:
            ::MoveWindow(m_hWnd, 200, 0, 600, 480, TRUE);
            report(mode);
            break;
        case PIP_MODE_FULL:
            WriteSharedDword(REG_KEY_SYSTEMINFO, REG_APP_SHOW, 1);
            ::SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 800, 480, SWP_SHOWWINDOW);
            ::SetForegroundWindow(m_hWnd);
            ::MoveWindow(m_hWnd, 0, 0, 800, 480, TRUE);
            report(mode);
            break;
        // The hide request is posted, so it is handled after this handler has stored the new mode.
        case PIP_MODE_NAVI:
            ::PostMessageW(m_hWnd, UM_SHOWWINDOW, 0, 0);
            ::MoveWindow(m_hWnd, 0, 0, 800, 480, TRUE);
            break;
        default:
            break;
    }
    // Stored for unknown values too. OnScaleTouch() reads it and starts a drag in full mode alone.
    m_dwPipMode = mode;
    m_Screen.SetPipLayout(mode);
    return 0;
}

// ---- Number pad and RDS setup notifications ------------------------------------------------

LRESULT CMainFrame::OnPadButtonUp(WPARAM wp, LPARAM) {
    g_Gui_NumberPad.OnButtonUp(static_cast<int>(wp));
    return 0;
}

LRESULT CMainFrame::OnPadButtonDown(WPARAM wp, LPARAM) {
    g_Gui_NumberPad.OnButtonDown(static_cast<int>(wp));
    return 0;
}

LRESULT CMainFrame::OnRdsSetupButtonUp(WPARAM wp, LPARAM) {
    m_RdsSetup.OnButtonUp(static_cast<int>(wp));
    return 0;
}

LRESULT CMainFrame::OnRdsSetupButtonDown(WPARAM wp, LPARAM) {
    m_RdsSetup.OnButtonDown(static_cast<int>(wp));
    return 0;
}
