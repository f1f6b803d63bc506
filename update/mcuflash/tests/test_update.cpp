// Whole updates against the simulated boot loader on a pseudo-terminal, watched through
// the "MICOM_UPDATE" broadcasts that reach a window of the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MicomBootSim.h"
#include "ce/devices.h"
#include "ce/error.h"
#include "ce/library.h"
#include "ce/storage.h"
#include "ce/pump.h"
#include "ce/winuser.h"
#include "mcuflash.h"

namespace {

using unit::sim::MicomBootConfig;
using unit::sim::MicomBootFault;
using unit::sim::MicomBootSim;

struct Heard {
    WPARAM what;
    LPARAM progress;
    bool sent;
};

std::vector<Heard>& heard() {
    static std::vector<Heard> h;
    return h;
}

LRESULT HostProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    static UINT update = RegisterWindowMessageW(MICOM_UPDATE_MSG_NAME);
    if (msg == update) {
        heard().push_back({wp, lp, InSendMessage() != FALSE});
        return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

// The debug output of the library while it lives, kept in memory (no file is left behind)
// as well as shown.
class DebugCapture {
public:
    DebugCapture() : m_fd(::memfd_create("mcuflash-debug", MFD_CLOEXEC)) {
        std::fflush(stderr);
        m_saved = ::dup(2);
        ::dup2(m_fd, 2);
    }
    ~DebugCapture() {
        Restore();
        ::close(m_fd);
    }
    // Everything written so far; the output goes back to where it went before.
    std::string Text() {
        Restore();
        std::string text;
        char buf[4096];
        ssize_t n;
        for (off_t at = 0; (n = ::pread(m_fd, buf, sizeof buf, at)) > 0; at += n)
            text.append(buf, static_cast<size_t>(n));
        std::fwrite(text.data(), 1, text.size(), stderr);
        return text;
    }

private:
    void Restore() {
        if (m_saved < 0) return;
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
    }
    int m_fd;
    int m_saved = -1;
};

constexpr const WCHAR* kPort = u"COM3:";
constexpr const WCHAR* kImage = u"\\NAND Flash\\micom.bin";

std::vector<BYTE> Pattern(size_t size) {
    std::vector<BYTE> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<BYTE>(i * 7 + i / 256 + 3);
    return bytes;
}

class McuflashUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW wc{};
        wc.lpfnWndProc = HostProc;
        wc.lpszClassName = u"FlashHost";
        RegisterClassW(&wc);
        m_hWnd = CreateWindowExW(0, u"FlashHost", u"flash host", WS_POPUP, 0, 0, 10, 10, nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_TRUE(m_hWnd);
        heard().clear();
        CreateDirectoryW(u"\\NAND Flash", nullptr);
    }
    void TearDown() override {
        StopUpdateMicom();
        m_sim.reset();
        DestroyWindow(m_hWnd);
    }

    void WriteImage(const std::vector<BYTE>& bytes) {
        HANDLE f = CreateFileW(kImage, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        DWORD wrote = 0;
        ASSERT_TRUE(WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr));
        CloseHandle(f);
    }

    void StartSim(const MicomBootConfig& cfg) {
        m_sim = MicomBootSim::start(kPort, cfg);
        ASSERT_TRUE(m_sim);
        m_threadsAtStart = ThreadCount();
    }

    // Runs this thread's messages until pred holds (bounded).
    bool PumpUntil(const std::function<bool()>& pred, int limitMs = 60000) {
        ce::testing::drain();
        return ce::testing::pump_until(pred, std::chrono::milliseconds(limitMs));
    }
    static const Heard* Result() {
        for (auto& h : heard())
            if (h.what == MU_RESULT_SUCCESS || h.what == MU_RESULT_FAIL) return &h;
        return nullptr;
    }
    // The state messages in order, without the progress posts.
    static std::vector<WPARAM> States() {
        std::vector<WPARAM> out;
        for (auto& h : heard())
            if (h.what != MU_PROGRESS) out.push_back(h.what);
        return out;
    }
    // Runs one update to its result.
    const Heard* Run(unsigned char chip) {
        EXPECT_NE(StartUpdateMicom(kPort, kImage, chip), 0);
        EXPECT_TRUE(PumpUntil([] { return Result() != nullptr; }));
        // The progress posts that went out before the result.
        PumpUntil([] { return false; }, 50);
        return Result();
    }
    int Commands(BYTE code) const {
        int n = 0;
        for (auto& c : m_sim->commands()) n += c.code == code;
        return n;
    }
    uint32_t SpeedAt(BYTE code) const {
        for (auto& c : m_sim->commands())
            if (c.code == code) return c.speed;
        return 0;
    }

    // Threads of this process, the simulator's and the window server's among them.
    // A joined thread can still be listed for a moment after its join returns. Polled
    // here: the platform's waiting runs a guard thread of its own, which would be counted.
    bool ThreadsBackToStart() {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            ce::testing::drain();
            if (ThreadCount() == m_threadsAtStart) return true;
            if (std::chrono::steady_clock::now() >= give_up) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    static int ThreadCount() {
        int n = 0;
        for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
            ++n;
        return n;
    }

    HWND m_hWnd = nullptr;
    std::unique_ptr<MicomBootSim> m_sim;
    int m_threadsAtStart = 0;
};

struct SuccessCase {
    const char* what;
    int chip;
    uint32_t last;
    size_t imageSize;
    uint8_t blocks;
    bool blank;
    uint32_t speed;  // of the signature command
};

class McuflashSuccess : public McuflashUpdate, public ::testing::WithParamInterface<SuccessCase> {};

TEST_P(McuflashSuccess, TheImageReachesTheFlashWithEveryPhaseReported) {
    const SuccessCase& c = GetParam();
    std::vector<BYTE> image = Pattern(c.imageSize);
    WriteImage(image);
    MicomBootConfig cfg;
    cfg.chip = c.chip;
    cfg.last_address = c.last;
    cfg.block_count = c.blocks;
    cfg.blank = c.blank;
    StartSim(cfg);

    const Heard* result = Run(static_cast<unsigned char>(c.chip));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->what, MU_RESULT_SUCCESS);
    EXPECT_EQ(result->progress, 100);

    // What the flash holds: the image, padded with zeros or cut at the flash's end.
    std::vector<BYTE> expected = image;
    expected.resize(size_t{c.last} + 1, 0x00);
    EXPECT_EQ(m_sim->flash(), expected);

    // The result is sent right after the posted MU_STATE_DONE, so a window may take the
    // two in either order.
    auto states = States();
    ASSERT_EQ(states.size(), 6u);
    if (states[4] == MU_RESULT_SUCCESS) std::swap(states[4], states[5]);
    EXPECT_EQ(states, (std::vector<WPARAM>{MU_STATE_START, MU_STATE_ERASE, MU_STATE_WRITE,
                                           MU_STATE_VERIFY, MU_STATE_DONE, MU_RESULT_SUCCESS}));
    const LPARAM stateProgress[] = {0, 1, 2, 51, 100, 100};
    int s = 0;
    LPARAM lastProgress = -1;
    int frames = static_cast<int>((c.last + 1) / 256);
    for (auto& h : heard()) {
        if (h.what == MU_PROGRESS) {
            EXPECT_FALSE(h.sent);
            EXPECT_NE(h.progress, lastProgress);  // posted only when it changed
            EXPECT_LE(h.progress, 51 + frames);
            lastProgress = h.progress;
            continue;
        }
        EXPECT_EQ(h.progress, stateProgress[s]) << s;
        bool sent = h.what == MU_STATE_START || h.what == MU_RESULT_SUCCESS;
        EXPECT_EQ(h.sent, sent) << s;
        ++s;
    }
    EXPECT_EQ(m_sim->write_frames(), frames);
    EXPECT_EQ(m_sim->verify_frames(), frames);
    // Chip 1 with no blocks counts as blank and skips the erase.
    bool erased = !c.blank && !(c.chip == 1 && c.blocks == 0);
    EXPECT_EQ(Commands(0x20), erased ? 1 : 0);
    EXPECT_EQ(m_sim->sync_bytes(), 2);
    if (SpeedAt(0x00) != 0) {  // the pseudo-terminal reports the speed the port was set to
        EXPECT_EQ(SpeedAt(0x00), 9600u);
        EXPECT_EQ(SpeedAt(0xC0), c.speed);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Chips, McuflashSuccess,
    ::testing::Values(SuccessCase{"chip0", 0, 0x0FFF, 0x1000, 0, false, 115200},
                      SuccessCase{"chip1_short_image", 1, 0x2FFF, 0x2100, 3, false, 153600},
                      SuccessCase{"chip1_no_blocks", 1, 0x07FF, 0x0800, 0, false, 153600},
                      SuccessCase{"chip2_long_blank", 2, 0x13FF, 0x2000, 0, true, 153600}),
    [](const auto& info) { return std::string(info.param.what); });

struct FailureCase {
    const char* what;
    MicomBootFault fault;
    uint32_t frame;
    uint8_t vendor;
    WPARAM lastState;
    LPARAM progress;
};

class McuflashFailure : public McuflashUpdate, public ::testing::WithParamInterface<FailureCase> {};

// Chip 2 with 16 frames: every acknowledged frame raises the progress by one.
TEST_P(McuflashFailure, TheUpdateFailsWithTheProgressItReached) {
    const FailureCase& c = GetParam();
    WriteImage(Pattern(0x1000));
    MicomBootConfig cfg;
    cfg.chip = 2;
    cfg.last_address = 0x0FFF;
    cfg.fault = c.fault;
    cfg.fault_frame = c.frame;
    cfg.vendor = c.vendor;
    StartSim(cfg);

    const Heard* result = Run(2);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->what, MU_RESULT_FAIL);
    EXPECT_TRUE(result->sent);
    EXPECT_EQ(result->progress, c.progress);
    auto states = States();
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states[states.size() - 2], c.lastState);
    EXPECT_EQ(states.back(), MU_RESULT_FAIL);
    if (c.fault == MicomBootFault::Silent) {
        EXPECT_EQ(Commands(0x00), 17);
    }
    if (c.fault == MicomBootFault::DataNakAlways) {
        EXPECT_EQ(m_sim->write_frames(), static_cast<int>(c.frame) + 6);  // 5 re-sends
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, McuflashFailure,
    ::testing::Values(
        FailureCase{"no_answer", MicomBootFault::Silent, 0, 0x10, MU_STATE_START, 0},
        FailureCase{"wrong_vendor", MicomBootFault::None, 0, 0x11, MU_STATE_START, 0},
        FailureCase{"short_signature", MicomBootFault::SignatureShort, 0, 0x10, MU_STATE_START, 0},
        FailureCase{"signature_bad_sum", MicomBootFault::SignatureBadSum, 0, 0x10, MU_STATE_START,
                    0},
        FailureCase{"signature_bad_length", MicomBootFault::SignatureBadLen, 0, 0x10,
                    MU_STATE_START, 0},
        FailureCase{"babbling_line", MicomBootFault::BabbleOnSignature, 0, 0x10, MU_STATE_START, 0},
        FailureCase{"write_error", MicomBootFault::DataStatusError, 3, 0x10, MU_STATE_WRITE, 5},
        FailureCase{"write_never_acknowledged", MicomBootFault::DataNakAlways, 1, 0x10,
                    MU_STATE_WRITE, 3},
        FailureCase{"internal_verify_silent", MicomBootFault::NoInternalVerify, 0, 0x10,
                    MU_STATE_WRITE, 18},
        FailureCase{"verify_mismatch", MicomBootFault::CorruptFlash, 2, 0x10, MU_STATE_VERIFY, 53}),
    [](const auto& info) { return std::string(info.param.what); });

// How the boot loader answers, and what the update makes of it (chip 0 unless given).
struct LineCase {
    const char* what;
    int chip;
    void (*set)(MicomBootConfig&);
    bool success;
    const char* code;  // of "??? Error code : %x" on a failure
};

class McuflashLine : public McuflashUpdate, public ::testing::WithParamInterface<LineCase> {};

TEST_P(McuflashLine, TheUpdateCopesOrFailsWithItsCode) {
    const LineCase& c = GetParam();
    WriteImage(Pattern(0x1000));
    MicomBootConfig cfg;
    cfg.chip = c.chip;
    c.set(cfg);
    StartSim(cfg);
    DebugCapture debug;
    const Heard* result = Run(static_cast<unsigned char>(c.chip));
    StopUpdateMicom();
    std::string text = debug.Text();
    ASSERT_TRUE(result);
    if (c.success) {
        EXPECT_EQ(result->what, MU_RESULT_SUCCESS);
        EXPECT_EQ(m_sim->flash(), Pattern(0x1000));
    } else {
        EXPECT_EQ(result->what, MU_RESULT_FAIL);
        EXPECT_NE(text.find(std::string("??? Error code : ") + c.code + " \n"), std::string::npos)
            << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, McuflashLine,
    ::testing::Values(
        LineCase{"sixteen_resets_ignored", 0, [](MicomBootConfig& c) { c.ignore_resets = 16; },
                 true, ""},
        LineCase{"seventeen_resets_ignored", 0, [](MicomBootConfig& c) { c.ignore_resets = 17; },
                 false, "9"},
        LineCase{"erase_silent_but_blank", 0, [](MicomBootConfig& c) { c.erase_silent = true; },
                 true, ""},
        LineCase{"erase_silent_and_not_blank", 0,
                 [](MicomBootConfig& c) {
                     c.erase_silent = true;
                     c.erase_works = false;
                 },
                 false, "a"},
        LineCase{"due_speeds_chip0", 0, [](MicomBootConfig& c) { c.check_speed = true; }, true, ""},
        LineCase{"due_speeds_chip1", 1, [](MicomBootConfig& c) { c.check_speed = true; }, true, ""},
        LineCase{"due_speeds_chip2", 2, [](MicomBootConfig& c) { c.check_speed = true; }, true, ""},
        LineCase{"wrong_speed", 0,
                 [](MicomBootConfig& c) {
                     c.check_speed = true;
                     c.fast_speed = 57600;
                 },
                 false, "9"},
        LineCase{"slow_bytes", 0, [](MicomBootConfig& c) { c.byte_gap_ms = 2; }, true, ""},
        LineCase{"noise_before_frames", 0, [](MicomBootConfig& c) { c.noise_before_frame = true; },
                 true, ""}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(McuflashUpdate, ANegativeAnswerCostsOneResend) {
    WriteImage(Pattern(0x1000));
    MicomBootConfig cfg;
    cfg.chip = 0;
    cfg.fault = MicomBootFault::DataNakOnce;
    cfg.fault_frame = 4;
    StartSim(cfg);
    const Heard* result = Run(0);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->what, MU_RESULT_SUCCESS);
    EXPECT_EQ(m_sim->write_frames(), 17);
    std::vector<BYTE> expected = Pattern(0x1000);
    EXPECT_EQ(m_sim->flash(), expected);
}

TEST_F(McuflashUpdate, AHostMayFreeItsImagePathOnceTheStartReturns) {
    WriteImage(Pattern(0x1000));
    MicomBootConfig cfg;
    cfg.chip = 0;
    StartSim(cfg);
    auto path = std::make_unique<std::u16string>(kImage);
    ASSERT_NE(StartUpdateMicom(kPort, path->c_str(), 0), 0);
    // The host's string is overwritten and freed before the write step opens the image.
    std::fill(path->begin(), path->end(), u'X');
    path.reset();
    ASSERT_TRUE(PumpUntil([] { return Result() != nullptr; }));
    EXPECT_EQ(Result()->what, MU_RESULT_SUCCESS);
    EXPECT_EQ(m_sim->flash(), Pattern(0x1000));
}

TEST_F(McuflashUpdate, AMissingImageFailsTheWrite) {
    DeleteFileW(kImage);
    MicomBootConfig cfg;
    cfg.chip = 1;
    StartSim(cfg);
    const Heard* result = Run(1);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->what, MU_RESULT_FAIL);
    EXPECT_EQ(result->progress, 2);
    EXPECT_EQ(Commands(0x40), 0);
}

TEST_F(McuflashUpdate, AMissingPortFailsWithTheProgressAsItStands) {
    WriteImage(Pattern(0x1000));
    MicomBootConfig cfg;
    StartSim(cfg);
    const Heard* result = Run(0);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->what, MU_RESULT_SUCCESS);
    StopUpdateMicom();

    heard().clear();
    EXPECT_EQ(StartUpdateMicom(u"COM9:", kImage, 0), 0);
    PumpUntil([] { return false; }, 50);
    ASSERT_EQ(heard().size(), 1u);
    EXPECT_EQ(heard()[0].what, MU_RESULT_FAIL);
    EXPECT_EQ(heard()[0].progress, 100);
}

TEST_F(McuflashUpdate, StopDuringTheWriteEndsTheUpdateWithAFailure) {
    WriteImage(Pattern(0x1000));
    MicomBootConfig cfg;
    cfg.chip = 2;
    cfg.fault = MicomBootFault::DataSilent;  // the chip stops answering at frame 6
    cfg.fault_frame = 6;
    StartSim(cfg);
    ASSERT_NE(StartUpdateMicom(kPort, kImage, 2), 0);
    ASSERT_TRUE(PumpUntil([] {
        for (auto& h : heard())
            if (h.what == MU_PROGRESS && h.progress >= 6) return true;
        return false;
    }));
    StopUpdateMicom();
    // The result was sent while the stop waited for the update thread.
    const Heard* result = Result();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->what, MU_RESULT_FAIL);
    EXPECT_LT(m_sim->write_frames(), 6 + 6);  // the re-sends were cut short

    SetLastError(0);
    StopUpdateMicom();  // nothing left to close
    EXPECT_EQ(GetLastError(), 0u);

    // One result, and nothing more from a library whose threads are gone.
    size_t heardAtStop = heard().size();
    PumpUntil([] { return false; }, 2000);
    EXPECT_EQ(heard().size(), heardAtStop);
    int fails = 0;
    for (auto& h : heard()) fails += h.what == MU_RESULT_FAIL;
    EXPECT_EQ(fails, 1);
    EXPECT_TRUE(ThreadsBackToStart())
        << ThreadCount() << " threads, " << m_threadsAtStart << " at start";
}

// Loading, starting, stopping and unloading the shared library again and again leaves no
// thread and no port behind (the sanitizer build sees the memory).
TEST_F(McuflashUpdate, ManyCyclesOfLoadStartStopAndFreeLeaveNothingBehind) {
    WriteImage(Pattern(0x1000));
    StartSim({});
    for (int i = 0; i < 100; ++i) {
        HMODULE lib = LoadLibraryW(u"mcuflash.dll");
        ASSERT_TRUE(lib);
        auto start = reinterpret_cast<int (*)(const WCHAR*, const WCHAR*, unsigned char)>(
            GetProcAddress(lib, "StartUpdateMicom"));
        auto stop = reinterpret_cast<void (*)()>(GetProcAddress(lib, "StopUpdateMicom"));
        ASSERT_TRUE(start && stop);
        EXPECT_NE(start(kPort, kImage, 0), 0) << i;
        stop();
        FreeLibrary(lib);
    }
    EXPECT_TRUE(ThreadsBackToStart())
        << ThreadCount() << " threads, " << m_threadsAtStart << " at start";
}

TEST(McuflashLibrary, TheSharedLibraryExportsBothEntries) {
    HMODULE lib = LoadLibraryW(u"mcuflash.dll");
    ASSERT_TRUE(lib);
    auto start = GetProcAddress(lib, "StartUpdateMicom");
    auto stop = reinterpret_cast<void (*)()>(GetProcAddress(lib, "StopUpdateMicom"));
    EXPECT_TRUE(start);
    ASSERT_TRUE(stop);
    EXPECT_FALSE(GetProcAddress(lib, "MicomSendCommand"));
    stop();
    FreeLibrary(lib);
}

}  // namespace
