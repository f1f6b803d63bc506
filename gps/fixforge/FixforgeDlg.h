#pragma once
// The GPS log player's dialog: opens a binary or text log, plays it into the target window
// on a timer paced by the speed slider, seeks by the position slider, lists the fixes sent
// and keeps its settings in the profile.
#include "GpsLog.h"
#include "Playback.h"
#include "ce/afxctrl.h"
#include "ce/afxdlg.h"
#include "ce/afxwin.h"

enum FixforgeId : UINT {
    IDC_FF_PLAY = 1000,
    IDC_FF_STOP = 3,
    IDC_FF_GPS = 4,
    IDC_FF_DR = 5,
    IDC_FF_LOG = 6,
    IDC_FF_RECENT = 9,
    IDC_FF_DETAIL = 7,
    IDC_FF_PATH = 1001,
    IDC_FF_POS_TEXT = 1004,
    IDC_FF_POS = 1002,
    IDC_FF_SPEED = 1003,
    IDC_FF_IGNORE_LOW = 1005,
    IDC_FF_REPEAT = 1014,
    IDC_FF_TOPMOST = 1011,
    IDC_FF_DEFAULT_LOG = 1012,
    IDC_FF_TITLE = 1007,
    IDC_FF_CLASS = 1006,
    IDC_FF_FINDER = 1008,
    IDC_FF_LIST = 1009,
};
constexpr UINT kFixforgeFinderCursor = 129;  // the finder's cursor resource

enum FixforgeLogKind { kFixforgeNone = 0, kFixforgeBinary = 1, kFixforgeText = 2 };
constexpr int kFixforgeListRows = 6;
const AFX_DLGTEMPLATE& FixforgeTemplate();

class CFixforgeDlg : public CDialog {
public:
    CFixforgeDlg();
    ~CFixforgeDlg() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;
    // kind 0 the default text log, 1 binary, 2 text.
    void OpenLog(LPCWSTR path, int kind);
    void OnPlay();
    void OnStop();
    void OnTimer(UINT_PTR id);
    void OnStep();
    void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    void OnDetailToggle();
    void OnTopMost();
    void OnLogButton();
    void OnRecent();
    // The finder tool: a press on its icon starts a drag (the dialog takes the touch and the
    // cursor becomes the finder's); the release makes the window under it the target and
    // fills its title and class in.
    void OnFinderDown(UINT flags, CPoint point);
    void OnFinderUp(UINT flags, CPoint point);
    bool IsFinding() const { return m_bFinding; }
    BOOL OnCopyData(CWnd* from, COPYDATASTRUCT* cds) { return TRUE; }
    void OnDestroy();

    int GetPosition() const { return m_nPosition; }
    int GetTotal() const { return m_nTotal; }
    int GetKind() const { return m_nKind; }
    CGpsTarget& Target() { return m_target; }

protected:
    // The player's message boxes (error icon unless `type` says otherwise).
    virtual void ShowBox(LPCTSTR text, UINT type);

private:
    void ReadControls();
    bool FindTarget();
    void StepBinary();
    void StepText();
    void ShowPosition();
    void AddFix(int number, const T_GPS_FIX& fix);
    void EnableButtons(bool play, bool stop, bool gps, bool dr);
    void SetDetail(bool detailed);

    CGpsLogFile m_log;
    CNmeaTextLog m_text;
    CNmeaReader m_reader;
    CGpsTarget m_target;
    BYTE m_abChunk[kNmeaChunk] = {};
    int m_nKind = kFixforgeNone;
    int m_nPosition = 0;
    int m_nTotal = 0;
    bool m_bDetail = false;
    bool m_bFinding = false;
    HCURSOR m_hCursorBefore = nullptr;  // the cursor the drag replaced
    SIZE m_compact{}, m_detailed{};
    CString m_title, m_class;
    int m_ignoreLow = 1, m_repeat = 1;
    CListCtrl m_list;
    CSliderCtrl m_pos, m_speed;

    DECLARE_MESSAGE_MAP()
};

class CFixforgeApp : public CWinApp {
public:
    CFixforgeApp() : CWinApp(u"fixforge") {}
    BOOL InitInstance() override;
};
