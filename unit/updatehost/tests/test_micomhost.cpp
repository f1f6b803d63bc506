// The flash update host stand-in as a process, against the simulated boot loader in this
// test process on "COM3:": the broadcasts it prints, its exit codes, and a host killed at
// random points whose rerun still leaves the flash holding the image.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "MicomBootSim.h"
#include "ce/runtime.h"
#include "standin_process.h"

using namespace standin::test;
using unit::sim::MicomBootConfig;
using unit::sim::MicomBootFault;
using unit::sim::MicomBootSim;

namespace {

constexpr const char16_t* kPort = u"COM3:";

std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

class MicomHost : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("HEADUNIT_LIBRARY_PATH", MCUFLASH_DIR, 1);
        auto folder = ce::runtime::root_dir() / "NAND Flash";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "micom.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(image_.data()), image_.size());
    }
    void StartSim(MicomBootConfig cfg) {
        sim_ = MicomBootSim::start(kPort, cfg);
        ASSERT_TRUE(sim_);
    }
    std::unique_ptr<StandinProcess> Host(std::vector<std::string> args = {
                                             "COM3:", "\\NAND Flash\\micom.bin", "0"}) {
        return std::make_unique<StandinProcess>(MICOMHOST_EXE, args);
    }
    // Every line the host prints until it ends.
    static std::vector<std::string> Lines(StandinProcess& host) {
        std::vector<std::string> lines;
        while (auto line = host.read_line(60000)) {
            if (line->empty()) break;
            lines.push_back(*line);
        }
        return lines;
    }
    // The lines of one broadcast kind.
    static size_t Count(const std::vector<std::string>& lines, const std::string& what) {
        size_t n = 0;
        for (auto& line : lines) n += json_field(line, "what") == what;
        return n;
    }
    // Kills the host outright; the next host must finish the update.
    void KillAndRerun(std::unique_ptr<StandinProcess> host) {
        kill(host->pid(), SIGKILL);
        host->wait(10000);
        host.reset();
        auto rerun = Host();
        auto lines = Lines(*rerun);
        EXPECT_EQ(rerun->wait(30000), 0);
        EXPECT_EQ(Count(lines, "MU_RESULT_SUCCESS"), 1u);
    }
    // The image as the flash holds it: padded with zeros up to the flash's end.
    std::vector<uint8_t> Padded() const {
        std::vector<uint8_t> bytes = image_;
        bytes.resize(0x1000, 0x00);
        return bytes;
    }

    std::vector<uint8_t> image_ = Pattern(0xF40);
    std::unique_ptr<MicomBootSim> sim_;
};

TEST_F(MicomHost, PrintsEveryBroadcastAndEndsWithZeroOnSuccess) {
    StartSim({});
    auto host = Host();
    auto lines = Lines(*host);
    EXPECT_EQ(host->wait(30000), 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(json_field(lines.front(), "what"), "MU_STATE_START");
    // The result is sent and may overtake the last posted state.
    std::vector<std::string> states;
    for (auto& line : lines) {
        auto what = json_field(line, "what").value_or("");
        if (what == "MU_RESULT_SUCCESS") {
            EXPECT_EQ(json_field(line, "progress"), "100");
        }
        if (what != "MU_PROGRESS" && what != "MU_RESULT_SUCCESS") states.push_back(what);
    }
    EXPECT_EQ(Count(lines, "MU_RESULT_SUCCESS"), 1u);
    EXPECT_EQ(Count(lines, "MU_RESULT_FAIL"), 0u);
    EXPECT_EQ(states,
              (std::vector<std::string>{"MU_STATE_START", "MU_STATE_ERASE", "MU_STATE_WRITE",
                                        "MU_STATE_VERIFY", "MU_STATE_DONE"}));
    EXPECT_EQ(sim_->flash(), Padded());
}

TEST_F(MicomHost, ASilentBootLoaderEndsWithOne) {
    MicomBootConfig cfg;
    cfg.fault = MicomBootFault::Silent;
    StartSim(cfg);
    auto host = Host();
    auto lines = Lines(*host);
    EXPECT_EQ(host->wait(60000), 1);
    EXPECT_EQ(Count(lines, "MU_RESULT_FAIL"), 1u);
    EXPECT_EQ(Count(lines, "MU_RESULT_SUCCESS"), 0u);
}

TEST_F(MicomHost, BadArgumentsEndWithTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"COM3:", "\\NAND Flash\\micom.bin"},
        {"COM3:", "\\NAND Flash\\micom.bin", "3"},
        {"COM3:", "\\NAND Flash\\micom.bin", "x"},
        {"", "\\NAND Flash\\micom.bin", "0"},
        {"COM3:", "\\NAND Flash\\micom.bin", "0", "extra"},
    };
    for (auto& args : cases) EXPECT_EQ(Host(args)->wait(10000), 2) << args.size();
}

// The boot loader outlives a host killed anywhere in the update; the next host finishes it.
TEST_F(MicomHost, AHostKilledAnywhereIsFollowedByASuccessfulRerun) {
    StartSim({});
    auto first = Host();
    auto start = std::chrono::steady_clock::now();
    Lines(*first);
    ASSERT_EQ(first->wait(30000), 0);
    const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();

    std::mt19937 random(1219);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE("kill " + std::to_string(i));
        auto host = Host();
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<long>(0, span)(random)));
        KillAndRerun(std::move(host));
        EXPECT_EQ(sim_->flash(), Padded());
    }
}

// The boot loader hosted by unit-devices, as the unit has it: an update through it, a host
// killed half way, a rerun; its flash (by CRC-32) then holds the padded image.
TEST_F(MicomHost, TheBootLoaderInUnitDevicesOutlivesAKilledHost) {
    StandinProcess devices(UNIT_DEVICES_EXE, {"--no-bind", "--bootloader",
                                              "COM3:", "--bootloader-faults", "slow=0,noise"});
    ASSERT_EQ(devices.read_line(10000), std::optional<std::string>("{\"ready\":true}"));
    auto host = Host();
    // Killed once the write has begun.
    for (auto line = host->read_line(30000); line && !line->empty(); line = host->read_line(30000))
        if (json_field(*line, "what") == "MU_PROGRESS") break;
    KillAndRerun(std::move(host));
    std::vector<uint8_t> padded = Padded();
    char crc[16];
    std::snprintf(
        crc, sizeof crc, "%08X",
        static_cast<unsigned>(::crc32(0L, padded.data(), static_cast<uInt>(padded.size()))));
    auto state = devices.command("bootloader");
    ASSERT_TRUE(state);
    EXPECT_EQ(json_field(*state, "crc"), crc) << *state;
    EXPECT_EQ(json_field(*state, "size"), std::to_string(padded.size())) << *state;
    EXPECT_EQ(devices.command("quit"), std::optional<std::string>("{\"ok\":\"quit\"}"));
}

}  // namespace
