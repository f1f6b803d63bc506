#include "WheelkeysDlg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ce/debug.h"
#include "ce/storage.h"
#include "system/FactoryTools.h"
#include "system/UnitProtocol.h"

namespace {

const AFX_DLGTEMPLATE kMain{
    IDD_WHEELKEYS_DIALOG,
    u"ZAL Wheelkeys Software",
    360,
    240,
    {
        {IDC_WK_PORT, WC_BUTTON, u"SWC Port Informations", 20, 50, 320, 44, WS_VISIBLE},
        {IDC_WK_LOOKUP, WC_BUTTON, u"SWC Lookup Table", 20, 110, 320, 44, WS_VISIBLE},
        {IDC_WK_EXIT, WC_BUTTON, u"Exit", 20, 176, 320, 44, WS_VISIBLE},
    }};
const AfxDialogResource kMainRes(kMain);

const AFX_DLGTEMPLATE kPort{IDD_SWC_PORT,
                            u"SWC Port Informations",
                            360,
                            210,
                            {
                                {0xFFFF, WC_STATIC, u"Channel 0 : ", 20, 56, 120, 26, WS_VISIBLE},
                                {IDC_PORT_VALUE0, WC_STATIC, u"", 140, 56, 100, 26, WS_VISIBLE},
                                {IDC_PORT_GET0, WC_BUTTON, u"Get", 250, 50, 90, 38, WS_VISIBLE},
                                {0xFFFF, WC_STATIC, u"Channel 1 : ", 20, 106, 120, 26, WS_VISIBLE},
                                {IDC_PORT_VALUE1, WC_STATIC, u"", 140, 106, 100, 26, WS_VISIBLE},
                                {IDC_PORT_GET1, WC_BUTTON, u"Get", 250, 100, 90, 38, WS_VISIBLE},
                                {IDOK, WC_BUTTON, u"OK", 250, 156, 90, 38, WS_VISIBLE},
                            }};
const AfxDialogResource kPortRes(kPort);

// Two columns of twelve rows (channel 0 left, channel 1 right), then the run's controls.
AFX_DLGTEMPLATE lookup_template() {
    AFX_DLGTEMPLATE t{IDD_SWC_LOOKUP, u"SWC Lookup Table", 800, 480, {}};
    static const char16_t* const kLabels[kSwcRows] = {
        u"1",  u"2",  u"3",  u"4",  u"5",  u"6",  u"7",  u"8",  u"9",  u"10", u"11", u"12",
        u"13", u"14", u"15", u"16", u"17", u"18", u"19", u"20", u"21", u"22", u"23", u"24"};
    for (int row = 0; row < kSwcRows; ++row) {
        int x = row < 12 ? 16 : 408, y = 40 + (row % 12) * 28;
        t.items.push_back({0xFFFF, WC_STATIC, kLabels[row], x, y, 36, 26, WS_VISIBLE});
        t.items.push_back({IDC_LK_KEY0 + row, WC_STATIC, u"", x + 40, y, 200, 26, WS_VISIBLE});
        t.items.push_back({IDC_LK_AD0 + row, WC_STATIC, u"", x + 250, y, 100, 26, WS_VISIBLE});
    }
    t.items.push_back({IDC_LK_PROGRESS, PROGRESS_CLASS, nullptr, 16, 384, 470, 24, WS_VISIBLE});
    t.items.push_back({IDC_LK_STATUS, WC_STATIC, u"", 16, 420, 470, 26, WS_VISIBLE});
    t.items.push_back({IDC_LK_GET, WC_BUTTON, u"Get", 500, 410, 90, 44, WS_VISIBLE});
    t.items.push_back({IDC_LK_SAVE, WC_BUTTON, u"Save", 600, 410, 90, 44, WS_VISIBLE});
    t.items.push_back({IDOK, WC_BUTTON, u"OK", 700, 410, 90, 44, WS_VISIBLE});
    return t;
}
const AFX_DLGTEMPLATE kLookup = lookup_template();
const AfxDialogResource kLookupRes(kLookup);

constexpr size_t kPortBytes = 5;                         // kind, command, -, port byte
constexpr size_t kTableBytes = 4 + 2 * SWC_TABLE_PAIRS;  // kind, command, -, pairs

void place_topmost(CDialog& dlg) {
    dlg.SetWindowPos(&CWnd::wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

}  // namespace

void PostSwcRequest(unsigned command) {
    if (HWND intmgr = FindWindow(nullptr, ZAL_INTMGR))
        PostMessage(intmgr, UM_TEST_DATA_REQ, TestDataReq(1, command), 0);
}

// ---- port values ----------------------------------------------------------------------

CSwcPortInfoDlg::CSwcPortInfoDlg() : CDialog(IDD_SWC_PORT) {}

BEGIN_MESSAGE_MAP(CSwcPortInfoDlg, CDialog)
ON_BN_CLICKED(IDC_PORT_GET0, &CSwcPortInfoDlg::OnGet0)
ON_BN_CLICKED(IDC_PORT_GET1, &CSwcPortInfoDlg::OnGet1)
END_MESSAGE_MAP()

BOOL CSwcPortInfoDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // Over the main dialog, which is topmost, as the lookup dialog is.
    place_topmost(*this);
    Show();
    return TRUE;
}

void CSwcPortInfoDlg::SetPort(int channel, BYTE value) {
    m_port[channel] = value;
    if (GetSafeHwnd()) Show();
}

void CSwcPortInfoDlg::Show() {
    SetDlgItemText(IDC_PORT_VALUE0, SwcPortText(m_port[0]));
    SetDlgItemText(IDC_PORT_VALUE1, SwcPortText(m_port[1]));
}

// ---- lookup tables --------------------------------------------------------------------

CSwcLookupTableDlg::CSwcLookupTableDlg() : CDialog(IDD_SWC_LOOKUP) {}

BEGIN_MESSAGE_MAP(CSwcLookupTableDlg, CDialog)
ON_WM_TIMER()
ON_WM_DESTROY()
ON_BN_CLICKED(IDC_LK_GET, &CSwcLookupTableDlg::OnGet)
ON_BN_CLICKED(IDC_LK_SAVE, &CSwcLookupTableDlg::OnSave)
END_MESSAGE_MAP()

void CSwcLookupTableDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_LK_PROGRESS, m_progress);
}

BOOL CSwcLookupTableDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    place_topmost(*this);
    ShowRows();
    m_progress.SetRange(0, 5);
    m_progress.SetStep(1);
    m_progress.SetPos(0);
    SetStatus(u"");
    m_state = Idle;
    m_nCountdown = 0;
    m_nRetries = 0;
    SetTimer(kLookupTimer, 500, nullptr);
    return TRUE;
}

void CSwcLookupTableDlg::OnDestroy() {
    KillTimer(kLookupTimer);
    CDialog::OnDestroy();
}

void CSwcLookupTableDlg::ShowRows() {
    for (int row = 0; row < kSwcRows; ++row) {
        SetDlgItemText(IDC_LK_KEY0 + row, SwcKeyName(m_shown[row].keyId, row < 12 ? 0 : 1));
        SetDlgItemText(IDC_LK_AD0 + row, SwcAdText(m_shown[row].adValue));
    }
}

void CSwcLookupTableDlg::OnGet() {
    m_state = Start;
    m_nCountdown = 0;
    m_nRetries = 0;
    m_progress.SetPos(0);
    SetStatus(u"Processing...");
}

void CSwcLookupTableDlg::Wait(unsigned command, const char16_t* error) {
    if (m_nCountdown > 0) return;
    if (++m_nRetries >= 3) {
        SetStatus(error);
        m_state = Failed;
        return;
    }
    PostSwcRequest(command);
    m_nCountdown = 2;
}

void CSwcLookupTableDlg::OnTimer(UINT_PTR id) {
    if (id != kLookupTimer) return CDialog::OnTimer(id);
    if (m_nCountdown > 0) --m_nCountdown;
    switch (m_state) {
        case Start:
            m_shown.fill(SwcKeyEntry{});
            m_receive.fill(SwcKeyEntry{});
            ShowRows();
            m_nCountdown = 2;
            m_nRetries = 0;
            PostSwcRequest(2);
            m_state = WaitChannel0;
            m_progress.SetPos(1);
            break;
        case WaitChannel0:
            Wait(2, u"Error : can't get data for channe 0");
            break;
        case Channel0:
            PostSwcRequest(3);
            m_nCountdown = 2;
            m_nRetries = 0;
            m_state = WaitChannel1;
            m_progress.SetPos(3);
            break;
        case WaitChannel1:
            Wait(3, u"Error : can't get data for channe 1");
            break;
        case Channel1:
            m_shown = m_receive;
            ShowRows();
            m_state = Done;
            m_progress.SetPos(5);
            SetStatus(u"Success");
            break;
        default:
            break;
    }
}

void CSwcLookupTableDlg::OnTable(BYTE command, const BYTE* pairs) {
    int first = 0;
    if (command == 0x82 && m_state == WaitChannel0) {
        m_state = Channel0;
        m_progress.SetPos(2);
    } else if (command == 0x83 && m_state == WaitChannel1) {
        first = 12;
        m_state = Channel1;
        m_progress.SetPos(4);
    } else {
        return;  // not what the run waits for
    }
    for (size_t i = 0; i < SWC_TABLE_PAIRS; ++i)
        m_receive[first + i] = SwcKeyEntry{pairs[2 * i + 1], pairs[2 * i]};
}

void CSwcLookupTableDlg::OnSave() {
    FILE* f = _wfopen(u"\\SDMMC Card\\SwcInfo.txt", u"w+t");
    if (!f) {
        AfxMessageBox(u"Error : After insert SD Card, Please Retry");
        return;
    }
    for (int row = 0; row < kSwcRows; ++row)
        std::fprintf(f, "Index = %d, KeyID = %04xh, ADValue = %04xh\n", row,
                     static_cast<unsigned>(m_shown[row].keyId),
                     static_cast<unsigned>(m_shown[row].adValue));
    std::fclose(f);
    SetStatus(u"successfully saved. ");
}

// ---- the main dialog ------------------------------------------------------------------

CWheelkeysDlg::CWheelkeysDlg(CSwcPortInfoDlg& port, CSwcLookupTableDlg& lookup)
    : CDialog(IDD_WHEELKEYS_DIALOG), m_port(port), m_lookup(lookup) {}

BEGIN_MESSAGE_MAP(CWheelkeysDlg, CDialog)
ON_WM_COPYDATA()
ON_BN_CLICKED(IDC_WK_EXIT, &CWheelkeysDlg::OnExit)
ON_BN_CLICKED(IDC_WK_PORT, &CWheelkeysDlg::OnPort)
ON_BN_CLICKED(IDC_WK_LOOKUP, &CWheelkeysDlg::OnLookup)
END_MESSAGE_MAP()

BOOL CWheelkeysDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    place_topmost(*this);
    SetWindowText(ZAL_FACTORY_TOOLS);  // where the interface manager sends the answers
    return TRUE;
}

BOOL CWheelkeysDlg::OnCopyData(CWnd*, COPYDATASTRUCT* cds) {
    if (cds) Dispatch(cds->dwData, cds->lpData, cds->lpData ? cds->cbData : 0);
    return TRUE;
}

void CWheelkeysDlg::Dispatch(ULONG_PTR word, const void* data, DWORD size) {
    if (word != CDS_SWC_TEST_DATA) return;
    BYTE record[SWC_TEST_DATA_MAX]{};
    size_t n = std::min<size_t>(size, sizeof record);
    if (n) std::memcpy(record, data, n);
    if (n < 3) return;
    WORD kind = static_cast<WORD>(record[0] | record[1] << 8);
    if (kind != TEST_DATA_IND) return;
    BYTE command = record[2];
    size_t needs = command == 0x80 || command == 0x81   ? kPortBytes
                   : command == 0x82 || command == 0x83 ? kTableBytes
                                                        : 0;
    if (needs == 0) return;
    if (n < needs) {
        // A short record is dropped, not read past its end; the run asks again.
        CString line;
        line.Format(u"[Wheelkeys] answer 0x%02x of %u bytes, %u needed: ignored\r\n", command,
                    static_cast<unsigned>(n), static_cast<unsigned>(needs));
        OutputDebugString(line);
        return;
    }
    if (command == 0x80 || command == 0x81)
        m_port.SetPort(command - 0x80, record[4]);
    else if (m_lookup.GetSafeHwnd())
        m_lookup.OnTable(command, record + 4);
}
