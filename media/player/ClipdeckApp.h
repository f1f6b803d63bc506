#pragma once
// CClipdeckApp: the media player program. One instance runs; a second start asks the first
// to show itself. "/A" or "/V" on the command line starts in music or video.
#include "ce/afxwin.h"

class CClipdeckApp : public CWinApp {
public:
    BOOL InitInstance() override;
    int ExitInstance() override;

private:
    HANDLE m_hInstanceMutex = nullptr;
};

inline constexpr UINT CLIPDECK_FRAME_RESOURCE = 128;
