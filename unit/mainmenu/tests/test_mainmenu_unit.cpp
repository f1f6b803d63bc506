// The main menu in the whole unit, started as `./headunit run` starts it: a call rung in
// while a tool, the home screen, the media player or the viewer is in front of the phone
// shows the incoming-call popup with the caller, on top.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ce/gdi_golden.h"
#include "ce/runtime.h"
#include "ce/testing.h"
#include "unit_run.h"

namespace {

namespace fs = std::filesystem;
using launchtest::LauncherRun;
using launchtest::Unit;
using launchtest::until;
using standin::test::fields_are;
using standin::test::read_lines;

// The phone's popup on the screen.
constexpr RECT kPopup{210, 129, 590, 319};
const char* const kCaller = "01012345678";

class MainMenuUnit : public ::testing::Test {
protected:
    void SetUp() override { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    void TearDown() override {
        if (run_ && run_->running()) {
            ::kill(run_->pid(), SIGTERM);
            EXPECT_EQ(run_->wait(), 0) << "the launcher did not end cleanly";
        }
        if (HasFailure() && run_) {
            std::printf("%s", run_->output().c_str());
            for (const char* log : {"mainmenu.log", "bluetooth.log"})
                for (const auto& l : read_lines(run_->runtime() / log))
                    std::printf("%s: %s\n", log, l.c_str());
        }
        launchtest::reap_all();
    }

    // Whether the unit's window of that title is visible, as `unitctl windows` lists it.
    bool Visible(const std::string& title) const {
        const fs::path out = standin::test::scratch("unitctl.out");
        if (unit_->unitctl({"windows"}) != 0) return false;
        for (const auto& l : read_lines(out)) {
            if (l.find("\"" + title + "\"") == std::string::npos) continue;
            // The last two columns: VISIBLE and TOPMOST.
            std::istringstream words(l);
            std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
            return w.size() >= 2 && w[w.size() - 2] == "1";
        }
        return false;
    }
    bool WaitVisible(const std::string& title, bool visible = true) const {
        return until([&] { return Visible(title) == visible; }, std::chrono::milliseconds(100));
    }
    // The popup's part of the screen looks as the phone's incoming-call popup for the caller.
    bool PopupShown() const {
        std::optional<std::string> last;
        const bool shown = until(
            [&] {
                auto area = unit_->screen(kPopup);
                if (!area) return false;
                last = ce::gdi::compare_golden(
                    ce::testing::source_dir() / "phone/app/tests/golden/incoming_call.png", *area,
                    48);
                return !last;
            },
            std::chrono::milliseconds(200));
        if (!shown && last) std::printf("the popup's area: %s\n", last->c_str());
        return shown;
    }
    // A ring from the connected phone over whatever is in front, then its end.
    ::testing::AssertionResult RingShowsThePopup(const std::string& over) {
        // The words of the line apart, as a person types them.
        if (unit_->unitctl({"devices", "bt-incoming", kCaller}) != 0)
            return ::testing::AssertionFailure() << "the ring was refused";
        const bool shown = PopupShown();
        unit_->unitctl({"devices", "bt-hangup"});
        const bool gone = WaitVisible("BT_POPUP", false);
        if (!shown) return ::testing::AssertionFailure() << "no popup over " << over;
        if (!gone) return ::testing::AssertionFailure() << "the popup stayed after the call";
        return ::testing::AssertionSuccess();
    }
    void ShowPhone() {
        ASSERT_EQ(unit_->menu("show bluetooth"), "ok");
        ASSERT_TRUE(WaitVisible("ZAL_BLUETOOTH")) << "the phone did not show";
    }

    std::unique_ptr<LauncherRun> run_;
    std::unique_ptr<Unit> unit_;
};

TEST_F(MainMenuUnit, ACallRungInOverAnyScreenShowsItsPopupWithTheCaller) {
    const fs::path root = ce::runtime::root_dir();
    // The phone in front, then a tool over it.
    run_ = std::make_unique<LauncherRun>(
        std::vector<std::string>{"--root", root.string(), "--headless", "--app", "bluetooth",
                                 "--tool", "tapcheck"},
        std::vector<std::string>{"HEADUNIT_AUDIO=null"}, standin::test::scratch("launch.log"));
    ASSERT_TRUE(run_->up()) << run_->output();
    unit_ = std::make_unique<Unit>(run_->runtime());
    ASSERT_TRUE(WaitVisible("tapcheck")) << "the tool did not come";

    // A phone pairs from its own menu, once the module has started, and connects.
    ASSERT_TRUE(until(
        [&] {
            return unit_->unitctl({"devices", "bt-pair"}) == 0;
        },
        std::chrono::milliseconds(200)))
        << "the module did not start";
    ASSERT_TRUE(until([&] {
        auto match = fields_are({{"msg", "UM_BT_CONNECT_REPORT"}, {"wParam", "1"}});
        for (const auto& l : read_lines(run_->runtime() / "mainmenu.jsonl"))
            if (match(l)) return true;
        return false;
    })) << "the phone did not connect";

    EXPECT_TRUE(RingShowsThePopup("a tool"));

    ASSERT_NO_FATAL_FAILURE(ShowPhone());
    ASSERT_EQ(unit_->unitctl({"key", "menu"}), 0);
    EXPECT_TRUE(RingShowsThePopup("the home screen"));

    ASSERT_NO_FATAL_FAILURE(ShowPhone());
    ASSERT_EQ(unit_->menu("show music"), "ok");
    ASSERT_TRUE(WaitVisible("ZAL_MULTIMEDIA")) << "the player did not show";
    EXPECT_TRUE(RingShowsThePopup("the player"));

    ASSERT_NO_FATAL_FAILURE(ShowPhone());
    ASSERT_EQ(unit_->menu("show viewer"), "ok");
    ASSERT_TRUE(WaitVisible("ZAL_MANUAL")) << "the viewer did not show";
    EXPECT_TRUE(RingShowsThePopup("the viewer"));
}

}  // namespace
