#include "ToolTest.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "ce/gdi_golden.h"
#include "ce/kernel.h"
#include "ce/testing.h"
#include "ce/ui_control.h"
#include "ce/window_surface.h"

namespace tooltest {

HWND front_window() {
    for (const auto& w : ce::ui::control::windows())
        if (!w.parent && (w.style & WS_VISIBLE)) return w.hwnd;
    return HWND{};
}

HWND wait_window(LPCWSTR title) {
    HWND h = nullptr;
    pump_until([&] { return (h = FindWindowW(nullptr, title)) != nullptr && IsWindowVisible(h); });
    return h;
}

Program::Program(LPCWSTR ce_path, const char* host_path, std::u16string args) {
    // This process joins the unit's window server first, serving it itself when none runs:
    // the unit then outlives the program, which would otherwise take it along when it ends.
    FindWindowW(nullptr, nullptr);
    ce::kernel::register_program(ce_path, host_path);
    m_started = CreateProcessW(ce_path, args.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               nullptr, &m_pi);
}

Program::~Program() {
    if (!m_started) return;
    TerminateProcess(m_pi.hProcess, 1);
    CloseHandle(m_pi.hProcess);
    CloseHandle(m_pi.hThread);
}

long Program::exit_code() {
    if (!m_started) return -1;
    if (!pump_until([&] { return WaitForSingleObject(m_pi.hProcess, 0) == WAIT_OBJECT_0; }))
        return -1;
    DWORD code = 0;
    GetExitCodeProcess(m_pi.hProcess, &code);
    return static_cast<long>(code);
}

ProcFixture::ProcFixture()
    : m_dir(std::filesystem::temp_directory_path() / ("toolproc-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(m_dir);
    ::setenv("HEADUNIT_PROC", m_dir.c_str(), 1);
}

ProcFixture::~ProcFixture() {
    ::unsetenv("HEADUNIT_PROC");
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
}

void ProcFixture::meminfo(unsigned long total_kb, unsigned long available_kb) {
    std::ofstream(m_dir / "meminfo") << "MemTotal: " << total_kb << " kB\nMemFree: 1 kB\n"
                                     << "MemAvailable: " << available_kb << " kB\n";
}

void ProcFixture::stat(int cpus, unsigned long long busy, unsigned long long idle,
                       unsigned long long iowait) {
    std::ofstream out(m_dir / "stat");
    out << "cpu  " << busy << " 0 0 " << idle << " " << iowait << " 0 0 0 0 0\n";
    for (int i = 0; i < cpus; ++i) out << "cpu" << i << " 0 0 0 0 0 0 0 0 0 0\n";
    out << "ctxt 1\n";
}

BoxAnswerer::BoxAnswerer()
    : m_thread([this] {
          while (!m_stop) {
              for (const auto& b : ce::ui::control::boxes())
                  if (b.open) ce::ui::control::answer_box(IDOK);
              std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
      }) {}

BoxAnswerer::~BoxAnswerer() {
    m_stop = true;
    m_thread.join();
}

std::vector<std::u16string> box_texts() {
    std::vector<std::u16string> texts;
    for (const auto& b : ce::ui::control::boxes()) texts.push_back(b.text);
    return texts;
}

uint32_t pixel(HWND hwnd, int x, int y) {
    auto pb = ce::ui::window_pixels(hwnd);
    if (!pb.pixels || x < 0 || y < 0 || x >= pb.width || y >= pb.height) return 0xFFFFFFFF;
    return pb.pixels[y * pb.stride + x] & 0x00FFFFFF;
}

::testing::AssertionResult matches_golden(const std::string& folder, const std::string& name,
                                          HWND hwnd) {
    drain();
    auto pb = ce::ui::window_pixels(hwnd);
    auto problem = ce::gdi::compare_golden(
        ce::testing::source_dir() / folder / "tests/golden" / (name + ".png"),
        ce::gdi::image_of({pb.pixels, pb.width, pb.height, pb.stride}), 8);
    if (!problem) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << name << ": " << *problem;
}

}  // namespace tooltest
