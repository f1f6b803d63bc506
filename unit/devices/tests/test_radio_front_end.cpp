// The simulated radio front end across two processes, as the radio uses it: unit-devices
// hosts the TDA7705 and the RDS driver on its manual clock, and this process calls the tuner
// library and Datacast (through the library's forwarders). Broadcast time passes only as
// the test advances unit-devices' clock, so "settles within" is simulated time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Rad_TDA7705.h"
#include "RdsSpyLog.h"
#include "Tunerlink.h"
#include "ce/devices.h"
#include "ce/runtime.h"
#include "ce/storage.h"
#include "ce/testing.h"

namespace {

HU_CHILD_ROLE(unit_devices) {
    std::vector<char*> args{const_cast<char*>(UNIT_DEVICES_PATH)};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execv(UNIT_DEVICES_PATH, args.data());
    return 127;
}

constexpr DWORD kFm = 1, kFmMin = 8750, kFmMax = 10800;
constexpr int kStepMs = 100;  // broadcast time per step

// Our own band for these tests; the recorded station is added when the logs are there.
const char* kBand = R"(
fm 8930 fs 200 quality 96 stereo
    pi D3F1
    ps "RADIO 1"
    rt "Radio 1 all day"
fm 9150 fs 176 quality 48 mono
    pi D302
    ps "WEAK FM"
fm 9570 fs 188 quality 88 stereo
    pi D303
    ps "CITY FM"
    tp
fm 10110 fs 196 quality 112 stereo
    pi D304
    ps "NEWS 24"
)";
const char* kRecording = "Austria/A213 - 2015-08-19 14-04-56 AT DO FM4.rds";

void write_ce_file(const WCHAR* path, const std::string& host_file) {
    std::ifstream in(host_file, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(bytes.empty()) << host_file;
    HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr));
    CloseHandle(h);
}

// The name a recording sends most often, from its complete 0A/0B name cycles.
std::string recorded_ps(const std::filesystem::path& file) {
    auto log = unit::rds::read_spy_log(file);
    if (!log) return {};
    std::map<std::string, int> names;
    std::map<int, std::string> seg;
    for (const auto& g : log->groups) {
        if (!g.received[1] || !g.received[3] || g.type() != 0) continue;
        const int s = g.blocks[1] & 3;
        seg[s] = {char(g.blocks[3] >> 8), char(g.blocks[3] & 0xFF)};
        if (s == 3 && seg.size() == 4) {
            ++names[seg[0] + seg[1] + seg[2] + seg[3]];
            seg.clear();
        }
    }
    std::string best;
    int most = 0;
    for (auto& [name, n] : names)
        if (n > most) best = name, most = n;
    return best;
}

class FrontEnd : public ::testing::Test {
protected:
    void SetUp() override {
        CreateDirectoryW(u"\\ZAL", nullptr);
        CreateDirectoryW(u"\\ZAL\\System", nullptr);
        write_ce_file(TDA_BOOTCODE_PATH, TUNERLINK_DATA_DIR "/TDA7705_BOOT.BIN");
        write_ce_file(TDA_EEPROM_IMAGE_PATH, TUNERLINK_DATA_DIR "/TDA7705_EEPROM.BIN");
    }
    void TearDown() override {
        if (open_) {
            Tunerlink_RdsStop();
            Tunerlink_DeInit();
            TunerlinkClose();
        }
        if (unit_) {
            unit_->send_line("quit");
            unit_->wait();
        }
    }

    // unit-devices on its manual clock with `band`, then the tuner as the radio opens it.
    void Start(const std::string& band, const std::vector<std::string>& extra = {}) {
        const auto table = ce::runtime::runtime_dir() / "test.stations";
        std::ofstream(table) << band;
        std::vector<std::string> args{"--manual-clock", "--stations", table.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        unit_.emplace(ce::testing::Child::spawn("unit_devices", args));
        ASSERT_EQ(unit_->read_line(), std::optional<std::string>("{\"ready\":true}"));
        const DWORD region = 0, rds = 1, customer = 0;
        TunerlinkOpen(region, rds, customer, TUNER_CHIP_TDA7705, 0);
        open_ = true;
        ASSERT_EQ(Tunerlink_Init(), 1);
    }
    void Tune(DWORD freq) {
        ASSERT_EQ(Tunerlink_SetBand(kFm, kFmMin, kFmMax, freq), 1);
        Tunerlink_RdsStart(freq, 0);
    }
    std::string Ask(const std::string& command) {
        unit_->send_line(command);
        return unit_->read_line().value_or("");
    }

    std::optional<WORD> Pi() {
        WORD pi = 0;
        return Tunerlink_Datacast_GetFastPi(&pi) == 1 && pi ? std::optional<WORD>(pi)
                                                            : std::nullopt;
    }
    std::string Ps() {
        char ps[9] = {};
        return Tunerlink_Datacast_GetPs(ps, 8) == 1 ? std::string(ps, 8) : std::string();
    }

    // Advances broadcast time step by step until `done` holds; the simulated milliseconds it
    // took, or nullopt after `limit_ms`. After each step this process gets a moment (host
    // time) to decode what the step brought, so the count is not inflated by a slow host.
    template <class Done>
    std::optional<int> SettleWithin(int limit_ms, Done done) {
        for (int t = kStepMs; t <= limit_ms; t += kStepMs) {
            const std::string answer = Ask("advance " + std::to_string(kStepMs));
            EXPECT_EQ(answer.rfind("{\"ok\":\"advance\"", 0), 0u) << answer;
            for (int i = 0; i < 100; ++i) {
                if (done()) return t;
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        }
        return std::nullopt;
    }

    std::optional<ce::testing::Child> unit_;
    bool open_ = false;
};

struct Station {
    DWORD freq;
    WORD pi;
    const char* ps;
};

class TuneTo : public FrontEnd, public ::testing::WithParamInterface<Station> {};

TEST_P(TuneTo, SettlesTheStationsPiAndPs) {
    const Station& s = GetParam();
    Start(kBand);
    Tune(s.freq);
    // A PI comes in every group (here it settles after about 0.3 s of broadcast); a name
    // needs its four segments, more than once for the filter (about 1 s).
    auto pi_at = SettleWithin(1000, [&] { return Pi() == s.pi; });
    ASSERT_TRUE(pi_at) << "PI never settled; driver: " << Ask("tuner");
    auto ps_at = SettleWithin(2000, [&] { return Ps() == s.ps; });
    ASSERT_TRUE(ps_at) << "PS \"" << Ps() << "\" instead of \"" << s.ps << "\"";
    EXPECT_EQ(Pi(), s.pi);
    RecordProperty("pi_ms", *pi_at);
    RecordProperty("ps_ms", *pi_at + *ps_at);
}
INSTANTIATE_TEST_SUITE_P(Band, TuneTo,
                         ::testing::Values(Station{8930, 0xD3F1, "RADIO 1 "},
                                           Station{9570, 0xD303, "CITY FM "},
                                           Station{10110, 0xD304, "NEWS 24 "}),
                         [](const auto& info) { return std::to_string(info.param.freq); });

TEST_F(FrontEnd, RetuningSwitchesToTheNewStationsProgramme) {
    Start(kBand);
    Tune(8930);
    ASSERT_TRUE(SettleWithin(4000, [&] { return Ps() == "RADIO 1 "; }));
    Tune(10110);
    ASSERT_TRUE(SettleWithin(4000, [&] { return Pi() == 0xD304 && Ps() == "NEWS 24 "; })) << Ps();
}

TEST_F(FrontEnd, AFrequencyWithoutAStationPlaysSilence) {
    Start(kBand);
    Tune(9000);
    EXPECT_EQ(Ask("advance 2000").rfind("{\"ok\":\"advance\"", 0), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // time to decode, if any
    EXPECT_FALSE(Pi());
    EXPECT_NE(
        Ask("tuner").find("\"tuned_khz\":90000,\"rds_freq\":9000,\"driver\":true,\"groups\":0"),
        std::string::npos)
        << Ask("tuner");
}

TEST_F(FrontEnd, ASeekUpStopsAtTheNextStation) {
    Start(kBand);
    ASSERT_EQ(Tunerlink_SetBand(kFm, kFmMin, kFmMax, 9000), 1);
    const DWORD up = 1, step = 10;
    ASSERT_EQ(Tunerlink_SeekStart(up, step), 1);
    DWORD found = 0;
    for (int i = 0; i < 40 && !found; ++i) {
        DWORD freq = 0;
        BYTE level = 0;
        const _SEEK_RESULT r = GetSeekOK(&freq, &level);
        if (r == SEEK_RESULT_FOUND || r == SEEK_RESULT_FOUND_CYCLE) found = freq;
        if (r == SEEK_RESULT_BAND_EDGE) break;
        if (!found) Tunerlink_SeekContinue();
    }
    EXPECT_EQ(found, 9570u);  // 91.50 MHz is too weak to stop at
    ASSERT_EQ(Tunerlink_SeekStop(), 1);
    Tunerlink_RdsStart(found, 0);
    EXPECT_TRUE(SettleWithin(1000, [&] { return Pi() == 0xD303; }));
}

TEST_F(FrontEnd, TheDriverIsActiveOnceAndEndsWithItsClient) {
    Start(kBand);
    // Datacast holds the forwarded activation: a second one, from anywhere, is refused.
    EXPECT_EQ(ActivateDevice(u"Drivers\\ZAL\\RdsDrv", 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_IN_USE));
    EXPECT_NE(Ask("tuner").find("\"driver\":true"), std::string::npos);
    Tunerlink_DeInit();  // Datacast_DeInit deactivates the driver
    for (int i = 0; i < 500 && Ask("tuner").find("\"driver\":false") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_NE(Ask("tuner").find("\"driver\":false"), std::string::npos);
    // The driver reports itself gone a moment before its activation is released.
    HANDLE again = nullptr;
    for (int i = 0; i < 500 && !(again = ActivateDevice(u"Drivers\\ZAL\\RdsDrv", 0)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_NE(again, nullptr);
    if (again) {
        EXPECT_TRUE(DeactivateDevice(again));
    }
}

// A client's session with the driver ends (its connection closes) while the control
// channel is stepping the clock and reading the driver: the driver outlives every command.
TEST_F(FrontEnd, TheDriverClosedDuringAdvanceLeavesEveryCommandWhole) {
    const auto table = ce::runtime::runtime_dir() / "test.stations";
    std::ofstream(table) << kBand;
    unit_.emplace(ce::testing::Child::spawn("unit_devices",
                                            {"--manual-clock", "--stations", table.string()}));
    ASSERT_EQ(unit_->read_line(), std::optional<std::string>("{\"ready\":true}"));
    std::atomic<bool> done{false};
    std::vector<std::string> answers;
    std::thread control([&] {
        while (!done) {
            answers.push_back(Ask("advance 30"));
            answers.push_back(Ask("tuner"));
        }
    });
    for (int i = 0; i < 40; ++i) {
        HANDLE h = nullptr;
        // The previous activation is released a moment after its connection closes.
        for (int k = 0; k < 500 && !(h = ActivateDevice(u"Drivers\\ZAL\\RdsDrv", 0)); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_NE(h, nullptr) << "round " << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 4));
        EXPECT_TRUE(DeactivateDevice(h));
    }
    done = true;
    control.join();
    for (const auto& a : answers)
        EXPECT_TRUE(a.rfind("{\"ok\":\"advance\"", 0) == 0 || a.rfind("{\"tuned_khz\"", 0) == 0)
            << a;
    // The program ends cleanly: a fault in it (a sanitizer's report) fails its exit.
    EXPECT_EQ(Ask("quit"), "{\"ok\":\"quit\"}");
    EXPECT_EQ(unit_->wait(), 0);
    unit_.reset();
}

TEST_F(FrontEnd, AStationBoundToARecordingShowsItsRealName) {
    const auto logs = unit::rds::recorded_logs_dir(ce::testing::testdata_dir());
    if (logs.empty() || !std::filesystem::exists(logs / kRecording))
        GTEST_SKIP() << "the recorded RDS logs are not here (set HEADUNIT_RDS_LOGS): "
                     << kRecording;
    const std::string real = recorded_ps(logs / kRecording);
    ASSERT_EQ(real, "  FM4   ");
    Start(std::string(kBand) + "fm 10210 fs 190 quality 90\n    log \"" + kRecording + "\"\n",
          {"--rds-logs", logs.string()});
    EXPECT_NE(Ask("stations")
                  .find(std::string("{\"khz\":102100,\"source\":\"log:") + kRecording +
                        "\",\"pi\":\"A213\"}"),
              std::string::npos);
    Tune(10210);
    // The recording starts with lost blocks, as it was received.
    ASSERT_TRUE(SettleWithin(20000, [&] { return Pi() == 0xA213 && Ps() == real; }))
        << "PS \"" << Ps() << "\"";
}

}  // namespace
