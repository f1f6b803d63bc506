#pragma once
// The frame of every stand-in program: common options, one top-level window with a fixed
// title, the JSON-lines log of what the window receives, and the control channel whose
// commands run on the window's thread. A program derives from Standin and adds its own
// messages, commands and drawing.
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "ControlChannel.h"
#include "ControlCommand.h"
#include "MessageLog.h"
#include "ce/types.h"

namespace standin {

struct CommonOptions {
    std::filesystem::path log_path;  // --log FILE
    bool control_stdin = false;      // --control stdin (also plain --control)
    bool control_socket = false;     // --control socket
};

// Takes --log FILE and --control [stdin|socket|both] out of argv; the rest, in order, goes
// to `rest`. False with `error` set for a malformed common option.
bool parse_common_options(int argc, char** argv, CommonOptions& options,
                          std::vector<std::string>& rest, std::string& error);

// The whole command line of a stand-in that takes only the common options: prints `usage`
// for --help (exit 0), or the error and `usage` (exit 2). True when the program should run.
bool parse_only_common_options(int argc, char** argv, const char* usage, CommonOptions& options,
                               int* exit_code);

struct WindowSpec {
    std::string tag;       // log tag, "[MainMenu]"-style without brackets
    std::string name;      // program name: control socket <name>.control
    std::u16string title;  // window title the unit finds it by
    std::u16string cls;    // window class
    DWORD style = 0;       // WS_POPUP is added
    DWORD ex_style = 0;
    RECT rect{0, 0, 800, 480};
};

// How long a control "send" waits for the receiver.
inline constexpr UINT kControlSendTimeoutMs = 5000;

class Standin {
public:
    explicit Standin(WindowSpec spec);
    virtual ~Standin();
    Standin(const Standin&) = delete;
    Standin& operator=(const Standin&) = delete;

    // Creates the window, opens the log and the control channel, runs the message loop.
    // The process's exit code.
    int run(const CommonOptions& options);

    HWND hwnd() const { return hwnd_; }
    const std::string& tag() const { return spec_.tag; }
    MessageLog& log() { return log_; }
    // Platform clock when the message being handled arrived (before it was logged).
    uint64_t received_at() const { return received_at_; }

    // Posts or sends and logs it as "out"; the window found by title right now.
    bool post(HWND target, UINT msg, WPARAM wParam, LPARAM lParam);
    bool post_to(const std::u16string& title, UINT msg, WPARAM wParam, LPARAM lParam);

protected:
    // After the window exists, before the loop runs.
    virtual bool on_create() { return true; }
    // A message of the window (after it was logged); true with *result when handled.
    virtual bool on_message(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
        return false;
    }
    // A control command that is not one of the common ones: the reply line.
    virtual std::string on_command(const Command& cmd) { return "error unknown command"; }
    virtual void on_destroy() {}
    // Which received messages go to the log: by default WM_USER and above (without the
    // frame's own wake-up), WM_COPYDATA, WM_CLOSE and keys.
    virtual bool logs(UINT msg) const;

private:
    static LRESULT wnd_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT dispatch(UINT msg, WPARAM wParam, LPARAM lParam);
    void queue_line(std::string line, ReplyFn reply);
    void run_queued_commands();
    std::string run_command(const Command& cmd);
    std::string send_or_post(const Command& cmd);

    WindowSpec spec_;
    HWND hwnd_ = nullptr;
    uint64_t received_at_ = 0;
    MessageLog log_;
    ControlChannel control_;
    std::mutex mu_;
    std::deque<std::pair<std::string, ReplyFn>> pending_;
    bool hanging_ = false;
};

// The frame's wake-up for queued control commands (never logged).
inline constexpr UINT kControlWakeMsg = 0x8000 + 0x3F0;
// The frame's own message for the "hang" command (never logged).
inline constexpr UINT kControlHangMsg = 0x8000 + 0x3F1;

}  // namespace standin
