#pragma once
// What the factory tools' tests share: a tool started as a process of its own, waiting for
// a window while this thread's messages are handled, a window's pixels, and golden pictures.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ce/process.h"
#include "ce/pump.h"
#include "ce/types.h"
#include "ce/winuser.h"

namespace tooltest {

// This thread's messages, dispatched now or until something holds (ten seconds at most).
using ce::testing::drain;
using ce::testing::pump_until;
// The visible top-level window of that title, null after about ten seconds.
HWND wait_window(LPCWSTR title);
// The unit's front window: the first visible top-level one in the server's order.
HWND front_window();

// A program run as its own process under a CE path (killed when the object ends).
class Program {
public:
    Program(LPCWSTR ce_path, const char* host_path, std::u16string args = u"");
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    bool started() const { return m_started; }
    // The exit code once it ended; -1 when it is still running after about ten seconds.
    long exit_code();

private:
    PROCESS_INFORMATION m_pi{};
    bool m_started = false;
};

// A fixture /proc (meminfo, stat) that GlobalMemoryStatus and GetIdleTime read while the
// object lives ($HEADUNIT_PROC).
class ProcFixture {
public:
    ProcFixture();
    ~ProcFixture();
    ProcFixture(const ProcFixture&) = delete;
    ProcFixture& operator=(const ProcFixture&) = delete;
    // Totals in kB.
    void meminfo(unsigned long total_kb, unsigned long available_kb);
    // A stat of `cpus` processors whose total line has these idle and busy ticks.
    void stat(int cpus, unsigned long long busy, unsigned long long idle,
              unsigned long long iowait = 0);

private:
    std::filesystem::path m_dir;
};

// Answers every message box with IDOK as it opens, until the object ends.
class BoxAnswerer {
public:
    BoxAnswerer();
    ~BoxAnswerer();
    BoxAnswerer(const BoxAnswerer&) = delete;
    BoxAnswerer& operator=(const BoxAnswerer&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
// The texts of every message box asked so far, oldest first.
std::vector<std::u16string> box_texts();

// One pixel of a window's top-level surface as 0x00RRGGBB.
uint32_t pixel(HWND hwnd, int x, int y);
// Compares the window's top-level surface with <folder>/golden/<name>.png below the source
// tree (HEADUNIT_UPDATE_GOLDEN=1 rewrites it).
::testing::AssertionResult matches_golden(const std::string& folder, const std::string& name,
                                          HWND hwnd);

}  // namespace tooltest
