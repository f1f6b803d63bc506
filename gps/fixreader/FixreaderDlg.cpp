// The receiver test's dialog.
#include "FixreaderDlg.h"

#include <cmath>
#include <iterator>

#include "NmeaPort.h"
#include "ce/debug.h"
#include "ce/error.h"
#include "ce/format.h"
#include "ce/handles.h"
#include "ce/process.h"
#include "ce/sync.h"
#include "ce/systime.h"
#include "ce/ui_controls.h"

namespace {

// Runs a dialog that reads a receiver on a serial port, has a decoder work on the input and shows
// the results as text and painted satellite graphics. Decoder output passes through PostedView:
// each call queues an operation, one posted message wakes the dialog, and ApplyView carries the
// batch out on the dialog's own thread. OnStart opens the port, hands over settings and files and
// then starts the decoder. OnStop halts both threads before it writes the report and closes the
// files. HaltThreads is shared with the closing paths and does nothing unless m_bRunning is set.
constexpr UINT kViewNotice = WM_APP + 1;
constexpr int kWidth = 800, kHeight = 480;
constexpr UINT kNavPeriodMs = 3000, kTestPeriodMs = 1000;
constexpr int kDefaultThresholdIndex = 8;  // "40"
constexpr int kElevationMask = 5;
constexpr double kPi = 3.14159;
constexpr DWORD kRO = ES_READONLY | WS_VISIBLE;
constexpr DWORD kVis = WS_VISIBLE;
constexpr DWORD kCombo = CBS_DROPDOWNLIST | WS_TABSTOP | WS_VISIBLE;
constexpr DWORD kPush = WS_TABSTOP | WS_VISIBLE;
constexpr int kFieldsTop = 236, kFieldPitch = 36;
constexpr int kGraphFontHeight = 12;  // the graphic's labels fit their 12-pixel boxes

// The kind decides what an operation's id means: the control for kText, the on or off flag for
// kRedraw, and nothing for the others.
enum ViewKind { kClear, kAdd, kRedraw, kText, kBeep, kUpdate };

// Fields, labels and label texts are parallel arrays: entry i of each belongs to the same row, so
// they must be changed together.
constexpr UINT kStatsFields[] = {IDC_NMEA_TOP4, IDC_NMEA_SAT_USE, IDC_NMEA_TIME_SYNC,
                                 IDC_NMEA_CONSTELLATION, IDC_NMEA_FIRST_SIGNAL};
constexpr UINT kStatsLabels[] = {IDC_FR_LABEL_TOP4, IDC_FR_LABEL_SAT_USE, IDC_FR_LABEL_TIME_SYNC,
                                 IDC_FR_LABEL_CONSTELLATION, IDC_FR_LABEL_FIRST_SIGNAL};
constexpr const char16_t* kStatsLabelTexts[] = {
    u"상위 4개위성 C/N평균", u"위성사용 시작 시간(초)", u"시각동기에 걸린 시간(초)",
    u"위성배치 검색 시간(초)", u"15dB이상 수신 시작(초)"};

AFX_DLGTEMPLATE MakeTemplate() {
    AFX_DLGTEMPLATE t{102, u"fixreader v1.22 (800 x 480)", kWidth, kHeight, {}};
    t.items = {
        {IDC_FR_PORT, WC_COMBOBOX, nullptr, 8, 40, 96, 32, kCombo},
        {IDC_FR_BAUD, WC_COMBOBOX, nullptr, 110, 40, 120, 32, kCombo},
        {0xFFFF, WC_STATIC, u"LOG", 238, 46, 40, 24, kVis},
        {IDC_FR_LOG_NUMBER, WC_COMBOBOX, nullptr, 280, 40, 84, 32, kCombo},
        {IDC_FR_START, WC_BUTTON, u"START", 8, 80, 100, 36, kPush},
        {IDC_FR_COLD_RESET, WC_BUTTON, u"콜드리셋", 114, 80, 100, 36, kPush},
        {IDC_FR_FACTORY_RESET, WC_BUTTON, u"공장리셋", 220, 80, 100, 36, kPush},
        {IDC_FR_WARM_RESET, WC_BUTTON, u"Warm", 326, 80, 40, 36, WS_DISABLED},
        {0xFFFF, WC_STATIC, u"테스트시간", 8, 128, 90, 24, kVis},
        {IDC_NMEA_RMC_COUNT, WC_EDIT, u"0", 100, 124, 60, 30, kRO},
        {0xFFFF, WC_STATIC, u"of", 166, 128, 24, 24, kVis},
        {IDC_FR_LENGTH, WC_COMBOBOX, nullptr, 192, 124, 84, 32, kCombo},
        {0xFFFF, WC_STATIC, u"파란색 표시 기준 C/N", 8, 166, 170, 24, kVis},
        {IDC_FR_THRESHOLD, WC_COMBOBOX, nullptr, 180, 160, 70, 32, kCombo},
        {IDC_FR_VIEW, WC_BUTTON, u"화면전환", 258, 160, 106, 32, BS_AUTOCHECKBOX | kPush},
        {IDC_NMEA_TTFF, WC_EDIT, u"", 8, 198, 356, 30, kRO},
        {IDC_NMEA_LIST, WC_LISTBOX, nullptr, 8, kFieldsTop, 356, kHeight - kFieldsTop - 8,
         LBS_NOINTEGRALHEIGHT},
    };
    for (size_t i = 0; i < std::size(kStatsFields); ++i) {
        // Rows start at 240 and step by 36, so the fifth is at 384 and ends at 414, inside the
        // 480-pixel window. They lie over the list's area, and ShowStatsView lets only one of the
        // two show.
        int y = kFieldsTop + 4 + static_cast<int>(i) * kFieldPitch;
        t.items.push_back(
            {kStatsLabels[i], WC_STATIC, kStatsLabelTexts[i], 8, y + 4, 250, 24, kVis});
        t.items.push_back({kStatsFields[i], WC_EDIT, u"0", 262, y, 100, 30, kRO});
    }
    return t;
}

// Must stay above kFixreaderResource, which is built from it: objects in one source file are
// initialised in the order they are declared.
const AFX_DLGTEMPLATE kFixreader = MakeTemplate();
const AfxDialogResource kFixreaderResource(kFixreader);

// Null and INVALID_HANDLE_VALUE both count as no port, so callers need only this one test before
// they close.
bool PortSet(HANDLE h) {
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}

}  // namespace

const AFX_DLGTEMPLATE& FixreaderTemplate() {
    return kFixreader;
}

// --- the view the decoding thread writes into ---

void CFixreaderDlg::PostedView::Queue(Op op) {
    std::lock_guard guard(m_lock);
    m_ops.push_back(std::move(op));
    // Only the first operation since the last Take posts a message. A burst of fifty costs one
    // notice, and the dialog's message queue does not fill up.
    if (!m_bPosted) {
        m_bPosted = true;
        ::PostMessageW(m_dlg.GetSafeHwnd(), kViewNotice, 0, 0);
    }
}

std::deque<CFixreaderDlg::PostedView::Op> CFixreaderDlg::PostedView::Take() {
    std::lock_guard guard(m_lock);
    // The flag is cleared under the same lock that empties the queue. An operation added just
    // afterwards finds it false and posts a new notice, so none is left waiting unseen.
    m_bPosted = false;
    std::deque<Op> ops;
    // Swapping hands over the whole batch in order and lets the lock go before any control is
    // touched, so the decoder is not held up by drawing.
    ops.swap(m_ops);
    return ops;
}

void CFixreaderDlg::PostedView::ListClear() {
    Queue({kClear, 0, {}});
}
void CFixreaderDlg::PostedView::ListAdd(const WCHAR* text) {
    Queue({kAdd, 0, text});
}
void CFixreaderDlg::PostedView::ListSetRedraw(BOOL redraw) {
    Queue({kRedraw, redraw, {}});
}
void CFixreaderDlg::PostedView::SetItemText(int id, const WCHAR* text) {
    Queue({kText, id, text});
}
void CFixreaderDlg::PostedView::Beep() {
    Queue({kBeep, 0, {}});
}
void CFixreaderDlg::PostedView::UpdateView() {
    Queue({kUpdate, 0, {}});
}

// --- the dialog ---

BEGIN_MESSAGE_MAP(CFixreaderDlg, CDialog)
ON_BN_CLICKED(IDC_FR_START, &CFixreaderDlg::OnStart)
ON_BN_CLICKED(IDC_FR_FACTORY_RESET, &CFixreaderDlg::OnFactoryReset)
ON_BN_CLICKED(IDC_FR_WARM_RESET, &CFixreaderDlg::OnWarmReset)
ON_BN_CLICKED(IDC_FR_COLD_RESET, &CFixreaderDlg::OnColdReset)
ON_BN_CLICKED(IDC_FR_VIEW, &CFixreaderDlg::OnViewToggle)
ON_MESSAGE(kViewNotice, &CFixreaderDlg::OnViewNotice)
ON_WM_TIMER()
ON_WM_PAINT()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CFixreaderDlg::CFixreaderDlg() : CDialog(kFixreader) {
    // The decoder has its view before OnStart can start the thread that writes to it.
    m_decoder.SetView(&m_view);
}

CFixreaderDlg::~CFixreaderDlg() {
    // Does nothing if OnDestroy has already halted the threads, because m_bRunning is false by
    // then.
    HaltThreads();
    if (m_hMutex) CloseHandle(m_hMutex);
}

void CFixreaderDlg::ShowBox(LPCTSTR text) {
    AfxMessageBox(text, MB_OK);
}

BOOL CFixreaderDlg::OnInitDialog() {
    m_hMutex = CreateMutexW(nullptr, TRUE, kFixreaderMutex);
    // Must follow CreateMutexW directly, since another call could overwrite the last error. A
    // second copy still receives a handle to the existing mutex, which the destructor closes.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        EndDialog(IDOK);  // a second copy closes at once
        return FALSE;
    }
    // The next copy detects that the name exists, not who owns it, so ownership can be given up
    // while the handle stays open.
    ReleaseMutex(m_hMutex);  // kept open for the life of the process

    CDialog::OnInitDialog();
    m_port.SubclassDlgItem(IDC_FR_PORT, this);
    m_baud.SubclassDlgItem(IDC_FR_BAUD, this);
    m_logNumber.SubclassDlgItem(IDC_FR_LOG_NUMBER, this);
    m_threshold.SubclassDlgItem(IDC_FR_THRESHOLD, this);
    m_length.SubclassDlgItem(IDC_FR_LENGTH, this);
    m_list.SubclassDlgItem(IDC_NMEA_LIST, this);
    HICON icon = AfxGetApp() ? AfxGetApp()->LoadIcon(128) : nullptr;
    SetIcon(icon, TRUE);
    SetIcon(icon, FALSE);
    SetWindowPos(nullptr, 0, 0, kWidth, kHeight, SWP_NOZORDER | SWP_NOACTIVATE);

    int comport = -1, baud = kNmeaDefaultBaud;
    if (CWinApp* app = AfxGetApp()) {
        comport = static_cast<int>(app->GetProfileInt(u"NMEA", u"COMPORT", -1));
        // -1 can only mean that no port has been stored yet, so the first run writes both defaults
        // into the profile.
        if (comport == -1) {
            comport = 0;
            app->WriteProfileInt(u"NMEA", u"COMPORT", 0);
            app->WriteProfileInt(u"NMEA", u"BAUD", kNmeaDefaultBaud);
        }
        baud = static_cast<int>(app->GetProfileInt(u"NMEA", u"BAUD", kNmeaDefaultBaud));
    }
    // The result holds list positions, not a port number or a rate. They select the combo entries
    // here and index kNmeaBaudRates in OnStart.
    NmeaLineChoice line = NmeaLineFromProfile(comport, baud);

    SetTimer(kFixreaderNavTimer, kNavPeriodMs);

    // The entries must keep the order of kNmeaBaudRates, because the selected position is used as
    // an index into that array.
    for (DWORD rate : kNmeaBaudRates) m_baud.AddString(ce::format(u"%u", rate).c_str());
    m_baud.SetCurSel(line.baud_index);
    for (int i = 1; i <= kNmeaPortCount; ++i) m_port.AddString(ce::format(u"COM%d", i).c_str());
    m_port.SetCurSel(line.port_index);
    // Entry 0 is 32, so the default index 8 selects 32 + 8 = 40. Changing the range's start means
    // changing that index too.
    for (int i = 32; i <= 46; ++i) m_threshold.AddString(ce::format(u"%d", i).c_str());
    m_threshold.SetCurSel(kDefaultThresholdIndex);
    // 0 stands for a test without a time limit: OnTimer stops a test only when the length is not
    // 0.
    for (int i = 0; i <= 300; i += 30) m_length.AddString(ce::format(u"%d", i).c_str());
    m_length.SetCurSel(0);
    // 0 means no log files; OnStart opens them from number 1 on.
    for (int i = 0; i <= 49; ++i) m_logNumber.AddString(ce::format(u"%d", i).c_str());
    m_logNumber.SetCurSel(0);

    ShowStatsView(IsDlgButtonChecked(IDC_FR_VIEW) != BST_CHECKED);
    return TRUE;
}

// Reads the leading digits of a control's text and stops at the first other character, so "120"
// builds up as 1, 12, 120 and an empty text gives 0. The combos are drop-down lists filled by
// OnInitDialog, so the values stay small.
int CFixreaderDlg::ComboNumber(UINT id) {
    CString text;
    GetDlgItemText(id, text);
    int v = 0;
    for (int i = 0; i < text.GetLength() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        v = v * 10 + (text[i] - u'0');
    return v;
}

void CFixreaderDlg::OnStart() {
    CString caption;
    GetDlgItemText(IDC_FR_START, caption);
    // The caption is the button's state: anything other than START means a test is on, and the
    // press ends it.
    if (caption != CString(u"START")) {
        OnStop();
        return;
    }
    // The last halt left the stop flag set, so it is cleared before the port and its reader start
    // again.
    NmeaReaderSetStop(false);
    SetTimer(kFixreaderTestTimer, kTestPeriodMs);

    NmeaLineChoice line = NmeaLineFromProfile(m_port.GetCurSel(), m_baud.GetCurSel());
    std::u16string port = ce::format(u"COM%d:", line.port_index + 1);
    CWinApp* app = AfxGetApp();
    // What is stored is the position in the rate list, which is what OnInitDialog expects to read
    // back.
    if (app) app->WriteProfileInt(u"NMEA", u"BAUD", line.baud_index);
    if (!NmeaPortOpen(port.c_str(), kNmeaBaudRates[line.baud_index])) {
        // What the open left behind goes again, so the next START finds a closed port.
        KillTimer(kFixreaderTestTimer);
        // m_bRunning is still false here, so HaltThreads would return at once; the clean-up has to
        // be done in place.
        HANDLE h = NmeaPortHandle();
        if (PortSet(h)) NmeaPortClose(h);
        NmeaReaderSetStop(true);
        if (!NmeaReaderWaitEnd(kFixreaderJoinMs))
            ce::log_line("fixreader", "ERROR: the port's reader did not end");
        ShowBox(u"PortInitialize Fails");
        return;
    }
    // The port is remembered only once it has opened, whereas the baud choice was stored before
    // the attempt.
    if (app) app->WriteProfileInt(u"NMEA", u"COMPORT", line.port_index);

    T_NMEA_TEST_SETTINGS settings;
    settings.nCnThreshold = ComboNumber(IDC_FR_THRESHOLD);
    settings.nTestLength = ComboNumber(IDC_FR_LENGTH);
    settings.nElevMask = kElevationMask;
    // The settings are taken from the combos once per START, before the thread runs. A choice
    // changed during a test counts from the next START.
    m_decoder.SetSettings(settings);
    SYSTEMTIME now{};
    GetLocalTime(&now);
    int log_number = ComboNumber(IDC_FR_LOG_NUMBER);
    if (log_number >= 1) {
        std::u16string path = FilesPath();
        m_decoder.OpenFiles(log_number, now, path.empty() ? nullptr : path.c_str());
    }
    // Set before the decoder is started, so that even if its thread fails, the open port and its
    // reader are still closed by the next press or by OnDestroy.
    m_bRunning = true;
    m_decoder.MeasureRestart();
    if (!m_decoder.StartThread()) ShowBox(u"DecodePacket Thread Fails");
    SetDlgItemText(IDC_FR_START, u"STOP");
}

// Called by OnStop, OnDestroy and the destructor, in whichever order they come; the first call
// does the work and the rest return at once.
void CFixreaderDlg::HaltThreads() {
    if (!m_bRunning) return;
    // Both stop flags are raised before the port is closed and before either wait, so the two
    // threads can wind down at the same time.
    NmeaReaderSetStop(true);
    m_decoder.SetStop(true);
    HANDLE h = NmeaPortHandle();
    // The destructor may get here without a window, and then a failed close shows no message box.
    if (PortSet(h) && !NmeaPortClose(h) && m_hWnd) ShowBox(u"PortClose Failed");
    // Each wait is limited to kFixreaderJoinMs. A thread that does not end in time is logged and
    // the halt goes on, so the dialog does not freeze.
    if (!NmeaReaderWaitEnd(kFixreaderJoinMs))
        ce::log_line("fixreader", "ERROR: the port's reader did not end in %u ms",
                     kFixreaderJoinMs);
    if (!m_decoder.StopThread(kFixreaderJoinMs))
        ce::log_line("fixreader", "ERROR: the decoding thread did not end in %u ms",
                     kFixreaderJoinMs);
    m_bRunning = false;
}

void CFixreaderDlg::OnStop() {
    // InitInstance also calls this after the window has gone, hence the checks around the timer
    // and the caption.
    if (m_hWnd) KillTimer(kFixreaderTestTimer);
    HaltThreads();
    // Both threads have ended: the report and the files are the dialog's alone now.
    m_decoder.WriteSatelliteReport();
    m_decoder.CloseFiles();
    if (m_hWnd) SetDlgItemText(IDC_FR_START, u"START");
}

void CFixreaderDlg::OnTimer(UINT_PTR id) {
    if (id == kFixreaderNavTimer) {
        // The state counts ticks of 3000 ms: the first moves it from 0 to 1, the second, about six
        // seconds after opening, starts the program, and later ones do nothing.
        if (m_nNavState == 0) {
            m_nNavState = 1;
        } else if (m_nNavState == 1) {
            // Moved on before the attempt, so a failed start is not repeated at the next tick.
            m_nNavState = 2;
            PROCESS_INFORMATION pi{};
            if (CreateProcessW(kFixreaderNavigation, nullptr, nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, nullptr, &pi)) {
                // The started program runs on without these handles; keeping them would only leak
                // them.
                CloseHandle(pi.hThread);
                CloseHandle(pi.hProcess);
            } else {
                // Not tried again: the operator starts it by hand.
                ce::log_line("fixreader", "ERROR: the navigation program cannot start (%lu)",
                             static_cast<unsigned long>(GetLastError()));
            }
        }
    } else if (id == kFixreaderTestTimer) {
        int length = m_decoder.GetTestLength();
        // With a length of 30 the test ends at the first one-second tick that finds 30 or more
        // counted. The check runs on the dialog's thread because OnStop waits for the decoding
        // thread, which cannot wait for itself.
        if (length != 0 && m_decoder.GetRmcCount() >= length) OnStop();
    }
}

void CFixreaderDlg::SendReset(const char* command) {
    NmeaSendCommand(command);
    // Restarted after the command goes out, so the new measurement counts from the reset.
    m_decoder.MeasureRestart();
    for (UINT id : kStatsFields) SetDlgItemText(id, u"0");
}

void CFixreaderDlg::OnFactoryReset() {
    // The three reset commands differ only in the last number: 8 here, 2 for warm and 4 for cold.
    SendReset("$PSRF101,0,0,0,000,0,0,12,8");
}
void CFixreaderDlg::OnWarmReset() {
    SendReset("$PSRF101,0,0,0,000,0,0,12,2");
}
void CFixreaderDlg::OnColdReset() {
    SendReset("$PSRF101,0,0,0,000,0,0,12,4");
}

void CFixreaderDlg::ShowStatsView(bool stats) {
    // The list and the statistics rows occupy the same area, so one is always hidden when the
    // other is shown.
    m_list.ShowWindow(stats ? SW_HIDE : SW_SHOW);
    for (size_t i = 0; i < std::size(kStatsFields); ++i) {
        GetDlgItem(kStatsFields[i])->ShowWindow(stats ? SW_SHOW : SW_HIDE);
        GetDlgItem(kStatsLabels[i])->ShowWindow(stats ? SW_SHOW : SW_HIDE);
    }
    // The check box also chooses the graphic in OnPaint, sky plot or bars, so the window is
    // repainted along with the switch.
    Invalidate();
}

void CFixreaderDlg::OnViewToggle() {
    // The auto check box has already flipped when the click is reported, so its state is read and
    // not changed. That lets kUpdate call this merely to refresh the view.
    ShowStatsView(IsDlgButtonChecked(IDC_FR_VIEW) != BST_CHECKED);
}

LRESULT CFixreaderDlg::OnViewNotice(WPARAM, LPARAM) {
    ApplyView();
    return 0;
}

void CFixreaderDlg::ApplyView() {
    // Operations run in the order they were queued, which keeps a clear ahead of the lines added
    // after it. Anything queued meanwhile waits for its own notice.
    for (const PostedView::Op& op : m_view.Take()) {
        switch (op.kind) {
            case kClear:
                m_list.ResetContent();
                break;
            case kAdd:
                m_list.AddString(op.text.c_str());
                break;
            case kRedraw:
                m_list.SendMessage(WM_SETREDRAW, static_cast<WPARAM>(op.id));
                // Turning redraw back on does not paint what changed while it was off, so the list
                // is invalidated as well.
                if (op.id) m_list.Invalidate();
                break;
            case kText:
                SetDlgItemText(op.id, op.text.c_str());
                break;
            case kBeep:
                MessageBeep(MB_ICONEXCLAMATION);
                break;
            case kUpdate:
                OnViewToggle();
                break;
        }
    }
}

// A used satellite is blue or red and an unused one black or grey, the first of each pair being at
// or above the threshold. With 40, a used satellite at 40 is blue and at 39 red.
COLORREF CFixreaderDlg::SatColour(const T_NMEA_SAT& sat, int threshold) const {
    bool strong = sat.bCn >= threshold;
    if (sat.bUsed) return strong ? RGB(0, 0, 255) : RGB(255, 0, 0);
    return strong ? RGB(0, 0, 0) : RGB(128, 128, 128);
}

void CFixreaderDlg::OnPaint() {
    CPaintDC dc(this);
    RECT client{};
    GetClientRect(&client);
    dc.Rectangle(&client);  // the current (white) brush and (black) pen
    // The font is made at the first paint and kept for later ones.
    if (!m_font.GetSafeHandle()) {
        LOGFONTW lf{};
        lf.lfHeight = kGraphFontHeight;
        m_font.CreateFontIndirect(&lf);
    }
    CFont* old = dc.SelectObject(&m_font);
    // Indexed by satellite number from 1, hence the extra element. Drawing works on this local
    // array, so the decoder can go on while the window paints.
    T_NMEA_SAT sats[kNmeaMaxSat + 1];
    m_decoder.GetSatellites(sats);
    if (IsDlgButtonChecked(IDC_FR_VIEW) == BST_CHECKED)
        PaintSkyPlot(dc, client, sats);
    else
        PaintBars(dc, client, sats);
    // The font outlives this device context, so it is deselected before the context goes.
    dc.SelectObject(old);
}

void CFixreaderDlg::PaintSkyPlot(CDC& dc, const RECT& client,
                                 const T_NMEA_SAT (&sats)[kNmeaMaxSat + 1]) {
    // In a client area of 800 by 480 the centre is at 580, 240 - 30 = 210.
    const int cx = client.right - 220, cy = (client.bottom - client.top) / 2 - 30;
    // Without the empty brush, each circle would be filled and cover the axes' background inside
    // it.
    dc.SelectStockObject(NULL_BRUSH);
    for (int r : {100, 75, 50, 25}) dc.Ellipse(cx - r, cy - r, cx + r, cy + r);
    dc.MoveTo(cx - 100, cy);
    dc.LineTo(cx + 100, cy);
    dc.MoveTo(cx, cy - 100);
    dc.LineTo(cx, cy + 100);
    dc.SetBkColor(RGB(255, 255, 255));
    dc.SetBkMode(OPAQUE);
    const int threshold = m_decoder.GetCnThreshold();
    for (int id = 1; id <= kNmeaMaxSat; ++id) {
        const T_NMEA_SAT& s = sats[id];
        if (!s.bHeard || s.bCn == 0) continue;
        // Azimuth runs clockwise from north, while cosine and sine expect an angle anticlockwise
        // from east; 90 minus the azimuth converts it.
        double el = s.bElevation * kPi / 180.0, az = (90.0 - s.sAzimuth) * kPi / 180.0;
        // The distance from the centre is 100 * cos(elevation): 100 at the horizon, 0 overhead.
        // With the centre at 580, 210, elevation 60 and azimuth 90 give 580 + 50 = 630 and 210,
        // due right.
        int x = cx + static_cast<int>(100.0 * std::cos(el) * std::cos(az));
        // Subtracted because screen y grows downwards, which puts north at the top.
        int y = cy - static_cast<int>(100.0 * std::cos(el) * std::sin(az));
        dc.SetTextColor(SatColour(s, threshold));
        dc.TextOut(x - 6, y - 6, ce::format(u"%02d", id).c_str());
    }
}

void CFixreaderDlg::PaintBars(CDC& dc, const RECT& client,
                              const T_NMEA_SAT (&sats)[kNmeaMaxSat + 1]) {
    // An 800 by 480 client puts the foot of the bars at 405, 330.
    const int x0 = client.right - 395, y0 = client.bottom - 150;
    // The scale is 4 pixels per dB, so 40 is the 10 dB line and 200 the 50 dB line; 180 is an
    // extra line at 45 dB without a label.
    for (int dy : {200, 180, 160, 120, 80, 40}) {
        dc.MoveTo(x0 - 5, y0 - dy);
        dc.LineTo(x0 + 360, y0 - dy);
    }
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(0, 0, 0));
    const char16_t* labels[] = {u"50dB", u"40dB", u"30dB", u"20dB", u"10dB"};
    // Each label starts 7 pixels above its line, which centres the 16-pixel box roughly on it. The
    // entries must match the labels in order.
    const int tops[] = {207, 167, 127, 87, 47};
    for (int i = 0; i < 5; ++i) {
        RECT r{x0 - 36, y0 - tops[i], x0 - 24, y0 - tops[i] + 16};
        dc.DrawText(labels[i], -1, &r, DT_NOCLIP | DT_SINGLELINE);
    }
    // The empty scale is drawn even when no test runs; the bars need a running decoder.
    if (!m_bRunning || m_decoder.Stopped()) return;
    const int threshold = m_decoder.GetCnThreshold();
    int x = x0;
    for (int id = 1; id <= kNmeaMaxSat; ++id) {
        const T_NMEA_SAT& s = sats[id];
        if (!s.bHeard || s.bCn == 0) continue;
        // A value of 38 gives a bar 152 pixels high, so with its foot at 330 the top is at 178.
        const int top = y0 - 4 * s.bCn;
        dc.FillSolidRect(x, top, 24, y0 - top, SatColour(s, threshold));
        RECT idr{x + 5, y0 + 2, x + 17, y0 + 18};
        dc.DrawText(ce::format(u"%02d", id).c_str(), -1, &idr, DT_NOCLIP | DT_SINGLELINE);
        RECT cnr{x + 5, top - 19, x + 17, top - 3};
        dc.DrawText(ce::format(u"%02d", s.bCn).c_str(), -1, &cnr, DT_NOCLIP | DT_SINGLELINE);
        // Moves on only after a bar is drawn, so skipped satellites leave no gap. Bars are 24 wide
        // with 4 between them, and the thirteenth ends at x0 + 360, where the scale lines end.
        x += 28;
    }
}

void CFixreaderDlg::OnDestroy() {
    // The close box skips the stop routine, but no thread outlives the dialog.
    HaltThreads();
    // Stopping a timer that is not set does no harm, so neither needs a check.
    KillTimer(kFixreaderNavTimer);
    KillTimer(kFixreaderTestTimer);
    CDialog::OnDestroy();
}

BOOL CFixreaderApp::InitInstance() {
    // Must come before the dialog runs, because OnInitDialog reads the port and baud from the
    // profile kept under this key.
    SetRegistryKey(u"LUMERA");
    CFixreaderDlg dlg;
    m_pMainWnd = &dlg;
    INT_PTR result = dlg.DoModal();
    // The dialog is a local object, so the application must not keep a pointer to it once this
    // function ends.
    m_pMainWnd = nullptr;
    // OnDestroy has already halted the threads, so after an IDOK this is left to write the report
    // and close the files.
    if (result == IDOK) dlg.OnStop();
    // The dialog was the whole program, so FALSE ends it without entering the main message loop.
    return FALSE;
}
