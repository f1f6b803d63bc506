// rarezived: the update launcher stand-in (window "RAREZIVED"). On "start" it runs the
// system updater from the SD card's update folder, as the real launcher does; it logs what
// it receives (UM_INSTALL_EXIT among it) and, as {"event":"updater-exit","code":N}, how
// the updater ended.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "Standin.h"
#include "ce/json.h"
#include "ce/kernel.h"
#include "ce/process.h"
#include "ce/text.h"
#include "ce/usage.h"
#include "ce/winuser.h"
#include "system/UnitProtocol.h"

namespace {

constexpr const char16_t* kUpdaterPath = u"\\SDMMC Card\\RareziVed\\APP\\sysrefresh.exe";
// Waiter thread to window: the updater has ended; wParam its exit code.
constexpr UINT kUpdaterEnded = 0x8000 + 0x3E0;

class UpdateLauncher : public standin::Standin {
public:
    UpdateLauncher()
        : Standin(
              {"Rarezived", "rarezived", RAREZIVED, u"RarezivedStandin", 0, 0, RECT{0, 0, 1, 1}}) {}
    ~UpdateLauncher() override {
        if (waiter_.joinable()) waiter_.join();
    }

protected:
    bool logs(UINT msg) const override { return msg != kUpdaterEnded && Standin::logs(msg); }

    bool on_message(UINT msg, WPARAM wParam, LPARAM, LRESULT* result) override {
        if (msg != kUpdaterEnded) return false;
        if (waiter_.joinable()) waiter_.join();
        running_ = false;
        log().line(
            ce::JsonObject().add("event", "updater-exit").add("code", uint64_t{wParam}).str());
        *result = 0;
        return true;
    }

    std::string on_command(const standin::Command& cmd) override {
        if (cmd.verb != standin::Verb::Start) return "error unknown command";
        if (running_) return "error the updater runs";
        PROCESS_INFORMATION pi{};
        std::u16string args;
        if (!CreateProcessW(kUpdaterPath, args.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            nullptr, &pi))
            return "error cannot start the updater (" + std::to_string(GetLastError()) + ")";
        CloseHandle(pi.hThread);
        running_ = true;
        log().line(ce::JsonObject().add("event", "updater-start").add("pid", pi.dwProcessId).str());
        HWND self = hwnd();
        waiter_ = std::thread([self, process = pi.hProcess] {
            WaitForSingleObject(process, INFINITE);
            DWORD code = 0;
            GetExitCodeProcess(process, &code);
            CloseHandle(process);
            PostMessageW(self, kUpdaterEnded, code, 0);
        });
        return "ok";
    }

private:
    std::thread waiter_;
    bool running_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    constexpr char kUsage[] =
        "usage: rarezived [--log FILE] [--control [stdin|socket|both]] [--updater PROGRAM]\n"
        "  start   runs \\SDMMC Card\\RareziVed\\APP\\sysrefresh.exe (PROGRAM on the host)";
    if (ce::usage::asks_help(argc, argv)) return ce::usage::help(kUsage);
    standin::CommonOptions common;
    std::vector<std::string> rest;
    std::string error;
    if (!standin::parse_common_options(argc, argv, common, rest, error))
        return ce::usage::refuse("rarezived", error, kUsage);
    std::filesystem::path updater;
#ifdef HU_SYSREFRESH_PROGRAM
    updater = HU_SYSREFRESH_PROGRAM;
#endif
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == "--updater" && i + 1 < rest.size()) {
            updater = rest[++i];
        } else {
            return ce::usage::unknown_option("rarezived", rest[i], kUsage);
        }
    }
    // The program table may name the updater already (the launcher's); else it is this one.
    if (!updater.empty() && !ce::kernel::find_program(kUpdaterPath))
        ce::kernel::register_program(kUpdaterPath, updater);
    UpdateLauncher launcher;
    return launcher.run(common);
}
