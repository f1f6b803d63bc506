#pragma once
// The automatic tester: the main dialog, which puts the interface manager and the disc
// loader into their test mode and takes their reports, and its three tests (the loader
// eject cycle, the tilt run and the application switch) with the About box. Every post finds
// its window again: the older interface manager title before ZAL_INTMGR, "GUI_Main" before
// ZAL_LOADER.
#include <string>

#include "ce/afxctrl.h"
#include "ce/afxdlg.h"
#include "ce/afxwin.h"

enum DrillbotId : UINT {
    IDD_DRILLBOT = 100,
    IDD_DB_ABOUT = 101,
    IDD_DB_EJECT = 102,
    IDD_DB_TILT = 103,
    IDD_DB_APPSW = 104,
    IDC_DB_EXIT = 1000,
    IDC_DB_EJECT_TEST = 1001,
    IDC_DB_TILT_TEST = 1002,
    IDC_DB_ABOUT = 1003,
    IDC_DB_APPSW_TEST = 1004,
    IDC_DB_VERSION = 1010,
    IDC_DB_TASK = 1020,
    IDC_DB_COUNT = 1021,
    IDC_DB_MESSAGE = 1022,
    IDC_DB_START = 1023,
    IDC_DB_STOP = 1024,
    IDC_DB_TILT_COUNT = 1030,
    IDC_DB_TILT_TOGGLE = 1031,
};

// The windows the tester posts to, looked up right before each post.
namespace drillbot {
HWND IntMgr();
HWND Loader();
// Only ZAL_INTMGR is there (the older title is not).
bool NewIntMgr();
// The key flag by title: 0 when only ZAL_INTMGR exists, else 1.
unsigned KeyFlagByTitle();
// Posts to the interface manager or the loader; false when it is not there.
bool PostIntMgr(UINT msg, WPARAM wp, LPARAM lp);
bool PostLoader(UINT msg, WPARAM wp, LPARAM lp);
// A key to the interface manager.
bool PostKey(WPARAM key, unsigned flag);
// The play status from a raw 128 report: the new interface manager's values translated.
int PlayStatusFromRaw(LPARAM raw, bool new_intmgr);
}  // namespace drillbot

// The disc loader's shared record, read-only; created zero-filled when the loader has not
// made it yet.
class CLoaderInfo {
public:
    CLoaderInfo();
    ~CLoaderInfo();
    CLoaderInfo(const CLoaderInfo&) = delete;
    CLoaderInfo& operator=(const CLoaderInfo&) = delete;
    // False when the record could not be mapped.
    bool GetState(DWORD* state) const;

private:
    HANDLE m_hMap = nullptr;
    const void* m_pView = nullptr;
};

class CAboutDlg : public CDialog {
public:
    CAboutDlg();
    BOOL OnInitDialog() override;
    void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()
};

// A dialog that stays topmost at its place and takes the foreground back when it loses it.
class CForegroundDlg : public CDialog {
public:
    using CDialog::CDialog;
    BOOL OnInitDialog() override;
    void OnActivate(UINT state, CWnd* other, BOOL minimized);
    DECLARE_MESSAGE_MAP()
};

class CTestEjectDlg : public CForegroundDlg {
public:
    explicit CTestEjectDlg(const CLoaderInfo* loader);
    BOOL OnInitDialog() override;
    void OnStart();
    void OnStop();
    void OnTimer(UINT_PTR id);
    void OnDestroy();
    // From the main dialog.
    void SetPlayStatus(int status) { m_nPlayStatus = status; }
    void SetProgress(long value);

    bool Running() const { return m_bRunning; }
    int State() const { return m_nState; }
    long Cycles() const { return m_lCycles; }

private:
    void Tick();
    void EndStep() { m_nState = 1; }
    void Show(UINT id, const std::u16string& text);
    void ShowWaiting(const char16_t* format, int value);
    void TrackStep(bool forward);
    void ShowCycles();

    const CLoaderInfo* m_pLoader;
    bool m_bRunning = false;
    int m_nState = 0;
    int m_nSub = 0;
    int m_nIndex = 0;
    int m_nCountdown = 0;
    int m_nDelay = 0;
    long m_lCycles = 0;
    int m_nTrack = 0;
    int m_nPlayStatus = 4;
    long m_lProgress = 0;
    long m_lLastProgress = 0;
    int m_nChanges = 0;
    std::u16string m_task, m_message, m_count;
    DECLARE_MESSAGE_MAP()
};

class CTestTiltDlg : public CForegroundDlg {
public:
    CTestTiltDlg();
    BOOL OnInitDialog() override;
    void OnToggle();
    void OnCancel() override;
    void SetCount(long count);
    bool Running() const { return m_bRunning; }

private:
    bool m_bRunning = false;
    DECLARE_MESSAGE_MAP()
};

class CTestAppSwDlg : public CDialog {
public:
    CTestAppSwDlg();
    BOOL OnInitDialog() override;
    void OnStart();
    void OnStop();
    void OnBack();
    void OnCancel() override {}  // Escape does not leave: the back button does
    void OnTimer(UINT_PTR id);
    long Cycles() const { return m_lCycles; }
    bool Running() const { return m_bRunning; }

private:
    void Tick();
    bool m_bRunning = false;
    int m_nState = 0;
    int m_nIndex = 0;
    int m_nCountdown = 0;
    bool m_bSent = false;
    long m_lCycles = 0;
    DECLARE_MESSAGE_MAP()
};

class CDrillbotDlg : public CDialog {
public:
    CDrillbotDlg(CAboutDlg& about, CTestEjectDlg& eject, CTestTiltDlg& tilt, CTestAppSwDlg& appsw);
    BOOL OnInitDialog() override;
    void OnExit();
    void OnEjectTest();
    void OnTiltTest();
    void OnAbout();
    void OnAppSwTest();
    void OnTimer(UINT_PTR id);
    void OnDestroy();
    LRESULT OnAutotest(WPARAM wp, LPARAM lp);
    LRESULT OnTiltInd(WPARAM wp, LPARAM lp);
    int PlayStatus() const { return m_nPlayStatus; }

private:
    void RunHidden(CDialog& dlg);
    CAboutDlg& m_about;
    CTestEjectDlg& m_eject;
    CTestTiltDlg& m_tilt;
    CTestAppSwDlg& m_appsw;
    int m_nPlayStatus = 4;  // unknown
    DECLARE_MESSAGE_MAP()
};

const AFX_DLGTEMPLATE& DrillbotTemplate(UINT id);
