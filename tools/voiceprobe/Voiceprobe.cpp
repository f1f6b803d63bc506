// voiceprobe: runs the microphone level meter and ends when it closes.
#include "ToolApp.h"
#include "VoiceprobeDlg.h"

class CVoiceprobeApp : public CDialogToolApp<CVoiceprobeDlg> {
public:
    CVoiceprobeApp() : CDialogToolApp(u"voiceprobe") {}
};

CVoiceprobeApp theApp;
