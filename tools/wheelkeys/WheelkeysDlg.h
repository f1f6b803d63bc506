#pragma once
// The steering-wheel-key analyzer: asks the interface manager for the micro-controller's
// port bytes and lookup tables of both key channels (UM_TEST_DATA_REQ) and shows its
// T_SWC_TEST_DATA answers in two dialogs; the table can be saved to the SD card.
#include <array>

#include "SwcText.h"
#include "ce/afxctrl.h"
#include "ce/afxdlg.h"

inline constexpr UINT IDD_WHEELKEYS_DIALOG = 102;
inline constexpr UINT IDD_SWC_PORT = 103;
inline constexpr UINT IDD_SWC_LOOKUP = 104;
inline constexpr UINT IDC_WK_EXIT = 1000;
inline constexpr UINT IDC_WK_PORT = 1001;
inline constexpr UINT IDC_WK_LOOKUP = 1002;
inline constexpr UINT IDC_PORT_VALUE0 = 1010;
inline constexpr UINT IDC_PORT_VALUE1 = 1011;
inline constexpr UINT IDC_PORT_GET0 = 1012;
inline constexpr UINT IDC_PORT_GET1 = 1013;
inline constexpr UINT IDC_LK_PROGRESS = 1020;
inline constexpr UINT IDC_LK_STATUS = 1021;
inline constexpr UINT IDC_LK_GET = 1022;
inline constexpr UINT IDC_LK_SAVE = 1023;
inline constexpr UINT IDC_LK_KEY0 = 2100;  // + row
inline constexpr UINT IDC_LK_AD0 = 2200;   // + row
inline constexpr UINT_PTR kLookupTimer = 100;
inline constexpr int kSwcRows = 24;

// Posts UM_TEST_DATA_REQ group 1 `command` to the window titled ZAL_INTMGR, found now.
void PostSwcRequest(unsigned command);

class CSwcPortInfoDlg : public CDialog {
public:
    CSwcPortInfoDlg();
    BOOL OnInitDialog() override;
    // A port answer: stored, and shown at once while the dialog is open.
    void SetPort(int channel, BYTE value);
    WORD Port(int channel) const { return m_port[channel]; }

protected:
    afx_msg void OnGet0() { PostSwcRequest(0); }
    afx_msg void OnGet1() { PostSwcRequest(1); }
    void Show();
    WORD m_port[2] = {0xFFFF, 0xFFFF};
    DECLARE_MESSAGE_MAP()
};

class CSwcLookupTableDlg : public CDialog {
public:
    enum State { Idle, Start, WaitChannel0, Channel0, WaitChannel1, Channel1, Failed, Done };

    CSwcLookupTableDlg();
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    // A table answer (0x82 or 0x83) with its twelve {A/D value, key id} pairs; dropped
    // unless the run waits for that channel.
    void OnTable(BYTE command, const BYTE* pairs);
    State GetState() const { return m_state; }
    const std::array<SwcKeyEntry, kSwcRows>& Shown() const { return m_shown; }

    afx_msg void OnGet();
    afx_msg void OnSave();

protected:
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnDestroy();
    void ShowRows();
    void Wait(unsigned command, const char16_t* error);
    void SetStatus(LPCTSTR text) { SetDlgItemText(IDC_LK_STATUS, text); }

    std::array<SwcKeyEntry, kSwcRows> m_shown{};
    std::array<SwcKeyEntry, kSwcRows> m_receive{};
    State m_state = Idle;
    int m_nCountdown = 0;
    int m_nRetries = 0;
    CProgressCtrl m_progress;
    DECLARE_MESSAGE_MAP()
};

class CWheelkeysDlg : public CDialog {
public:
    CWheelkeysDlg(CSwcPortInfoDlg& port, CSwcLookupTableDlg& lookup);
    BOOL OnInitDialog() override;
    // One record as WM_COPYDATA brings it: anything that is not a whole answer is ignored.
    void Dispatch(ULONG_PTR word, const void* data, DWORD size);

protected:
    afx_msg BOOL OnCopyData(CWnd* from, COPYDATASTRUCT* cds);
    afx_msg void OnExit() { PostQuitMessage(0); }
    afx_msg void OnPort() { m_port.DoModal(); }
    afx_msg void OnLookup() { m_lookup.DoModal(); }

    CSwcPortInfoDlg& m_port;
    CSwcLookupTableDlg& m_lookup;
    DECLARE_MESSAGE_MAP()
};
