// The disc loader's stand-in with the interface manager's, as the automatic tester meets
// them: keys through the manager reach the disc, whose play status comes back to "DRILLBOT"
// in the manager's kind's values; its record's state; a tilt run's counts.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "ce/handles.h"
#include "ce/mapping.h"
#include "ce/pump.h"
#include "ce/winuser.h"
#include "standin_process.h"
#include "system/FactoryTools.h"
#include "system/UnitProtocol.h"

using namespace standin::test;

namespace {

// Messages are kept in order of arrival. The window procedure runs on the thread that pumps, here
// the test's own, so no lock is needed.
std::vector<std::pair<UINT, std::pair<WPARAM, LPARAM>>> g_heard;

LRESULT tester_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == UM_AUTOTEST_CMD || msg == UM_TEST_TILT_IND) g_heard.push_back({msg, {wp, lp}});
    return DefWindowProcW(h, msg, wp, lp);
}

// Posted messages reach tester_proc only while this thread pumps, so a plain sleep would leave
// g_heard unchanged.
bool PumpUntil(const std::function<bool()>& done) {
    ce::testing::drain();
    return ce::testing::pump_until(done);
}

// Progress reports use the same message and depend on timing, so only the play status values are
// picked out for comparison.
std::vector<LPARAM> Statuses() {
    std::vector<LPARAM> out;
    for (const auto& [msg, p] : g_heard)
        if (msg == UM_AUTOTEST_CMD && p.first == AUTOTEST_PLAY_STATUS) out.push_back(p.second);
    return out;
}

// The parameter is true for a manager under its old window title and false for the default one.
class LoaderAndManager : public ::testing::TestWithParam<bool> {};

TEST_P(LoaderAndManager, AnEjectThroughTheManagerComesBackPlayingInTheManagersValues) {
    const bool old = GetParam();
    WNDCLASSW wc{};
    wc.lpfnWndProc = tester_proc;
    wc.lpszClassName = u"TesterStandIn";
    RegisterClassW(&wc);
    // The tester is a top-level window, so it can be found by its title. It is made before the two
    // processes start.
    HWND tester = CreateWindowExW(0, u"TesterStandIn", DRILLBOT, WS_POPUP, 0, 0, 1, 1, nullptr,
                                  nullptr, nullptr, nullptr);
    std::vector<std::string> intmgr_args{"--control"};
    if (old) intmgr_args.insert(intmgr_args.end(), {"--title", "ZAL_IntefaceManager"});
    StandinProcess intmgr(INTMGR_EXE, intmgr_args);
    StandinProcess loader(LOADER_EXE, {"--control", "--reload-ms", "300"});
    ASSERT_EQ(intmgr.command("ping"), "ok");
    ASSERT_EQ(loader.command("ping"), "ok");
    HANDLE map = OpenFileMappingW(FILE_MAP_READ, FALSE, kLoaderInfoMapping);
    ASSERT_NE(map, nullptr);
    // The loader changes the record from another process. Volatile makes each poll read the memory
    // again.
    auto* record =
        static_cast<const volatile T_LOADER_INFO*>(MapViewOfFile(map, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->dwState, DWORD{LOADER_LOADED});

    HWND manager = FindWindowW(nullptr, old ? ZAL_INTMGR_OLD : ZAL_INTMGR);
    ASSERT_NE(manager, nullptr);
    PostMessageW(manager, UM_AUTOTEST_CMD, AUTOTEST_KEY, AutotestKey(SWC_KEY_EJECT, 1));
    // The ejected state lasts only about 300 ms, the reload time given above, so it is waited for
    // before the reports are.
    ASSERT_TRUE(PumpUntil([&] { return record->dwState == LOADER_EJECTED; }));
    // The loader sends 0 and then 1. The old manager's tester hears the same values, the new one's
    // hears 2 and then 0.
    ASSERT_TRUE(PumpUntil([&] { return Statuses().size() >= 2; }));
    // Stopped, then playing once the disc is back.
    EXPECT_EQ(Statuses(), (old ? std::vector<LPARAM>{0, 1} : std::vector<LPARAM>{2, 0}));
    // The loader sets the state before it reports play, so once the second status is heard the
    // record already says loaded.
    EXPECT_EQ(record->dwState, DWORD{LOADER_LOADED});

    PostMessageW(manager, UM_TEST_DATA_REQ, TEST_DATA_TILT, 0);
    ASSERT_TRUE(PumpUntil([&] {
        for (const auto& [msg, p] : g_heard)
            if (msg == UM_TEST_TILT_IND && p.first == 1 && p.second == 2) return true;
        return false;
    }));
    PostMessageW(manager, UM_TEST_DATA_REQ, TEST_DATA_TILT, 0);  // the run stops
    // The loader answers after it has written the record, so the state can be checked without
    // waiting.
    EXPECT_EQ(loader.command("state 0"), "ok");
    EXPECT_EQ(record->dwState, DWORD{LOADER_NO_DISC});
    UnmapViewOfFile(const_cast<T_LOADER_INFO*>(record));
    CloseHandle(map);
    DestroyWindow(tester);
}

INSTANTIATE_TEST_SUITE_P(OldAndNew, LoaderAndManager, ::testing::Values(true, false));

}  // namespace
