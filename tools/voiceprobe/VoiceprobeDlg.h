#pragma once
// The microphone level meter: sets the microphone gain through the audio driver "WAV1:"
// and shows the left input level of the running recording on a bar.
#include "AudioCtrl.h"
#include "ce/afxctrl.h"
#include "ce/afxdlg.h"

inline constexpr UINT IDD_VOICEPROBE_DIALOG = 102;
inline constexpr UINT IDC_VOICEPROBE_SLIDER = 1000;
inline constexpr UINT IDC_VOICEPROBE_VOLUME = 1001;
inline constexpr UINT IDC_VOICEPROBE_LEVEL = 1002;
inline constexpr int kVoiceprobeLevelMax = 5000;

class CVoiceprobeDlg : public CDialog {
public:
    CVoiceprobeDlg();

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    // Asks the driver for `volume`; the current volume after it.
    int SetMicVol(int volume);
    int CurrentVolume() const { return m_nVolume; }
    TCAudioCtrlAPI& Audio() { return m_audio; }
    int Measured() const { return m_nMeasured; }  // buffers measured so far

protected:
    afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    afx_msg LRESULT OnWimData(WPARAM wp, LPARAM lp);
    afx_msg LRESULT OnWimClose(WPARAM wp, LPARAM lp);
    afx_msg void OnDestroy();

    HANDLE m_hDriver = nullptr;
    int m_nVolume = 0;
    int m_nMeasured = 0;
    TCAudioCtrlAPI m_audio;
    CSliderCtrl m_slider;
    CProgressCtrl m_level;

    DECLARE_MESSAGE_MAP()
};
