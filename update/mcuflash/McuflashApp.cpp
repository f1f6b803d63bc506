// The library's application object and its two exports.
#include <mutex>

#include "MicomUpdate.h"
#include "ce/afxapp.h"
#include "mcuflash.h"

namespace {

class CMcuflashApp : public CWinApp {
public:
    CMcuflashApp() : CWinApp(u"mcuflash") {}
    BOOL InitInstance() override { return TRUE; }
};

CMcuflashApp theApp;

// The library's module state for the duration of an export: its application object is
// initialised once, and the exports of all the host's threads run one at a time over the
// one update of the process.
class CModuleStateGuard {
public:
    CModuleStateGuard() : m_lock(Mutex()) {
        static std::once_flag once;
        std::call_once(once, [] { theApp.InitInstance(); });
    }

private:
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    std::lock_guard<std::mutex> m_lock;
};

}  // namespace

MCUFLASH_API int StartUpdateMicom(const WCHAR* port, const WCHAR* imageFile, unsigned char chip) {
    CModuleStateGuard state;
    return mcuflash::CMicomUpdate::Instance().Start(port, imageFile, chip);
}

MCUFLASH_API void StopUpdateMicom() {
    CModuleStateGuard state;
    mcuflash::CMicomUpdate::Instance().Stop();
}
