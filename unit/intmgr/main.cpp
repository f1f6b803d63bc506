// intmgr: the interface manager stand-in (window "ZAL_INTMGR"). The real one is the gateway
// to the micro-controller; this one registers "ZAL_SYSTEM_PROC" as the real one does, logs
// what the unit's programs post and send it, and does what its control channel says.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "MessageNames.h"
#include "Standin.h"
#include "ce/text.h"
#include "ce/winuser.h"
#include "SwcTable.h"
#include "system/FactoryTools.h"
#include "ce/usage.h"
#include "system/UnitProtocol.h"

namespace {

// How long an answer waits for the tool to take it.
constexpr UINT kAnswerTimeoutMs = 3000;
constexpr UINT_PTR kTiltTimer = 1;
constexpr UINT_PTR kUnaskedTimer = 2;    // the unasked answers, a second after the start
constexpr UINT_PTR kLateTimerBase = 10;  // + the command: its late answer
constexpr UINT kUnaskedAfterMs = 1000;

class InterfaceManager : public standin::Standin {
public:
    InterfaceManager(std::u16string title, std::optional<intmgr::SwcTable> swc)
        : Standin({"IntMgr", "intmgr", title, u"IntMgrStandin", 0, 0, RECT{0, 0, 1, 1}}),
          swc_(std::move(swc)),
          spec_title_(std::move(title)) {}

protected:
    bool on_create() override {
        system_proc_ = standin::register_named_message("ZAL_SYSTEM_PROC");
        if (swc_) SetTimer(hwnd(), kUnaskedTimer, kUnaskedAfterMs, nullptr);
        return system_proc_ != 0;
    }
    bool on_message(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (msg == UM_TEST_DATA_REQ && wParam == TEST_DATA_TILT) {
            toggle_tilt();
            *result = 0;
            return true;
        }
        if (msg == UM_TEST_DATA_REQ) {
            answer_test_data(wParam);
            *result = 0;
            return true;
        }
        if (msg == UM_AUTOTEST_CMD) {
            autotest(wParam, lParam);
            *result = 0;
            return true;
        }
        if (msg == WM_TIMER && wParam == kUnaskedTimer) {
            KillTimer(hwnd(), kUnaskedTimer);
            for (unsigned c = 0; c < 4; ++c)
                if (swc_->knobs[c].unasked) send_answer(c);
            *result = 0;
            return true;
        }
        if (msg == WM_TIMER && wParam >= kLateTimerBase && wParam < kLateTimerBase + 4) {
            KillTimer(hwnd(), wParam);
            send_answer(static_cast<unsigned>(wParam - kLateTimerBase));
            *result = 0;
            return true;
        }
        if (msg == WM_TIMER && wParam == kTiltTimer) {
            post_to(DRILLBOT, UM_TEST_TILT_IND, 1, ++tilts_);
            *result = 0;
            return true;
        }
        if (msg != system_proc_) return false;
        // wParam 7 is the radio's request; lParam 1 keeps the unit's radio path on.
        *result = 1;
        return true;
    }

private:
    // The tester's keys go to the disc loader; the loader's play status (1 playing, 0
    // stopped) and progress go on to the tester in this manager's own values: the older
    // one's are the loader's, the newer one's 0 playing and 2 stopped.
    void autotest(WPARAM wParam, LPARAM lParam) {
        if (wParam == AUTOTEST_KEY) {
            HWND loader = FindWindowW(nullptr, GUI_MAIN);
            if (!loader) loader = FindWindowW(nullptr, ZAL_LOADER);
            if (loader) post(loader, UM_AUTOTEST_CMD, wParam, lParam);
        } else if (wParam == AUTOTEST_PLAY_STATUS) {
            const bool old = spec_title_ == ZAL_INTMGR_OLD;
            post_to(DRILLBOT, UM_AUTOTEST_CMD, wParam, old ? lParam : (lParam ? 0 : 2));
        } else if (wParam == AUTOTEST_PLAY_PROGRESS) {
            post_to(DRILLBOT, UM_AUTOTEST_CMD, wParam, lParam);
        }
    }
    // A tilt run counts one operation a second until it is asked again.
    void toggle_tilt() {
        tilting_ = !tilting_;
        if (tilting_) {
            tilts_ = 0;
            SetTimer(hwnd(), kTiltTimer, 1000, nullptr);
        } else {
            KillTimer(hwnd(), kTiltTimer);
        }
    }

    // Group 1, the steering-wheel keys: the answer goes to the factory tools' window.
    void answer_test_data(WPARAM wParam) {
        if (!swc_ || (wParam >> 28) != 1) return;
        const unsigned command = static_cast<unsigned>((wParam >> 16) & 0xFFF);
        if (command > 3 || swc_->knobs[command].silent) return;
        if (swc_->knobs[command].late_ms) {
            SetTimer(hwnd(), kLateTimerBase + command, swc_->knobs[command].late_ms, nullptr);
            return;
        }
        send_answer(command);
    }
    void send_answer(unsigned command) {
        auto record = swc_->answer(command);
        HWND tools = FindWindowW(nullptr, ZAL_FACTORY_TOOLS);
        if (!record || !tools) return;
        COPYDATASTRUCT cds{CDS_SWC_TEST_DATA, static_cast<DWORD>(record->size()),
                           record->empty() ? nullptr : record->data()};
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(tools, WM_COPYDATA, reinterpret_cast<WPARAM>(hwnd()),
                            reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, kAnswerTimeoutMs,
                            &ignored);
    }

    UINT system_proc_ = 0;
    std::optional<intmgr::SwcTable> swc_;
    std::u16string spec_title_;
    bool tilting_ = false;
    long tilts_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    static constexpr char kUsage[] =
        "usage: intmgr [--log FILE] [--control [stdin|socket|both]] [--title TITLE]"
        " [--swc FILE]\n";
    if (ce::usage::asks_help(argc, argv)) return ce::usage::help(kUsage);
    standin::CommonOptions common;
    std::vector<std::string> rest;
    std::string error;
    bool parsed = standin::parse_common_options(argc, argv, common, rest, error);
    std::u16string title = ZAL_INTMGR;
    std::optional<intmgr::SwcTable> swc;
    for (size_t i = 0; parsed && i < rest.size(); ++i) {
        if (rest[i] == "--title" && i + 1 < rest.size()) {
            title = ce::from_utf8(rest[++i]);
        } else if (rest[i] == "--swc" && i + 1 < rest.size()) {
            const std::string& path = rest[++i];
            std::ifstream in(path);
            if (!in) return ce::usage::refuse("intmgr", "cannot read " + path, kUsage);
            std::stringstream text;
            text << in.rdbuf();
            int bad = 0;
            swc = intmgr::parse_swc_table(text.str(), &bad);
            if (!swc) {
                std::fprintf(stderr,
                             "intmgr: %s: line %d is not \"channel N port XX AD:KEY x12\"\n",
                             path.c_str(), bad);
                return 2;
            }
        } else {
            error = "unknown option " + rest[i];
            parsed = false;
        }
    }
    if (!parsed) return ce::usage::refuse("intmgr", error, kUsage);
    InterfaceManager manager(title, std::move(swc));
    return manager.run(common);
}
