#pragma once
// The control commands a test or a person gives a stand-in, one per line:
//   send TITLE MESSAGE [WPARAM [LPARAM]]   send to the window titled TITLE, reply "ok RESULT"
//   post TITLE MESSAGE [WPARAM [LPARAM]]   post to it
//   clock manual | clock real | clock advance MS   this process's platform clock
//   ping | quit
// and the programs' own: show APP, home, close APP, hide APP, key NAME [short|long],
// key-target NAME (the window the key would reach: "ok 0xHWND", "ok 0x0" for none),
// starting (the application whose start or restart is under way: "ok NAME", "ok none"),
// lang ID, sleep 0|1, setup 0|1, pip-available 0|1, pip MODE, mute 0|1, safe-drive 0|1,
// phone 0|1, statusbar, setup-video 0|1, repeat, list, storage ID 0|1 (main menu); delay MS,
// hide (popup screen); show, hang (navigation);
// step (GPS shell: the next record of its script now); start (update launcher); insert,
// eject, state N (disc loader); ignore-close 0|1, vuzivad 0|1, bt-addr DIGITS,
// mirror-show N, play FILE, record FILE, audio-stop (mirroring client).
// MESSAGE is a UM_ name, a registered name or a number; numbers are decimal or 0x hex.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace standin {

enum class Verb {
    Send,
    Post,
    ClockManual,
    ClockReal,
    ClockAdvance,
    Ping,
    Quit,
    Show,
    Home,
    Close,
    Hide,
    Key,
    KeyTarget,
    Starting,
    Lang,
    Sleep,
    Setup,
    PipAvailable,
    Pip,
    Mute,
    SafeDrive,
    SetupVideo,
    Repeat,
    List,
    Storage,
    Phone,
    StatusBar,
    Delay,
    Hang,
    Step,
    Start,
    Insert,
    Eject,
    State,
    IgnoreClose,
    VuzIvad,
    BtAddr,
    MirrorShow,
    Play,
    Record,
    AudioStop,
};

// Applications the main menu knows by name in commands.
inline constexpr std::string_view kAppNames[] = {"radio", "music", "video", "bluetooth", "viewer"};

struct Command {
    Verb verb = Verb::Ping;
    std::string target;       // send/post: window title; show/close/hide: application; key: name
    std::string message;      // send/post: the message token
    uint64_t wparam = 0;      // send/post: wParam; numeric commands: their value; storage: ID
    int64_t lparam = 0;       // send/post: lParam; storage: 1 inserted, 0 removed
    bool long_press = false;  // key
};

inline constexpr size_t kMaxCommandLine = 1024;

// Parses one line; empty with the reason in *error for a line that is not a command.
std::optional<Command> parse_command(std::string_view line, std::string* error = nullptr);

// Decimal (optionally negative) or 0x hex, at most 64 bits; empty for anything else.
std::optional<int64_t> parse_integer(std::string_view text);

}  // namespace standin
