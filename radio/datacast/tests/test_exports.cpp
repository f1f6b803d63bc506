// The exported interface: the answers with RDS off, the life cycle, the getters' buffer
// rules, and decoding end to end through the simulated driver.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <future>
#include <string>
#include <thread>

#include "Datacast.h"
#include "RdsDriverSim.h"
#include "RdsManager.h"
#include "ce/clock.h"
#include "ce/devices.h"
#include "ce/storage.h"

namespace {

using namespace std::chrono_literals;

int NoopLevel(BYTE*) {
    return 0;
}

TEST(DatacastRdsOff, EveryExportGivesTheFixedAnswer) {
    // Before Datacast_Init and after an RDS-off Init alike.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        char buf[70];
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(Datacast_GetPs(buf, 20), 1);
        for (int i = 0; i < 20; ++i) ASSERT_EQ(buf[i], 0);
        EXPECT_EQ(buf[20], 'x');
        EXPECT_EQ(Datacast_GetPs(nullptr, 20), 1);  // no buffer: nothing written
        EXPECT_EQ(Datacast_CheckNewPsReady(), 0);
        EXPECT_EQ(Datacast_CheckNewRtReady(), 0);
        EXPECT_EQ(Datacast_CheckEonTaActive(), 1);
        EXPECT_EQ(Datacast_QuitEonTa(), 1);
        WORD pi = 7;
        EXPECT_EQ(Datacast_GetPi(&pi), 1);
        EXPECT_EQ(pi, 0);
        EXPECT_EQ(Datacast_GetFastPi(nullptr), 1);
        BYTE b = 7, q = 7;
        EXPECT_EQ(Datacast_GetTa(&b, &q), 1);
        EXPECT_EQ(b | q, 0);
        EXPECT_EQ(Datacast_GetTp(nullptr), 1);
        T_RDS_FUNC_CONFIG cfg;
        std::memset(&cfg, 0xFF, sizeof cfg);
        EXPECT_EQ(Datacast_GetConfig(&cfg), 1);
        EXPECT_EQ(cfg.bAfOn | cfg.bRtOn | cfg.byTaVolume, 0);
        EXPECT_EQ(Datacast_GetConfig(nullptr), 0);
        EXPECT_EQ(Datacast_GetPtyName(buf, 8, &q), 0);
        EXPECT_EQ(std::string(buf), " ");
        EXPECT_EQ(Datacast_GetPtyList(0, nullptr), 0);
        EXPECT_EQ(Datacast_RegisterTunerFuncLevelChk(&NoopLevel), 0);
        EXPECT_EQ(Datacast_RdsStart(9010, 0), 1);
        EXPECT_EQ(Datacast_RdsStop(), 1);
        EXPECT_EQ(Datacast_SetConfigAfOn(1), 1);
        EXPECT_EQ(Datacast_LoadNetworkPool(3, 18, 1), 1);
        DWORD f = 5;
        EXPECT_EQ(Datacast_LoadBandNetwork(0, &f, nullptr), 1);
        EXPECT_EQ(f, 5u);
        EXPECT_EQ(Datacast_DeInit(), 1);
        ASSERT_EQ(Datacast_Init(static_cast<RDS_SPEC_OPTION>(5), PTY_LANG_RDS, 0),
                  round == 0 ? 1 : 1);
    }
    // The initialised flag of an RDS-off Init stays: a second Init only warns.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Datacast_Init(RDS_SPEC_16, PTY_LANG_RDS, 0), 1);
    EXPECT_NE(
        ::testing::internal::GetCapturedStderr().find("Warning: Datacast_Init already completed"),
        std::string::npos);
    WORD pi = 9;
    EXPECT_EQ(Datacast_GetPi(&pi), 1);  // still off
}

struct DatacastOn : ::testing::Test {
    void SetUp() override {
        CreateDirectoryW(u"\\NAND Flash", nullptr);
        unit::rds::Programme p;
        p.pi = 0xD3C2;
        p.ps = {"SWR3    "};
        p.radio_texts = {"Hello from the test"};
        p.pty = 10;
        p.tp = true;
        p.af.freqs = {9500, 9800};
        unit::rdsdrv::set_programme_for_frequency(9010, unit::rdsdrv::encoder_source(p));
        unit::rdsdrv::tune(9010);
        unit::rdsdrv::install(unit::rdsdrv::Pace::kFast);
    }
    void TearDown() override { Datacast_DeInit(); }
    template <class Pred>
    static bool Eventually(Pred pred) {
        for (int i = 0; i < 2000; ++i) {
            if (pred()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
};

TEST_F(DatacastOn, InitChoosesTheConfigTypeAndWarnsOnASecondInit) {
    ASSERT_EQ(Datacast_Init(RDS_SPEC_16, PTY_LANG_RDS, 8), 1);  // customer 8: type 1
    T_RDS_FUNC_CONFIG cfg;
    ASSERT_EQ(Datacast_GetConfig(&cfg), 1);
    EXPECT_EQ(cfg.bRtOn, 1);
    EXPECT_EQ(cfg.bNewsOn, 1);
    EXPECT_EQ(cfg.bAfOn, 0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Datacast_Init(RDS_SPEC_18, PTY_LANG_RBDS, 0), 1);
    EXPECT_NE(
        ::testing::internal::GetCapturedStderr().find("Warning: Datacast_Init already completed"),
        std::string::npos);
    EXPECT_EQ(Datacast_GetPtyList(0, nullptr), 29);  // the first options stay
    EXPECT_EQ(Datacast_DeInit(), 1);
    // After DeInit: RDS on, no manager.
    EXPECT_EQ(Datacast_RdsStart(9010, 0), 0);
    WORD pi;
    EXPECT_EQ(Datacast_GetFastPi(&pi), 0);
    // A new Init runs again, and the switches file written by DeInit is read back.
    ASSERT_EQ(Datacast_Init(RDS_SPEC_16, PTY_LANG_RBDS, 8), 1);
    EXPECT_EQ(Datacast_GetPtyList(0, nullptr), 24);
}

TEST_F(DatacastOn, DecodesTheStationAndFollowsTheBufferRules) {
    ASSERT_EQ(Datacast_Init(RDS_SPEC_16, PTY_LANG_RBDS, 0), 1);
    ASSERT_EQ(Datacast_RdsStart(9010, 0), 1);
    EXPECT_EQ(Datacast_RdsStart(9010, 0), 1);  // already started
    ASSERT_TRUE(Eventually([] { return Datacast_CheckNewPsReady() == 1; }));
    char buf[64];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(Datacast_GetPs(buf, 7), 0);  // too short: untouched, still new
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(Datacast_CheckNewPsReady(), 1);
    EXPECT_EQ(Datacast_GetPs(buf, 8), 1);
    EXPECT_EQ(std::string(buf, 8), "SWR3    ");
    EXPECT_EQ(Datacast_CheckNewPsReady(), 0);

    WORD pi = 0;
    ASSERT_TRUE(Eventually([&] { return Datacast_GetPi(&pi) == 1; }));
    EXPECT_EQ(pi, 0xD3C2);
    ASSERT_TRUE(Eventually([] { return Datacast_CheckNewRtReady() == 1; }));
    EXPECT_EQ(Datacast_GetRt(buf, 63), 0);  // too short, but the flag is cleared
    EXPECT_EQ(Datacast_CheckNewRtReady(), 0);
    ASSERT_TRUE(Eventually([&] { return Datacast_GetRt(buf, 64) == 1; }));
    EXPECT_EQ(std::string(buf), "Hello from the test");

    BYTE tp = 0;
    ASSERT_TRUE(Eventually([&] { return Datacast_GetTp(&tp) == 1; }));
    EXPECT_EQ(tp, 1);
    char name[12];
    std::memset(name, 'x', sizeof name);
    ASSERT_TRUE(Eventually([&] { return Datacast_GetPtyName(name, 10, nullptr) == 10; }));
    EXPECT_EQ(std::string(name), "Country");  // RBDS 10
    EXPECT_EQ(Datacast_GetPtyName(name, 7, nullptr), 10);
    T_RDS_PTY_LIST_ITEM item;
    EXPECT_EQ(Datacast_GetPtyList(23, &item), 24);
    EXPECT_EQ(item.byPty, 29);
    EXPECT_EQ(std::u16string(item.szName), u"Weather");
    EXPECT_EQ(Datacast_GetPtyList(24, &item), 0);

    ASSERT_EQ(Datacast_RdsStop(), 1);
    EXPECT_EQ(Datacast_RdsStop(), 1);
    EXPECT_EQ(Datacast_GetPs(buf, 8), 0);  // not running
}

TEST_F(DatacastOn, AFailedInitReleasesTheDriver) {
    CRdsManager::FailCreationStep(3);  // the AF manager cannot be made
    EXPECT_EQ(Datacast_Init(RDS_SPEC_16, PTY_LANG_RDS, 0), 0);
    CRdsManager::FailCreationStep(0);
    EXPECT_EQ(unit::rdsdrv::active_driver(), nullptr);
    // The driver can be started again, so it was deactivated.
    HANDLE h = ActivateDevice(u"Drivers\\ZAL\\RdsDrv", 0);
    EXPECT_NE(h, nullptr);
    if (h) DeactivateDevice(h);
    WORD pi;
    EXPECT_EQ(Datacast_GetFastPi(&pi), 0);  // RDS on without a manager
}

TEST_F(DatacastOn, ASecondActivationOfTheDriverOnlyWarns) {
    HANDLE h = ActivateDevice(u"Drivers\\ZAL\\RdsDrv", 0);
    ASSERT_NE(h, nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Datacast_Init(RDS_SPEC_16, PTY_LANG_RDS, 0), 1);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Warning: Datacast_Init > ActivateDevice RdsDrv already in use!"),
              std::string::npos);
    ASSERT_EQ(Datacast_RdsStart(9010, 0), 1);
    EXPECT_TRUE(Eventually([] { return Datacast_CheckNewPsReady() == 1; }));
    Datacast_DeInit();
    DeactivateDevice(h);
}

std::atomic<bool> g_inLevel{false};
std::atomic<bool> g_release{false};
int StuckLevel(BYTE* p) {
    g_inLevel = true;
    while (!g_release) std::this_thread::sleep_for(1ms);
    *p = 200;
    return 1;
}

// Advances the manual clock until the future is ready.
template <class T>
T AdvanceUntil(std::future<T>& f) {
    for (int i = 0; i < 20000 && f.wait_for(1ms) != std::future_status::ready; ++i)
        ce::clock::advance(50);
    return f.get();
}

TEST_F(DatacastOn, AStuckTunerCallbackMakesStopAndDeInitFailAndKeepsTheObjects) {
    ce::clock::use_manual();
    ASSERT_EQ(Datacast_Init(RDS_SPEC_16, PTY_LANG_RDS, 0), 1);  // type 32: AF on
    Datacast_RegisterTunerFuncLevelChk(&StuckLevel);
    ASSERT_EQ(Datacast_RdsStart(9010, 0), 1);
    // The AF thread reaches AF following after its 3 s pause and calls the level check.
    for (int i = 0; i < 20000 && !g_inLevel; ++i) {
        ce::clock::advance(50);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(g_inLevel);
    auto stop = std::async(std::launch::async, [] { return Datacast_RdsStop(); });
    EXPECT_EQ(AdvanceUntil(stop), 0);
    auto deinit = std::async(std::launch::async, [] { return Datacast_DeInit(); });
    EXPECT_EQ(AdvanceUntil(deinit), 0);
    // The AF thread goes on with the object it still holds; nothing was freed under it.
    g_release = true;
    std::this_thread::sleep_for(50ms);
    ce::clock::advance(2000);
    std::this_thread::sleep_for(50ms);
}

TEST_F(DatacastOn, StopWaitsForACallbackUnderWayAndNoneFollows) {
    ASSERT_EQ(Datacast_Init(RDS_SPEC_16, PTY_LANG_RDS, 0), 1);
    static std::atomic<int> calls{0};
    static std::atomic<bool> inside{false};
    Datacast_RegisterTunerFuncLevelChk([](BYTE* p) {
        inside = true;
        std::this_thread::sleep_for(200ms);
        ++calls;
        inside = false;
        *p = 200;
        return 1;
    });
    ASSERT_EQ(Datacast_RdsStart(9010, 0), 1);
    ASSERT_TRUE(Eventually([] { return inside.load(); }));
    EXPECT_EQ(Datacast_RdsStop(), 1);
    EXPECT_FALSE(inside.load());
    int after = calls;
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(calls.load(), after);
}

// A host that runs the decoding on its own thread, as the fast replay does on the manual
// clock: neither the library nor the driver starts a thread, each RunDue decodes what the
// clock made due, and stop and DeInit wait for no thread that is not there.
TEST_F(DatacastOn, OnTheCallersThreadEachRunDueDecodesWhatTheClockMadeDue) {
    auto threads = [] {
        std::error_code ec;
        auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
        return std::distance(it, std::filesystem::directory_iterator());
    };
    ce::clock::use_manual();
    unit::rdsdrv::install(unit::rdsdrv::Pace::kStepped);
    ASSERT_EQ(Datacast_UseCallerThread(TRUE), 1);
    const auto before = threads();
    ASSERT_EQ(Datacast_Init(RDS_SPEC_16, PTY_LANG_RDS, 0), 1);
    EXPECT_EQ(Datacast_UseCallerThread(FALSE), 0) << "the mode holds until DeInit";
    ASSERT_EQ(Datacast_RdsStart(9010, 0), 1);
    EXPECT_EQ(threads(), before);
    auto driver = unit::rdsdrv::active_driver();
    ASSERT_NE(driver, nullptr);
    char ps[8] = {};
    for (int group = 0; group < 200 && !Datacast_CheckNewPsReady(); ++group) {
        ce::clock::advance(88);
        driver->write_due();
        ASSERT_EQ(Datacast_RunDue(), 1);
    }
    ASSERT_EQ(Datacast_GetPs(ps, 8), 1);
    EXPECT_EQ(std::string(ps, 8), "SWR3    ");
    EXPECT_GT(driver->groups_written(), 0u);
    EXPECT_EQ(Datacast_RdsStop(), 1);
    EXPECT_EQ(Datacast_DeInit(), 1);
    EXPECT_EQ(Datacast_RunDue(), 0) << "nothing to run after DeInit";
    EXPECT_EQ(Datacast_UseCallerThread(FALSE), 1);
}

}  // namespace
