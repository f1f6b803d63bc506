// drillbot: the loader's record and the five dialogs live from the start to the end of the
// program; the main dialog runs modally.
#include <memory>

#include "DrillbotDlg.h"

class CDrillbotApp : public CWinApp {
public:
    CDrillbotApp() : CWinApp(u"drillbot") {}
    BOOL InitInstance() override {
        auto loader = std::make_unique<CLoaderInfo>();
        auto about = std::make_unique<CAboutDlg>();
        auto eject = std::make_unique<CTestEjectDlg>(loader.get());
        auto tilt = std::make_unique<CTestTiltDlg>();
        auto appsw = std::make_unique<CTestAppSwDlg>();
        auto main = std::make_unique<CDrillbotDlg>(*about, *eject, *tilt, *appsw);
        m_pMainWnd = main.get();
        main->DoModal();
        m_pMainWnd = nullptr;
        // Newest first.
        main.reset();
        appsw.reset();
        tilt.reset();
        eject.reset();
        about.reset();
        return FALSE;
    }
};

CDrillbotApp theApp;
