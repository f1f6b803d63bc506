#pragma once
// Test support shared by every module: the test main (a fresh HEADUNIT_ROOT and
// HEADUNIT_RUNTIME per test process), child roles for multi-process tests, and the
// location of the recorded test data.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ce/line_reader.h"

namespace ce::testing {

using ChildMain = int (*)(int argc, char** argv);

// Registers a role the test binary plays when started as `binary --hu-child=NAME args...`.
struct ChildRole {
    ChildRole(const char* name, ChildMain main);
};

// A child process running a role of this test binary, with line pipes to and from it.
class Child {
public:
    static Child spawn(const std::string& role, const std::vector<std::string>& args = {});
    Child(Child&&) noexcept;
    Child& operator=(Child&&) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();  // a child still running is killed and reaped

    pid_t pid() const { return pid_; }
    bool send_line(const std::string& line);
    // The next line the child wrote to its standard output, without the newline.
    std::optional<std::string> read_line(int timeout_ms = 10000);
    // Exit status, 128 + signal for a signalled child, -1 on time-out.
    int wait(int timeout_ms = 30000);
    void kill(int signal = 9);

private:
    Child() = default;
    pid_t pid_ = -1;
    int to_child_ = -1;
    int from_child_ = -1;
    LineReader from_;
    bool reaped_ = false;
    int status_ = -1;
};

// A program run to its end (it inherits the environment): exit status (128 + signal when
// signalled, -1 when it could not start) and both outputs.
struct ProgramRun {
    int status = -1;
    std::string out, err;
};
ProgramRun run_program(std::vector<std::string> args);

// Helpers for the child side: a line from the parent, and a line to it (flushed).
std::optional<std::string> read_parent_line();
void tell_parent(const std::string& line);
// For a role that checks what a thread still running at the exit may do: tells the parent
// "exiting" and returns the role's status (0), after starting a thread that runs `step`
// over and over from the first exit handler on, while the exit destroys the statics made
// before this call.
int loop_while_exiting(void (*step)());

// While it lives, files of this process take at most `bytes`: a write past the limit
// writes what fits and then fails, as on a full medium (SIGXFSZ is ignored meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(unsigned long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    unsigned long old_cur_ = 0, old_max_ = 0;
    void (*old_handler_)(int) = nullptr;
};

// Runs `run` with standard error going to a pipe (a FileSizeLimit does not cut it, as it
// would a file) and returns what was written there, up to the pipe's size (64 KiB).
std::string capture_stderr(const std::function<void()>& run);
// The same for standard output.
std::string capture_stdout(const std::function<void()>& run);

// Waits until `done` holds; false after `limit` of real time. The thread sleeps on the
// wake-up hub, woken by any change of the unit (a message posted or sent to it, an event
// set, the manual clock moved) and by an alarm for conditions nobody notifies (a variable,
// a file another process writes), which rings after 1 ms, then ever less often, at most
// every 10 ms. The manual clock does not move meanwhile.
bool wait_until(const std::function<bool()>& done,
                std::chrono::steady_clock::duration limit = std::chrono::seconds(10));

// A unit of the caller's own: HEADUNIT_ROOT and HEADUNIT_RUNTIME name `root` and `runtime`
// in a fresh temporary folder while the object lives (the earlier values come back after),
// and the folder goes with the object (HEADUNIT_KEEP_TEST_DIRS=1 keeps it). With
// Make::no the two are only named, for a process that makes them itself.
class ScratchUnit {
public:
    enum class Make { yes, no };
    explicit ScratchUnit(const std::filesystem::path& root = "root",
                         const std::filesystem::path& runtime = "runtime", Make make = Make::yes);
    ~ScratchUnit();
    ScratchUnit(const ScratchUnit&) = delete;
    ScratchUnit& operator=(const ScratchUnit&) = delete;

    // False when the temporary folder could not be made (nothing was named then).
    explicit operator bool() const { return !dir_.empty(); }
    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path root() const { return dir_ / root_; }
    std::filesystem::path runtime() const { return dir_ / runtime_; }
    // Names the earlier folders again now; the scratch folder stays until the object goes.
    void restore_environment();

private:
    std::filesystem::path dir_, root_, runtime_;
    std::optional<std::string> old_root_, old_runtime_;
    bool named_ = false;
};

// Whether a file whose path contains `library` ("libasound") is mapped into this process.
bool library_mapped(std::string_view library);

// The project's source folder, and the recorded data outside the project
// ($HEADUNIT_TESTDATA, else ../shared/testdata beside the project); empty when absent.
std::filesystem::path source_dir();
std::filesystem::path testdata_dir();

}  // namespace ce::testing

#define HU_CHILD_ROLE(name)                                                            \
    static int hu_child_main_##name(int argc, char** argv);                            \
    static ::ce::testing::ChildRole hu_child_role_##name(#name, hu_child_main_##name); \
    static int hu_child_main_##name([[maybe_unused]] int argc, [[maybe_unused]] char** argv)
