// The unit-devices program itself: it serves the board driver, logs what it records and
// answers its commands.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <tuple>

#include "BtLink.h"

#include "ce/devices.h"
#include "ce/line_reader.h"
#include "ce/serial.h"
#include "ce/runtime.h"
#include "ce/testing.h"
#include "ce/text.h"
#include "system/BoardGpio.h"

namespace {

// The child replaces itself with the program, keeping the pipes to the test.
HU_CHILD_ROLE(unit_devices) {
    std::vector<char*> args{const_cast<char*>(UNIT_DEVICES_PATH)};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);  // argv[0] is the role
    args.push_back(nullptr);
    ::execv(UNIT_DEVICES_PATH, args.data());
    return 127;
}

TEST(UnitDevicesProgram, ServesLogsAndAnswersCommands) {
    const auto log = ce::runtime::runtime_dir() / "devices.jsonl";
    auto unit = ce::testing::Child::spawn(
        "unit_devices", {"--log", log.string(), "--stations", UNIT_DEVICES_STATIONS});
    ASSERT_EQ(unit.read_line(), std::optional<std::string>("{\"ready\":true}"));

    HANDLE zal = CreateFileW(ZAL_BOARD_DRIVER, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_ALWAYS, 0, nullptr);
    ASSERT_NE(zal, INVALID_HANDLE_VALUE);
    T_ZAL_GPIO r{0, GPIO_PORT_BT_RESET, {0, 0}, GPIO_MASK_BT_RESET};
    EXPECT_TRUE(
        DeviceIoControl(zal, IOCTL_ZAL_GPIO_SET, &r, sizeof r, nullptr, 4, nullptr, nullptr));
    CloseHandle(zal);

    unit.send_line("list");
    EXPECT_EQ(unit.read_line(),
              std::optional<std::string>(
                  "{\"devices\":[{\"name\":\"ZAL1:\",\"sim\":\"zal1\"},{\"name\":\"I2C1:\","
                  "\"sim\":\"tda7705\"},{\"name\":\"WAV1:\",\"sim\":\"wav1\"},"
                  "{\"name\":\"DSS1:\",\"sim\":\"dss1\"},{\"name\":\"IRD0:\",\"sim\":\"ird0\"}],"
                  "\"drivers\":[{\"key\":\"Drivers\\\\ZAL\\\\RdsDrv\","
                  "\"sim\":\"rdsdrv\"}]}"));
    unit.send_line("gpio-log");
    auto event = unit.read_line();
    ASSERT_TRUE(event);
    EXPECT_NE(event->find("\"op\":\"set\",\"port\":2,\"mask\":\"0x04000000\",\"value\":0"),
              std::string::npos);
    EXPECT_EQ(unit.read_line(), std::optional<std::string>("{\"end\":\"gpio-log\",\"count\":1}"));
    unit.send_line("frobnicate");
    EXPECT_EQ(unit.read_line(), std::optional<std::string>("{\"error\":\"unknown command\"}"));
    unit.send_line("bt-book " + (ce::runtime::runtime_dir() / "none.vcf").string());
    EXPECT_EQ(unit.read_line(),
              std::optional<std::string>("{\"error\":\"no vCard file of at most 8 MiB\"}"));
    for (const char* bad : {"bt-faults", "bt-faults 0.6 1", "bt-faults -1 1", "bt-faults 0.01",
                            "bt-faults 0.01 1 2", "bt-faults x 1"}) {
        unit.send_line(bad);
        EXPECT_EQ(unit.read_line(),
                  std::optional<std::string>(
                      "{\"error\":\"bt-faults RATE SEED: a rate of 0 to 0.5 and a seed\"}"))
            << bad;
    }
    unit.send_line("bt-faults 0.01 36");
    EXPECT_EQ(unit.read_line(), std::optional<std::string>("{\"ok\":\"bt-faults\"}"));
    unit.send_line("quit");
    EXPECT_EQ(unit.read_line(), std::optional<std::string>("{\"ok\":\"quit\"}"));
    EXPECT_EQ(unit.wait(), 0);

    std::ifstream in(log);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, *event);
}

TEST(UnitDevicesProgram, HostsTheBluetoothModuleOnCom2) {
    const auto log = ce::runtime::runtime_dir() / "devices.jsonl";
    auto unit = ce::testing::Child::spawn(
        "unit_devices", {"--log", log.string(), "--stations", UNIT_DEVICES_STATIONS});
    ASSERT_EQ(unit.read_line(), std::optional<std::string>("{\"ready\":true}"));

    std::mutex lock;
    std::condition_variable wake;
    std::vector<std::tuple<UINT, WPARAM, LPARAM>> reports;
    btlink::BT_SetReportSink([&](UINT m, WPARAM w, LPARAM l) {
        std::lock_guard guard(lock);
        reports.emplace_back(m, w, l);
        wake.notify_all();
    });
    auto wait_for = [&](UINT m, WPARAM w, std::optional<LPARAM> l = std::nullopt) {
        std::unique_lock guard(lock);
        return wake.wait_for(guard, std::chrono::seconds(10), [&] {
            return std::any_of(reports.begin(), reports.end(), [&](const auto& r) {
                return std::get<0>(r) == m && std::get<1>(r) == w && (!l || std::get<2>(r) == *l);
            });
        });
    };
    // A pairing asked before the module has started would be lost in its reset: refused.
    unit.send_line("bt-pair");
    EXPECT_EQ(unit.read_line(),
              std::optional<std::string>(
                  "{\"error\":\"the Bluetooth module has not started yet: try again\"}"));
    // The link's reset pulse on the board driver restarts the module: the handshake runs
    // to the paired names, and the phone rings on request.
    ASSERT_TRUE(BT_OpenPort());
    EXPECT_TRUE(wait_for(WM_BT_STATE, 19));
    EXPECT_EQ(btlink::paired_list.addr[0][0], 0x0A);
    unit.send_line("bt-incoming 01012345678");
    EXPECT_EQ(unit.read_line(), std::optional<std::string>("{\"ok\":\"bt-incoming\"}"));
    EXPECT_TRUE(wait_for(WM_BT_CALL_STATE, 46));
    EXPECT_EQ(ce::to_utf8(btlink::call_info.caller_num), "01012345678");
    unit.send_line("bt-hangup");
    EXPECT_EQ(unit.read_line(), std::optional<std::string>("{\"ok\":\"bt-hangup\"}"));

    // The second phone pairs and connects; a vCard book given then is the connected
    // phone's, as the answer says, and its download brings it.
    unit.send_line("bt-pair");
    EXPECT_EQ(unit.read_line(), std::optional<std::string>("{\"ok\":\"bt-pair\"}"));
    EXPECT_TRUE(wait_for(WM_BT_STATE, btlink::BT_CONNECT_CMLT, btlink::bt_profile_pbap));
    EXPECT_EQ(btlink::ConnectedDevice().addr[0], 0x11);
    const auto vcf = ce::runtime::runtime_dir() / "book.vcf";
    std::ofstream(vcf) << "BEGIN:VCARD\r\nFN:Ada\r\nTEL;CELL:0301\r\nEND:VCARD\r\n"
                          "BEGIN:VCARD\r\nFN:Bo\r\nTEL;HOME:0302\r\nEND:VCARD\r\n";
    unit.send_line("bt-book " + vcf.string());
    EXPECT_EQ(unit.read_line(),
              std::optional<std::string>("{\"ok\":\"bt-book\",\"phone\":\"Second phone\"}"));
    CreateDirectoryW(u"\\Temp", nullptr);
    const BYTE start[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    BT_SendMsg(btlink::BT_PB_DL_START, 8, start);
    EXPECT_TRUE(wait_for(WM_BT_STATE, btlink::BT_PB_NAME_IND, 2)) << "the book did not come";
    BT_ClosePort();
    btlink::BT_SetReportSink(nullptr);

    unit.send_line("bt-log");
    EXPECT_EQ(unit.read_line(),
              std::optional<std::string>("{\"id\":2,\"name\":\"BT_INIT_REQ\",\"data\":[]}"));
    for (auto line = unit.read_line(); line && line->find("\"end\"") == std::string::npos;)
        line = unit.read_line();
    unit.send_line("quit");
    EXPECT_EQ(unit.read_line(), std::optional<std::string>("{\"ok\":\"quit\"}"));
    EXPECT_EQ(unit.wait(), 0);
    std::ifstream in(log);
    bool logged = false;
    for (std::string line; std::getline(in, line);)
        logged |= line.find("\"dev\":\"bt\"") != std::string::npos &&
                  line.find("\"cmd\":{\"id\":2,") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST(UnitDevicesProgram, ABadStationTableStopsItWithTheLineNamed) {
    const auto table = ce::runtime::runtime_dir() / "bad.stations";
    std::ofstream(table) << "fm 8930\n  pi D301\n  ps \"FAR TOO LONG\"\n";
    auto unit = ce::testing::Child::spawn("unit_devices", {"--stations", table.string()});
    EXPECT_EQ(unit.wait(), 1);
}

TEST(UnitDevicesProgram, AdvanceNeedsTheManualClockAndAValidStep) {
    auto unit = ce::testing::Child::spawn("unit_devices", {"--stations", UNIT_DEVICES_STATIONS});
    ASSERT_EQ(unit.read_line(), std::optional<std::string>("{\"ready\":true}"));
    unit.send_line("advance 10");
    EXPECT_EQ(unit.read_line(),
              std::optional<std::string>("{\"error\":\"advance needs --manual-clock\"}"));
    unit.send_line("quit");
    EXPECT_EQ(unit.read_line(), std::optional<std::string>("{\"ok\":\"quit\"}"));
    EXPECT_EQ(unit.wait(), 0);

    auto manual = ce::testing::Child::spawn(
        "unit_devices", {"--stations", UNIT_DEVICES_STATIONS, "--manual-clock"});
    ASSERT_EQ(manual.read_line(), std::optional<std::string>("{\"ready\":true}"));
    for (const char* bad :
         {"advance", "advance 0", "advance -5", "advance 10x", "advance 600001"}) {
        manual.send_line(bad);
        EXPECT_EQ(manual.read_line(),
                  std::optional<std::string>("{\"error\":\"advance takes 1 to 600000 ms\"}"))
            << bad;
    }
    manual.send_line("advance 250");
    EXPECT_EQ(manual.read_line(),
              std::optional<std::string>("{\"ok\":\"advance\",\"now_ms\":250,\"groups\":0}"));
    manual.send_line("quit");
    EXPECT_EQ(manual.read_line(), std::optional<std::string>("{\"ok\":\"quit\"}"));
    EXPECT_EQ(manual.wait(), 0);
}

}  // namespace

namespace {

// Reads from the serial port until `want` bytes came or about five seconds passed.
std::string ReadPort(HANDLE port, size_t want) {
    std::string got;
    for (int i = 0; i < 500 && got.size() < want; ++i) {
        char buf[256];
        DWORD n = 0;
        if (!ReadFile(port, buf, static_cast<DWORD>(std::min(sizeof buf, want - got.size())), &n,
                      nullptr))
            break;
        got.append(buf, n);
        if (n == 0) usleep(10000);
    }
    return got;
}

TEST(UnitDevicesProgram, HostsAGpsReceiverOnCom1SendingALog) {
    const auto dir = ce::runtime::runtime_dir();
    const auto nmea = dir / "drive.log";
    // Stored logs end lines with LF alone; "#" lines are notes.
    std::ofstream(nmea) << "# a note\n$GPGGA,1*AA\n\n$GPRMC,2*BB\r\n";
    const auto log = dir / "devices.jsonl";
    auto unit = ce::testing::Child::spawn(
        "unit_devices",
        {"--log", log.string(), "--stations", UNIT_DEVICES_STATIONS, "--gps", nmea.string()});
    ASSERT_EQ(unit.read_line(), std::optional<std::string>("{\"ready\":true}"));

    HANDLE port =
        CreateFileW(u"COM1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(port, &dcb));
    dcb.BaudRate = CBR_115200;
    ASSERT_TRUE(SetCommState(port, &dcb));
    COMMTIMEOUTS to{MAXDWORD, 0, 0, 0, 0};  // reads return at once
    ASSERT_TRUE(SetCommTimeouts(port, &to));
    const std::string round = "$GPGGA,1*AA\r\n$GPRMC,2*BB\r\n";
    EXPECT_EQ(ReadPort(port, 2 * round.size()), round + round);  // it loops

    const std::string command = "$PSRF101,0,0,0,000,0,0,12,4*10\r\n";
    DWORD written = 0;
    ASSERT_TRUE(
        WriteFile(port, command.data(), static_cast<DWORD>(command.size()), &written, nullptr));
    std::optional<std::string> state;
    for (int i = 0; i < 200; ++i) {
        unit.send_line("gps");
        state = unit.read_line();
        if (state && state->find("PSRF101") != std::string::npos) break;
        usleep(10000);
    }
    ASSERT_TRUE(state);
    EXPECT_NE(state->find("\"speed\":115200,\"wrote\":[\"$PSRF101,0,0,0,000,0,0,12,4*10\"]"),
              std::string::npos)
        << *state;
    unit.send_line("gps-rate 0");
    EXPECT_EQ(unit.read_line(), std::optional<std::string>("{\"error\":\"unknown command\"}"));
    unit.send_line("gps-hangup");
    EXPECT_EQ(unit.read_line(), std::optional<std::string>("{\"ok\":\"gps-hangup\"}"));
    ReadPort(port, 4096);  // what was under way
    char b = 0;
    DWORD n = 0;
    EXPECT_FALSE(ReadFile(port, &b, 1, &n, nullptr) && n == 1) << "the line is down";
    CloseHandle(port);
    unit.send_line("quit");
    EXPECT_EQ(unit.read_line(), std::optional<std::string>("{\"ok\":\"quit\"}"));
    EXPECT_EQ(unit.wait(), 0);
    std::ifstream in(log);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("\"dev\":\"gps\""), std::string::npos);
    EXPECT_NE(all.find("\"wrote\":\"$PSRF101,0,0,0,000,0,0,12,4*10\""), std::string::npos);
}

TEST(UnitDevicesProgram, UnknownBootLoaderFaultsAndChipsAreRefused) {
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"--bootloader", "COM3:", "--bootloader-faults", "speed,warp"},
             {"--bootloader", "COM3:", "--bootloader-faults", "resets=many"},
             {"--bootloader", "COM3:", "--bootloader-chip", "3"}}) {
        args.insert(args.begin(), {"--stations", UNIT_DEVICES_STATIONS});
        auto unit = ce::testing::Child::spawn("unit_devices", args);
        EXPECT_EQ(unit.wait(), 2) << args.back();
    }
}

TEST(UnitDevicesProgram, AGpsLogWithoutSentencesIsRefused) {
    const auto nmea = ce::runtime::runtime_dir() / "empty.log";
    std::ofstream(nmea) << "# nothing\nGPGGA without a dollar\n";
    auto unit = ce::testing::Child::spawn(
        "unit_devices", {"--stations", UNIT_DEVICES_STATIONS, "--gps", nmea.string()});
    EXPECT_EQ(unit.wait(), 2);
}

// The descriptors, threads and address space of a process, as /proc tells them.
struct Footprint {
    size_t fds = 0, threads = 0;
    long vm_kib = 0;
};

Footprint FootprintOf(pid_t pid) {
    namespace fs = std::filesystem;
    Footprint f;
    const fs::path proc = "/proc/" + std::to_string(pid);
    for (const auto& e : fs::directory_iterator(proc / "fd")) f.fds += !e.path().empty();
    for (const auto& e : fs::directory_iterator(proc / "task")) f.threads += !e.path().empty();
    std::ifstream status(proc / "status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) f.vm_kib = std::stol(line.substr(7));
    return f;
}

// One line on the control socket, its first answer line back, and the connection closed.
std::string ControlLine(const std::string& line) {
    const std::string path = (ce::runtime::runtime_dir() / "unit-devices.ctl").string();
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::send(fd, (line + "\n").data(), line.size() + 1, MSG_NOSIGNAL) ==
            static_cast<ssize_t>(line.size() + 1)) {
        answer = ce::LineReader(fd).next(std::chrono::seconds(10)).value_or("");
    }
    ::close(fd);
    return answer;
}

TEST(UnitDevicesProgram, ConnectionsThatEndLeaveNoDescriptorThreadOrStackBehind) {
    auto unit = ce::testing::Child::spawn("unit_devices", {"--stations", UNIT_DEVICES_STATIONS});
    ASSERT_EQ(unit.read_line(), std::optional<std::string>("{\"ready\":true}"));
    auto open_board = [] {
        HANDLE zal = CreateFileW(ZAL_BOARD_DRIVER, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_ALWAYS, 0, nullptr);
        EXPECT_NE(zal, INVALID_HANDLE_VALUE);
        CloseHandle(zal);
    };
    ASSERT_EQ(ControlLine("clock").find("{\"now_ms\""), 0u);  // what a first one sets up
    open_board();
    const Footprint before = FootprintOf(unit.pid());
    // Control lines, then devices opened and closed: each a connection of its own.
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(ControlLine("clock").find("{\"now_ms\""), 0u) << i;
    for (int i = 0; i < 200; ++i) open_board();
    // The last connections' threads may still be finishing: wait for them, boundedly.
    Footprint after = FootprintOf(unit.pid());
    for (int i = 0; i < 500 && (after.fds > before.fds || after.threads > before.threads); ++i) {
        usleep(10000);
        after = FootprintOf(unit.pid());
    }
    EXPECT_LE(after.fds, before.fds);
    EXPECT_LE(after.threads, before.threads);
    // An unjoined thread keeps its stack, 8 MiB of address space: 2,000 of them 16 GiB
    // (the allocator's arenas for the threads come and stay, 64 MiB each).
    EXPECT_LT(after.vm_kib - before.vm_kib, 1024 * 1024);
    unit.send_line("quit");
    EXPECT_EQ(unit.read_line(), std::optional<std::string>("{\"ok\":\"quit\"}"));
    EXPECT_EQ(unit.wait(), 0);
}

}  // namespace
