#include "VoiceprobeDlg.h"

#include <algorithm>
#include <cstdio>

#include "ToolApp.h"
#include "ce/debug.h"
#include "ce/devices.h"
#include "ce/storage.h"
#include "system/FactoryTools.h"

namespace {

const AFX_DLGTEMPLATE kTemplate{
    IDD_VOICEPROBE_DIALOG,
    u"voiceprobe",
    400,
    220,
    {
        {IDC_VOICEPROBE_VOLUME, WC_STATIC, u"", 16, 44, 368, 26, SS_LEFT | WS_VISIBLE},
        {IDC_VOICEPROBE_SLIDER, TRACKBAR_CLASS, nullptr, 16, 76, 368, 40, WS_VISIBLE | WS_TABSTOP},
        {IDC_VOICEPROBE_LEVEL, PROGRESS_CLASS, nullptr, 16, 136, 368, 28, WS_VISIBLE},
        {IDCANCEL, WC_BUTTON, u"Close", 284, 174, 100, 38, BS_PUSHBUTTON | WS_VISIBLE},
    }};
const AfxDialogResource kTemplateRes(kTemplate);

}  // namespace

CVoiceprobeDlg::CVoiceprobeDlg() : CDialog(IDD_VOICEPROBE_DIALOG) {}

BEGIN_MESSAGE_MAP(CVoiceprobeDlg, CDialog)
ON_WM_HSCROLL()
ON_WM_DESTROY()
ON_MESSAGE(MM_WIM_DATA, &CVoiceprobeDlg::OnWimData)
ON_MESSAGE(MM_WIM_CLOSE, &CVoiceprobeDlg::OnWimClose)
END_MESSAGE_MAP()

void CVoiceprobeDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_VOICEPROBE_SLIDER, m_slider);
    DDX_Control(dx, IDC_VOICEPROBE_LEVEL, m_level);
}

BOOL CVoiceprobeDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetToolIcons(*this);
    m_hDriver = CreateFile(u"WAV1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_FLAG_WRITE_THROUGH, nullptr);
    if (m_hDriver == INVALID_HANDLE_VALUE) {
        OutputDebugString(u"Cannot Open NAND Driver... \n");
        m_hDriver = nullptr;
    }
    m_slider.SetRange(0, static_cast<int>(WAV_MIC_VOLUME_MAX));
    m_level.SetRange32(0, kVoiceprobeLevelMax);
    SetMicVol(16);
    if (!m_audio.StartAudioIn(GetSafeHwnd())) AfxMessageBox(u"Audio Device Open Error");
    return TRUE;
}

int CVoiceprobeDlg::SetMicVol(int volume) {
    if (!m_hDriver) {
        AfxMessageBox(u"[ERROR] No handle for Driver!");
    } else {
        DWORD value = static_cast<DWORD>(volume);
        DWORD returned = 0;
        if (DeviceIoControl(m_hDriver, IOCTL_WAV_MIC_VOLUME, &value, sizeof value, nullptr, 0,
                            &returned, nullptr))
            m_nVolume = volume;
        else
            AfxMessageBox(u"[ERROR] CVoiceprobeDlg::SetMicVol");
    }
    // The slider always shows what the driver took (also when it took nothing).
    m_slider.SetPos(m_nVolume);
    CString text;
    text.Format(u"Current Volume : %d", m_nVolume);
    SetDlgItemText(IDC_VOICEPROBE_VOLUME, text);
    return m_nVolume;
}

void CVoiceprobeDlg::OnHScroll(UINT code, UINT, CScrollBar* bar) {
    // The end of a drag or a page moves nothing: the request went with the move itself.
    if (bar != &m_slider || code == TB_ENDTRACK) return;
    SetMicVol(m_slider.GetPos());
}

LRESULT CVoiceprobeDlg::OnWimData(WPARAM, LPARAM lp) {
    DWORD left = 0, right = 0;
    if (m_audio.OnData(reinterpret_cast<WAVEHDR*>(lp), &left, &right)) {
        ++m_nMeasured;
        m_level.SetPos(static_cast<int>(std::min<DWORD>(left, kVoiceprobeLevelMax)));
    }
    return 0;
}

LRESULT CVoiceprobeDlg::OnWimClose(WPARAM, LPARAM) {
    std::fputs("[MM_WIM_CLOSE]\n", stdout);
    std::fflush(stdout);
    return 0;
}

void CVoiceprobeDlg::OnDestroy() {
    m_audio.StopAudioIn();
    m_audio.CloseAudioIn();
    if (m_hDriver) CloseHandle(m_hDriver);
    m_hDriver = nullptr;
    CDialog::OnDestroy();
}
