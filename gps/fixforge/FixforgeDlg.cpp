// The GPS log player's dialog.
#include "FixforgeDlg.h"

#include <iterator>
#include <string>

#include "ce/afxdlgs.h"
#include "ce/storage.h"
#include "ce/storage_path.h"
#include "ce/systime.h"
#include "ce/ui_controls.h"

namespace {

constexpr int kListTop = 280;
constexpr int kWidth = 530;
constexpr int kHeight = 470;
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE;
constexpr DWORD kPush = WS_TABSTOP | WS_VISIBLE;

const AFX_DLGTEMPLATE kFixforge{
    102,
    u"Gps Simulator",
    kWidth,
    kHeight,
    {
        {0xFFFF, WC_STATIC, u"현재 위치", 8, 44, 86, 24, WS_VISIBLE},
        {IDC_FF_PATH, WC_EDIT, u"", 96, 40, 300, 30, ES_READONLY | WS_VISIBLE},
        {IDC_FF_LOG, WC_BUTTON, u"Log...", 402, 40, 58, 30, kPush},
        {IDC_FF_RECENT, WC_BUTTON, u"최 근", 464, 40, 58, 30, kPush},
        {0xFFFF, WC_STATIC, u"재생 위치", 8, 80, 86, 24, WS_VISIBLE},
        {IDC_FF_POS, TRACKBAR_CLASS, nullptr, 96, 76, 300, 32, WS_TABSTOP | WS_VISIBLE},
        {IDC_FF_POS_TEXT, WC_EDIT, u"", 402, 78, 120, 28, ES_READONLY | WS_VISIBLE},
        {0xFFFF, WC_STATIC, u"재생 속도", 8, 118, 86, 24, WS_VISIBLE},
        {IDC_FF_SPEED, TRACKBAR_CLASS, nullptr, 96, 114, 300, 32, WS_TABSTOP | WS_VISIBLE},
        {0xFFFF, WC_STATIC, u"3", 100, 146, 20, 18, WS_VISIBLE},
        {0xFFFF, WC_STATIC, u"2", 196, 146, 20, 18, WS_VISIBLE},
        {0xFFFF, WC_STATIC, u"1", 292, 146, 20, 18, WS_VISIBLE},
        {0xFFFF, WC_STATIC, u"0.01", 366, 146, 40, 18, WS_VISIBLE},
        {IDC_FF_PLAY, WC_BUTTON, u"재 생", 8, 170, 80, 34, kPush},
        {IDC_FF_STOP, WC_BUTTON, u"중 지", 94, 170, 80, 34, kPush},
        {IDC_FF_GPS, WC_BUTTON, u"GPS", 180, 170, 80, 34, kPush},
        {IDC_FF_DR, WC_BUTTON, u"DR", 266, 170, 80, 34, kPush},
        {IDC_FF_DETAIL, WC_BUTTON, u">>", 352, 170, 80, 34, kPush},
        {IDCANCEL, WC_BUTTON, u"닫 기", 438, 170, 84, 34, kPush},
        {IDC_FF_IGNORE_LOW, WC_BUTTON, u"저속 무시", 8, 210, 120, 28, kCheck},
        {IDC_FF_REPEAT, WC_BUTTON, u"반복", 134, 210, 90, 28, kCheck},
        {IDC_FF_TOPMOST, WC_BUTTON, u"TopMost", 230, 210, 120, 28, kCheck},
        {IDC_FF_DEFAULT_LOG, WC_BUTTON, u"1.txt", 356, 210, 100, 28, kCheck},
        {0xFFFF, WC_STATIC, u"대상 윈도우", 8, 246, 90, 24, WS_VISIBLE},
        {0xFFFF, WC_STATIC, u"Wnd", 100, 246, 44, 24, WS_VISIBLE},
        {IDC_FF_TITLE, WC_EDIT, u"", 146, 242, 96, 30, WS_TABSTOP | WS_VISIBLE},
        {0xFFFF, WC_STATIC, u"Class", 246, 246, 50, 24, WS_VISIBLE},
        {IDC_FF_CLASS, WC_EDIT, u"", 298, 242, 96, 30, WS_TABSTOP | WS_VISIBLE},
        {0xFFFF, WC_STATIC, u"Finder Tool:", 398, 246, 102, 24, WS_VISIBLE},
        {IDC_FF_FINDER, WC_STATIC, u"", 500, 242, 26, 30, SS_ICON | WS_VISIBLE},
        {IDC_FF_LIST, WC_LISTVIEW, nullptr, 8, kListTop, 514, kHeight - kListTop - 8,
         LVS_REPORT | WS_VISIBLE},
    }};
const AfxDialogResource kFixforgeResource(kFixforge);

struct Column {
    const char16_t* title;
    int width;
};
constexpr Column kColumns[] = {{u"순번", 40}, {u"경도", 70}, {u"위도", 70}, {u"방향", 40},
                               {u"속도", 40}, {u"위성", 40}, {u"HDOP", 52}, {u"시간", 70}};

CString Tenths(int v) {
    CString s;
    s.Format(u"%d.%d", v / 10, v % 10);
    return s;
}

// The time column: the fix's UTC date and time in local time; a fix without a date (every
// fix of a binary log) shows its UTC time of day.
CString TimeText(const T_GPS_FIX& f) {
    SYSTEMTIME st{};
    st.wHour = static_cast<WORD>(f.lTime / 10000000);
    st.wMinute = static_cast<WORD>((f.lTime / 1000 % 10000) / 100);
    st.wSecond = static_cast<WORD>(f.lTime / 1000 % 100);
    if (f.lDate != 0) {
        st.wYear = static_cast<WORD>(2000 + f.lDate % 100);
        st.wMonth = static_cast<WORD>((f.lDate % 10000) / 100);
        st.wDay = static_cast<WORD>(f.lDate / 10000);
        FILETIME utc{}, local{};
        if (SystemTimeToFileTime(&st, &utc) && FileTimeToLocalFileTime(&utc, &local))
            FileTimeToSystemTime(&local, &st);
    }
    CString s;
    s.Format(u"%02d:%02d:%02d", st.wHour, st.wMinute, st.wSecond);
    return s;
}

bool EndsWithGps(const CString& path) {
    std::u16string p(static_cast<LPCTSTR>(path));
    if (p.size() < 3) return false;
    std::u16string tail = p.substr(p.size() - 3);
    for (auto& c : tail)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return tail == u"gps";
}

}  // namespace

const AFX_DLGTEMPLATE& FixforgeTemplate() {
    return kFixforge;
}

BEGIN_MESSAGE_MAP(CFixforgeDlg, CDialog)
ON_BN_CLICKED(IDC_FF_PLAY, &CFixforgeDlg::OnPlay)
ON_BN_CLICKED(IDC_FF_STOP, &CFixforgeDlg::OnStop)
ON_BN_CLICKED(IDC_FF_GPS, &CFixforgeDlg::OnStep)
ON_BN_CLICKED(IDC_FF_LOG, &CFixforgeDlg::OnLogButton)
ON_BN_CLICKED(IDC_FF_RECENT, &CFixforgeDlg::OnRecent)
ON_BN_CLICKED(IDC_FF_DETAIL, &CFixforgeDlg::OnDetailToggle)
ON_BN_CLICKED(IDC_FF_TOPMOST, &CFixforgeDlg::OnTopMost)
HU_MOUSE_ENTRY(WM_LBUTTONDOWN, OnFinderDown)
HU_MOUSE_ENTRY(WM_LBUTTONUP, OnFinderUp)
ON_WM_TIMER()
ON_WM_HSCROLL()
ON_WM_COPYDATA()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CFixforgeDlg::CFixforgeDlg() : CDialog(kFixforge) {}
CFixforgeDlg::~CFixforgeDlg() = default;

void CFixforgeDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_FF_POS, m_pos);
    DDX_Control(dx, IDC_FF_SPEED, m_speed);
    DDX_Control(dx, IDC_FF_LIST, m_list);
}

void CFixforgeDlg::ShowBox(LPCTSTR text, UINT type) {
    AfxMessageBox(text, type);
}

BOOL CFixforgeDlg::OnInitDialog() {
    CDialog::OnInitDialog();  // binds the sliders and the list
    CWinApp* app = AfxGetApp();
    m_title = app ? app->GetProfileString(u"FindTarget", u"WndName", u"Tarn") : CString(u"Tarn");
    m_class = app ? app->GetProfileString(u"FindTarget", u"ClsName", u"TarnClass")
                  : CString(u"TarnClass");
    m_bDetail = app && app->GetProfileInt(u"Option", u"Detail", 0) != 0;
    m_ignoreLow = app ? static_cast<int>(app->GetProfileInt(u"Option", u"IgnoreLowSpeed", 1)) : 1;
    SetDlgItemText(IDC_FF_TITLE, m_title);
    SetDlgItemText(IDC_FF_CLASS, m_class);
    CheckDlgButton(IDC_FF_IGNORE_LOW, m_ignoreLow ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_FF_REPEAT, BST_CHECKED);
    CheckDlgButton(IDC_FF_TOPMOST, BST_CHECKED);
    CheckDlgButton(IDC_FF_DEFAULT_LOG, BST_UNCHECKED);
    EnableButtons(false, false, false, false);

    m_pos.SetRange(0, 0);
    m_pos.SetPageSize(10);
    m_speed.SetRange(10, 3000);
    m_speed.SetPageSize(100);
    m_speed.SetPos(2010);
    m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i)
        m_list.InsertColumn(i, kColumns[i].title, LVCFMT_RIGHT, kColumns[i].width);

    RECT r{};
    GetWindowRect(&r);
    m_detailed = {r.right - r.left, r.bottom - r.top};
    m_compact = {r.right - r.left, kListTop};
    SetDetail(m_bDetail);
    OnTopMost();
    return TRUE;
}

void CFixforgeDlg::EnableButtons(bool play, bool stop, bool gps, bool dr) {
    GetDlgItem(IDC_FF_PLAY)->EnableWindow(play);
    GetDlgItem(IDC_FF_STOP)->EnableWindow(stop);
    GetDlgItem(IDC_FF_GPS)->EnableWindow(gps);
    GetDlgItem(IDC_FF_DR)->EnableWindow(dr);
}

void CFixforgeDlg::SetDetail(bool detailed) {
    m_bDetail = detailed;
    const SIZE& s = detailed ? m_detailed : m_compact;
    SetWindowPos(nullptr, 0, 0, s.cx, s.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetDlgItemText(IDC_FF_DETAIL, detailed ? u"<<" : u">>");
}

void CFixforgeDlg::OnDetailToggle() {
    SetDetail(!m_bDetail);
}

void CFixforgeDlg::OnTopMost() {
    bool top = IsDlgButtonChecked(IDC_FF_TOPMOST) == BST_CHECKED;
    SetWindowPos(top ? &wndTopMost : &wndNoTopMost, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CFixforgeDlg::OnOK() {
    ReadControls();
    if (CWinApp* app = AfxGetApp()) {
        CString path;
        GetDlgItemText(IDC_FF_PATH, path);
        app->WriteProfileString(u"FindTarget", u"WndName", m_title);
        app->WriteProfileString(u"FindTarget", u"ClsName", m_class);
        app->WriteProfileString(u"Path", u"LogFile", path);
        app->WriteProfileInt(u"Option", u"Detail", m_bDetail ? 1 : 0);
        app->WriteProfileInt(u"Option", u"TopMost",
                             IsDlgButtonChecked(IDC_FF_TOPMOST) == BST_CHECKED);
        app->WriteProfileInt(u"Option", u"DefaultLog",
                             IsDlgButtonChecked(IDC_FF_DEFAULT_LOG) == BST_CHECKED);
        app->WriteProfileInt(u"Option", u"IgnoreLowSpeed", m_ignoreLow);
    }
    EndDialog(IDOK);
}

void CFixforgeDlg::OnFinderDown(UINT, CPoint point) {
    // The icon is a picture that lets touches through, so the press reaches the dialog.
    CWnd* icon = GetDlgItem(IDC_FF_FINDER);
    if (!icon) return;
    CRect r;
    icon->GetWindowRect(&r);
    POINT at = point;
    ClientToScreen(&at);
    if (!r.PtInRect(at)) return;
    SetCapture();
    CWinApp* app = AfxGetApp();
    HCURSOR before = ::SetCursor(app ? app->LoadCursor(kFixforgeFinderCursor) : nullptr);
    if (!m_bFinding) m_hCursorBefore = before;  // a drag whose release was lost starts again
    m_bFinding = true;
}

void CFixforgeDlg::OnFinderUp(UINT, CPoint point) {
    if (!m_bFinding) return;
    m_bFinding = false;
    ::ReleaseCapture();
    ::SetCursor(m_hCursorBefore);
    POINT at = point;
    ClientToScreen(&at);
    HWND under = ::WindowFromPoint(at);
    if (!under) return;
    WCHAR title[256] = {}, cls[256] = {};
    ::GetWindowTextW(under, title, static_cast<int>(std::size(title)));
    ::GetClassNameW(under, cls, static_cast<int>(std::size(cls)));
    m_target.Set(under);
    SetDlgItemText(IDC_FF_TITLE, title);
    SetDlgItemText(IDC_FF_CLASS, cls);
}

void CFixforgeDlg::ReadControls() {
    GetDlgItemText(IDC_FF_TITLE, m_title);
    GetDlgItemText(IDC_FF_CLASS, m_class);
    m_ignoreLow = IsDlgButtonChecked(IDC_FF_IGNORE_LOW) == BST_CHECKED;
    m_repeat = IsDlgButtonChecked(IDC_FF_REPEAT) == BST_CHECKED;
}

void CFixforgeDlg::OpenLog(LPCWSTR path, int kind) {
    if (kind == kFixforgeBinary) {
        SetDlgItemText(IDC_FF_PATH, path);
        if (m_log.Open(path) != 0) {
            SetDlgItemText(IDC_FF_PATH, u"");
            m_nPosition = m_nTotal = 0;
            m_nKind = kFixforgeNone;
            EnableButtons(false, true, false, false);
            ShowBox(u"읽을 수 없는 파일 형식입니다.", MB_ICONERROR);
            return;
        }
        m_nTotal = m_log.GetCount();
        m_nPosition = m_log.GetIndex();
    } else {
        m_text.Close();
        SetDlgItemText(IDC_FF_PATH, path);
        if (m_text.Open(path) != 0) {
            ShowBox(u"File을 열 수 없습니다", MB_ICONERROR);
            return;
        }
        m_nTotal = m_text.GetTotal();
        m_nPosition = 0;
    }
    EnableButtons(true, false, true, false);
    m_nKind = kind == kFixforgeBinary ? kFixforgeBinary : kFixforgeText;
    m_pos.SetRange(0, m_nTotal);
    ShowPosition();
}

void CFixforgeDlg::OnLogButton() {
    if (IsDlgButtonChecked(IDC_FF_DEFAULT_LOG) == BST_CHECKED) {
        WCHAR own[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, own, MAX_PATH);
        std::u16string path(own);
        path = std::u16string(ce::storage::folder_part(path)) + u"1.txt";
        OpenLog(path.c_str(), 0);
        return;
    }
    CFileDialog chooser(TRUE, u"gps", nullptr, OFN_HIDEREADONLY,
                        u"GPS Log File (*.gps;*.txt)|*.gps;*.txt|", this);
    if (chooser.DoModal() != IDOK) return;
    CString ext = chooser.GetFileExt();
    OpenLog(chooser.GetPathName(), EndsWithGps(ext) ? kFixforgeBinary : kFixforgeText);
}

void CFixforgeDlg::OnRecent() {
    CString path =
        AfxGetApp() ? AfxGetApp()->GetProfileString(u"Path", u"LogFile", u"") : CString();
    if (path.IsEmpty()) {
        ShowBox(u"최근 파일이 없습니다.", MB_ICONERROR);
        return;
    }
    OpenLog(path, EndsWithGps(path) ? kFixforgeBinary : kFixforgeText);
}

void CFixforgeDlg::OnPlay() {
    SetTimer(static_cast<UINT_PTR>(m_nKind), static_cast<UINT>(FixforgePeriodMs(m_speed.GetPos())));
    EnableButtons(false, true, false, false);
    GetDlgItem(IDC_FF_LOG)->EnableWindow(FALSE);
    GetDlgItem(IDC_FF_RECENT)->EnableWindow(FALSE);
}

void CFixforgeDlg::OnStop() {
    KillTimer(kFixforgeBinary);
    KillTimer(kFixforgeText);
    EnableButtons(true, false, true, false);
    GetDlgItem(IDC_FF_LOG)->EnableWindow(TRUE);
    GetDlgItem(IDC_FF_RECENT)->EnableWindow(TRUE);
}

void CFixforgeDlg::OnTimer(UINT_PTR id) {
    if (id == kFixforgeBinary) StepBinary();
    if (id == kFixforgeText) StepText();
}

void CFixforgeDlg::OnStep() {
    // With a text log open, "GPS" does one text step.
    if (m_nKind == kFixforgeText)
        StepText();
    else
        StepBinary();
}

bool CFixforgeDlg::FindTarget() {
    if (m_target.Find(std::u16string(static_cast<LPCTSTR>(m_title)),
                      std::u16string(static_cast<LPCTSTR>(m_class))))
        return true;
    OnStop();
    ShowBox(u"대상 Window를 찾을 수 없습니다.", MB_ICONERROR);
    return false;
}

void CFixforgeDlg::StepBinary() {
    ReadControls();
    if (!FindTarget()) return;
    if (!GpsPickRecord(m_log, m_ignoreLow != 0)) {
        OnStop();
        ShowBox(u"GpsData 읽기 오류", MB_OK);
        return;
    }
    T_GPS_FIX fix = FixFromRecord(m_log.GetRecord());
    int number = m_log.GetIndex() + 1;
    if (!m_target.Send(m_hWnd, CDS_GPS_FIX, &fix, sizeof fix)) {
        OnStop();
        ShowBox(u"대상 Window를 찾을 수 없습니다.", MB_ICONERROR);
        return;
    }
    AddFix(number, fix);
    if (!GpsAdvance(m_log)) {
        OnStop();
        ShowBox(u"GpsData 읽기 오류", MB_OK);
        return;
    }
    m_nPosition = m_log.GetIndex();
    ShowPosition();
}

void CFixforgeDlg::StepText() {
    ReadControls();
    if (!FindTarget()) return;
    if (!m_text.ReadChunk(m_abChunk, m_repeat != 0)) return;  // the end: the timer goes on
    m_reader.Feed(m_abChunk);
    if (m_bDetail) AddFix(m_text.GetPosition(), m_reader.GetFix());
    if (!m_target.Send(m_hWnd, CDS_NMEA_TEXT, m_abChunk, sizeof m_abChunk)) {
        OnStop();
        ShowBox(u"대상 Window를 찾을 수 없습니다.", MB_ICONERROR);
        return;
    }
    m_nPosition = m_text.GetPosition();
    ShowPosition();
}

void CFixforgeDlg::ShowPosition() {
    CString text;
    text.Format(u"%6d / %6d", m_nPosition, m_nTotal);
    SetDlgItemText(IDC_FF_POS_TEXT, text);
    m_pos.SetPos(m_nPosition);
}

void CFixforgeDlg::AddFix(int number, const T_GPS_FIX& fix) {
    CString cells[8];
    cells[0].Format(u"%d", number);
    cells[1].Format(u"%d", fix.lLongitude);
    cells[2].Format(u"%d", fix.lLatitude);
    cells[3] = Tenths(fix.sHeading);
    cells[4] = Tenths(fix.sSpeed);
    cells[5].Format(u"%d", fix.bSatsUsed);
    cells[6] = Tenths(fix.sHdop);
    cells[7] = TimeText(fix);
    m_list.InsertItem(0, cells[0]);
    for (int i = 1; i < 8; ++i) m_list.SetItemText(0, i, cells[i]);
    while (m_list.GetItemCount() > kFixforgeListRows) m_list.DeleteItem(m_list.GetItemCount() - 1);
}

void CFixforgeDlg::OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
    ReadControls();
    HWND h = bar ? bar->GetSafeHwnd() : nullptr;
    if (h == m_pos.GetSafeHwnd()) {
        int p = m_pos.GetPos();
        if (m_nKind == kFixforgeBinary) m_log.Seek(p);
        if (m_nKind == kFixforgeText) m_text.Seek(p);
        m_nPosition = p;
        ShowPosition();
    } else if (h == m_speed.GetSafeHwnd()) {
        if (GetDlgItem(IDC_FF_STOP)->IsWindowEnabled()) {
            UINT period = static_cast<UINT>(FixforgePeriodMs(m_speed.GetPos()));
            SetTimer(static_cast<UINT_PTR>(m_nKind), period);
        }
    }
}

void CFixforgeDlg::OnDestroy() {
    m_text.Close();
    CDialog::OnDestroy();
}

BOOL CFixforgeApp::InitInstance() {
    SetRegistryKey(u"RQN");
    CFixforgeDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;
}
