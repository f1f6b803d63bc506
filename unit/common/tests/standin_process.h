#pragma once
// For tests that run the stand-ins as the processes they are: start one with its control
// channel on a pipe, give it commands and read its answers, read its JSON-lines log.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "JsonText.h"
#include "ce/line_reader.h"
#include "ce/types.h"

namespace standin::test {

class StandinProcess {
public:
    // Starts `exe` with `args`; its standard input and output are this object's pipes.
    StandinProcess(const std::filesystem::path& exe, const std::vector<std::string>& args);
    ~StandinProcess();  // a program still running is killed and reaped
    StandinProcess(const StandinProcess&) = delete;
    StandinProcess& operator=(const StandinProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Writes one command and returns the program's answer line.
    std::optional<std::string> command(const std::string& line, int timeout_ms = 10000);
    std::optional<std::string> read_line(int timeout_ms = 10000);
    // Exit status; -1 when it did not end in time.
    int wait(int timeout_ms = 10000);
    void close_input();

private:
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    ce::LineReader lines_;
    bool reaped_ = false;
    int status_ = -1;
};

// The window titled `title` once it exists (polled for up to `timeout_ms`), else null.
HWND wait_for_window(const char16_t* title, int timeout_ms = 10000);

// Another process's ShowWindow reaches the window server a little after its answer: waits
// (up to `timeout_ms`) until the window is shown or hidden as asked; false when it is not.
bool wait_for_visible(HWND window, bool visible, int timeout_ms = 5000);

std::vector<std::string> read_lines(const std::filesystem::path& file);
// The first line of the file that `pred` accepts, waiting for it to be written.
std::optional<std::string> wait_for_line(const std::filesystem::path& file,
                                         const std::function<bool(const std::string&)>& pred,
                                         int timeout_ms = 10000);
using standin::json_field;
// A predicate for wait_for_line: the line has every key with the given raw value.
std::function<bool(const std::string&)> fields_are(
    std::vector<std::pair<std::string, std::string>> wanted);

// A scratch file path in the test's unit folder.
std::filesystem::path scratch(const std::string& name);

}  // namespace standin::test
