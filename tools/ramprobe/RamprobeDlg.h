#pragma once
// The memory and CPU-load monitor: a small topmost dialog with the used and total physical
// memory, the total CPU load measured by an idle-priority thread from the system's idle
// time, and the testing time since start (the unit's clock set to 2011-01-01 00:00:00).
#include <atomic>

#include "ce/afxctrl.h"
#include "ce/afxdlg.h"
#include "ce/systime.h"

inline constexpr UINT IDD_RAMPROBE_DIALOG = 102;
inline constexpr UINT IDC_RAMPROBE_MEM = 1000;
inline constexpr UINT IDC_RAMPROBE_MEMBAR = 1001;
inline constexpr UINT IDC_RAMPROBE_CPU = 1002;
inline constexpr UINT IDC_RAMPROBE_TIME = 1003;
inline constexpr UINT IDC_RAMPROBE_FAST = 1004;
inline constexpr UINT IDC_RAMPROBE_CLOSE = 1005;

inline constexpr UINT_PTR kRamprobeRefreshTimer = 1001;
inline constexpr UINT_PTR kRamprobeTopTimer = 1002;
inline constexpr UINT_PTR kRamprobeClockTimer = 1004;

// "Day(%02d) / %02d:%02d:%02d": the day of the month minus 1 and the time of day.
CString RamprobeTestingTime(const SYSTEMTIME& now);

class CRamprobeDlg : public CDialog {
public:
    CRamprobeDlg();

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    // The load CpuLoadThread measured last, in percent.
    static int CpuLoad() { return s_cpuLoad.load(); }
    int Refreshes() const { return m_nRefreshes; }

protected:
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnFast();
    afx_msg void OnCloseButton();
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg LRESULT OnActivateInstance(WPARAM wp, LPARAM lp);

    void Refresh();
    void ToFront();
    static DWORD CpuLoadThread(LPVOID);

    static std::atomic<int> s_cpuLoad;
    UINT m_nPeriod = 1000;
    bool m_bStart = false;
    int m_nRefreshes = 0;
    CProgressCtrl m_memBar;
    CButton m_fast;

    DECLARE_MESSAGE_MAP()
};
