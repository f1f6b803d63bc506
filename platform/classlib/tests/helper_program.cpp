// A second class-library program for the tests that need another process: it sends a
// WM_COPYDATA text to a window by title, or writes the profile the tests read back.
//   classlib_helper copydata TITLE TEXT
//   classlib_helper profile KEY
#include <string>

#include "ce/afxwin.h"
#include "ce/text.h"
#include "helper.h"

namespace {

class CHelperApp : public CWinApp {
public:
    CHelperApp() : CWinApp(helper::kProfileApp) {}
    BOOL InitInstance() override {
        std::u16string line(m_lpCmdLine);
        std::vector<std::u16string> args;
        for (size_t i = 0; i <= line.size();) {
            size_t j = line.find(u' ', i);
            if (j == std::u16string::npos) j = line.size();
            if (j > i) args.push_back(line.substr(i, j - i));
            i = j + 1;
        }
        if (args.size() == 3 && args[0] == u"copydata") {
            HWND h = FindWindowW(nullptr, args[1].c_str());
            std::string text = ce::to_utf8(args[2]);
            COPYDATASTRUCT cds{helper::kCopyDataTag, static_cast<DWORD>(text.size()), text.data()};
            m_result = h && SendMessageW(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)) ? 0 : 1;
        } else if (args.size() == 2 && args[0] == u"profile") {
            SetRegistryKey(args[1].c_str());
            bool ok = WriteProfileString(u"FindTarget", u"WndName", u"대상 창") &&
                      WriteProfileInt(u"Option", u"Detail", 1) &&
                      WriteProfileInt(u"NMEA", u"BAUD", -7) &&
                      WriteProfileString(u"Path", u"LogFile", u"\\SDMMC Card\\1.gps") &&
                      // Values of the other type, for the readers that expect one kind.
                      WriteProfileString(u"Option", u"TopMost", u"1") &&
                      WriteProfileInt(u"Path", u"Number", 9);
            m_result = ok ? 0 : 1;
        }
        return FALSE;
    }
    int ExitInstance() override { return m_result; }

private:
    int m_result = 2;
};

CHelperApp theApp;

}  // namespace
