// unitctl's commands: a small client of the unit's window server for people, tests and the
// exerciser, which runs them as a library (UnitCtl.h).
#include "UnitCtl.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>
#include <optional>
#include <thread>

#include "ControlChannel.h"
#include "ControlCommand.h"
#include "MessageNames.h"
#include "StorageLink.h"
#include "ce/message.h"
#include "ce/msgbox.h"
#include "ce/runtime.h"
#include "ce/text.h"
#include "ce/ui_control.h"
#include "ce/ui_server.h"
#include "ce/unit_keys.h"
#include "ce/usage.h"
#include "ce/window.h"
#include "system/StorageRoots.h"

namespace unitctl {
namespace {

int usage(const std::string& message = "") {
    return ce::usage::refuse("unitctl", message, usage_text());
}

// unitctl never starts a server of its own: without one there is nothing to control.
bool server_running() {
    auto path = ce::ui::server::socket_path();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof addr.sun_path) return false;
    std::strcpy(addr.sun_path, path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0) ::close(fd);
    return ok;
}

int no_server() {
    std::fprintf(stderr, "unitctl: no window server runs for %s\n",
                 ce::ui::server::socket_path().c_str());
    return 3;
}

bool parse_number(const char* s, long long& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtoll(s, &end, 0);
    return errno == 0 && end != s && *end == 0;
}

std::string hwnd_text(HWND h) {
    char b[32];
    std::snprintf(b, sizeof b, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)));
    return b;
}

int cmd_windows() {
    auto list = ce::ui::control::list_windows();
    if (!list) {
        std::fprintf(stderr, "unitctl: the window server did not answer (it dropped unitctl)\n");
        return 3;
    }
    std::printf("%-10s %-8s %-20s %-24s %-22s %-7s %s\n", "HANDLE", "PID", "CLASS", "TITLE", "RECT",
                "VISIBLE", "TOPMOST");
    for (auto& w : *list) {
        if (w.parent) continue;
        char rect[64];
        std::snprintf(rect, sizeof rect, "%d,%d,%d,%d", w.rect.left, w.rect.top, w.rect.right,
                      w.rect.bottom);
        std::printf("%-10s %-8u %-20s %-24s %-22s %-7d %d\n", hwnd_text(w.hwnd).c_str(), w.pid,
                    ce::to_utf8(w.cls).c_str(), ("\"" + ce::to_utf8(w.title) + "\"").c_str(), rect,
                    (w.style & WS_VISIBLE) ? 1 : 0, (w.exstyle & WS_EX_TOPMOST) ? 1 : 0);
    }
    return 0;
}

// A window's controls as JSON lines, and typing into the focus window.
int cmd_controls(int argc, char** argv) {
    if (argc != 3) return usage();
    HWND h = FindWindowW(nullptr, ce::from_utf8(argv[2]).c_str());
    if (!h) {
        std::fprintf(stderr, "unitctl: no window titled \"%s\"\n", argv[2]);
        return 1;
    }
    auto lines = ce::ui::control::controls(h);
    if (!lines) {
        std::fprintf(stderr, "unitctl: the window \"%s\" did not answer\n", argv[2]);
        return 1;
    }
    for (const auto& line : *lines) std::printf("%s\n", line.c_str());
    return 0;
}

int cmd_type(int argc, char** argv) {
    if (argc != 3) return usage();
    if (!ce::ui::control::type(ce::from_utf8(argv[2]))) {
        std::fprintf(stderr, "unitctl: no window in front takes typing\n");
        return 1;
    }
    return 0;
}

int cmd_message(bool send, int argc, char** argv) {
    if (argc != 6) return usage();
    std::u16string title = ce::from_utf8(argv[2]);
    long long msg = 0, wp = 0, lp = 0;
    // 0 (WM_NULL) asks nothing of the window: a send of it tells whether it answers.
    const std::string_view name = argv[3];
    if (!parse_number(argv[3], msg)) {
        // The unit's own names (UM_SLEEP) are its numbers; any other name is registered.
        auto number = standin::resolve_message(name);
        if (!number) {
            return usage(name.starts_with("UM_")
                             ? std::string(name) + " is not a message of the unit"
                             : "bad message " + std::string(name));
        }
        msg = *number;
    }
    if (msg < 0 || msg > 0xFFFF || !parse_number(argv[4], wp) || !parse_number(argv[5], lp)) {
        return usage("bad message or parameters");
    }
    HWND h = FindWindowW(nullptr, title.c_str());
    if (!h) {
        std::fprintf(stderr, "unitctl: no window titled \"%s\"\n", argv[2]);
        return 1;
    }
    if (send) {
        LRESULT r = SendMessageW(h, static_cast<UINT>(msg), static_cast<WPARAM>(wp),
                                 static_cast<LPARAM>(lp));
        std::printf("%lld\n", static_cast<long long>(r));
        return 0;
    }
    return PostMessageW(h, static_cast<UINT>(msg), static_cast<WPARAM>(wp), static_cast<LPARAM>(lp))
               ? 0
               : 1;
}

int cmd_wait_window(int argc, char** argv) {
    if (argc < 3 || argc > 4) return usage();
    double seconds = argc == 4 ? std::atof(argv[3]) : 10;
    std::u16string title = ce::from_utf8(argv[2]);
    auto end = std::chrono::steady_clock::now() +
               std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    // A unit still starting has no window server yet: that is waited for too, in the same
    // time, and the unit's file system is adopted once it is there.
    bool server = false;
    for (;;) {
        if (!server && (server = server_running())) standin::adopt_unit_root();
        if (server) {
            if (HWND h = FindWindowW(nullptr, title.c_str())) {
                std::printf("%s\n", hwnd_text(h).c_str());
                return 0;
            }
        }
        if (std::chrono::steady_clock::now() >= end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!server) return no_server();
    std::fprintf(stderr, "unitctl: no window titled \"%s\" appeared\n", argv[2]);
    return 1;
}

int cmd_answer_box(int argc, char** argv) {
    if (argc != 3) return usage();
    std::string b = argv[2];
    for (auto& c : b) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    long long n = 0;
    int button = b == "OK"                  ? IDOK
                 : b == "CANCEL"            ? IDCANCEL
                 : b == "YES"               ? IDYES
                 : b == "NO"                ? IDNO
                 : parse_number(argv[2], n) ? static_cast<int>(n)
                                            : 0;
    if (!button) return usage();
    if (!ce::ui::control::answer_box(button)) {
        std::fprintf(stderr, "unitctl: no open message box takes that answer\n");
        return 1;
    }
    return 0;
}

int cmd_boxes() {
    for (auto& b : ce::ui::control::boxes()) {
        const char* kind = (b.type & MB_TYPEMASK) == MB_YESNO      ? "YESNO"
                           : (b.type & MB_TYPEMASK) == MB_OKCANCEL ? "OKCANCEL"
                                                                   : "OK";
        std::printf("%s %s %s \"%s\" \"%s\"\n", hwnd_text(b.hwnd).c_str(),
                    b.open ? "open" : "closed", kind, ce::to_utf8(b.caption).c_str(),
                    ce::to_utf8(b.text).c_str());
    }
    return 0;
}

bool parse_int(const char* s, int& out) {
    long long v = 0;
    if (!parse_number(s, v) || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

// A window as a person knows it: its title (else its class) and its handle.
std::string describe(HWND h) {
    for (const auto& w : ce::ui::control::windows()) {
        if (w.hwnd != h) continue;
        std::string name =
            w.title.empty() ? "class " + ce::to_utf8(w.cls) : "\"" + ce::to_utf8(w.title) + "\"";
        return name + " (" + hwnd_text(h) + ")";
    }
    return hwnd_text(h);
}

// Prints the windows an injected touch or key reached, each once and in order; false when
// one of them reached none.
bool report(std::initializer_list<HWND> hits) {
    bool all = true;
    HWND last = nullptr;
    for (HWND h : hits) {
        if (!h) {
            all = false;
            continue;
        }
        if (h != last) std::printf("%s\n", describe(h).c_str());
        last = h;
    }
    if (!all) std::printf("nothing there\n");
    return all;
}

int cmd_touch(int argc, char** argv) {
    using ce::ui::control::Touch;
    namespace control = ce::ui::control;
    std::string first = argv[1];
    std::string kind = "tap";
    int x = 0, y = 0;
    int rest = 0;  // index of what follows the point
    if (first == "tap") {
        if (argc != 4 || !parse_int(argv[2], x) || !parse_int(argv[3], y)) return usage();
    } else if (argc >= 3 && (!std::strcmp(argv[2], "down") || !std::strcmp(argv[2], "move") ||
                             !std::strcmp(argv[2], "up"))) {
        // touch down|move|up X Y
        if (argc != 5 || !parse_int(argv[3], x) || !parse_int(argv[4], y)) return usage();
        kind = argv[2];
    } else {
        // touch X Y [kind ...]
        if (argc < 4 || !parse_int(argv[2], x) || !parse_int(argv[3], y)) return usage();
        rest = 4;
        if (argc > rest) kind = argv[rest];
    }
    int extra = rest && argc > rest ? argc - rest - 1 : 0;
    if (kind == "drag") {
        int x2 = 0, y2 = 0;
        if (extra != 2 || !parse_int(argv[rest + 1], x2) || !parse_int(argv[rest + 2], y2))
            return usage();
        return report({control::drag(x, y, x2, y2)}) ? 0 : 1;
    }
    if (extra != 0) return usage();
    if (kind == "tap") {
        HWND down = control::touch(Touch::Down, x, y);
        HWND up = control::touch(Touch::Up, x, y);
        return report({down, up}) ? 0 : 1;
    }
    if (kind == "down") return report({control::touch(Touch::Down, x, y)}) ? 0 : 1;
    if (kind == "move") return report({control::touch(Touch::Move, x, y)}) ? 0 : 1;
    if (kind == "up") return report({control::touch(Touch::Up, x, y)}) ? 0 : 1;
    return usage();
}

// stroke X,Y X,Y ...: down at the first point, a move to each of the others, up at the last,
// all in one request (a burst of samples as a fast finger gives them).
int cmd_stroke(int argc, char** argv) {
    std::vector<POINT> points;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        size_t comma = arg.find(',');
        int x = 0, y = 0;
        if (comma == std::string::npos || !parse_int(arg.substr(0, comma).c_str(), x) ||
            !parse_int(arg.substr(comma + 1).c_str(), y))
            return usage("usage: unitctl stroke X,Y X,Y ...");
        points.push_back(POINT{x, y});
    }
    return report({ce::ui::control::stroke(points)}) ? 0 : 1;
}

// A key as --help lists it: the unit key's name, its host key on the SDL screen, or a
// virtual key in hex (0x42).
std::optional<UINT> key_code(const char* arg) {
    if (const auto* k = ce::ui::keys::by_name(arg)) return k->vk;
    if (const auto* k = ce::ui::keys::by_host(arg)) return k->vk;
    long long vk = 0;
    if ((!std::strncmp(arg, "0x", 2) || !std::strncmp(arg, "0X", 2)) && parse_number(arg, vk) &&
        vk > 0 && vk <= 0xFF)
        return static_cast<UINT>(vk);
    return std::nullopt;
}

// The unit's keys go to the main menu's window, which hands each to the shown application:
// the window it would hand `vk` to now, asked before the key goes (nullopt: not a key of
// the main menu's, or no main menu answers).
std::optional<HWND> main_menu_target(UINT vk, bool long_press) {
    const auto* key = ce::ui::keys::by_vk(vk);
    if (!key) return std::nullopt;
    standin::ControlClient menu(standin::ControlChannel::socket_for("mainmenu"));
    if (!menu.connected()) return std::nullopt;
    auto reply = menu.ask("key-target " + std::string(key->name) + (long_press ? " long" : ""));
    long long h = 0;
    if (!reply || !reply->starts_with("ok ") || !parse_number(reply->c_str() + 3, h))
        return std::nullopt;
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(h));
}

bool is_main_menu(HWND h) {
    return h && FindWindowW(nullptr, std::u16string(ce::ui::keys::kMainMenuTitle).c_str()) == h;
}

int cmd_key(int argc, char** argv) {
    const auto vk = key_code(argv[2]);
    if (!vk) {
        std::string names;
        for (const auto& k : ce::ui::keys::kTable)
            names += (names.empty() ? "" : ", ") + std::string(k.name);
        std::fprintf(stderr,
                     "unitctl: no unit key \"%s\"; the unit's keys: %s (digit1-digit6 are "
                     "preset1-preset6), a host key, or a virtual key such as 0x42 "
                     "(unitctl --help says what each does)\n",
                     argv[2], names.c_str());
        return 2;
    }
    std::string which = argc == 4 ? argv[3] : "";
    if (!which.empty() && which != "down" && which != "up")
        return usage("a key goes down or up, not \"" + which + "\"");
    const std::optional<HWND> handed = main_menu_target(*vk, false);
    HWND down = nullptr, up = nullptr;
    if (which.empty() || which == "down") down = ce::ui::control::key(*vk, true);
    if (which.empty() || which == "up") up = ce::ui::control::key(*vk, false);
    HWND reached = which == "up" ? up : down;
    const bool all = which.empty() ? down && up : reached != nullptr;
    if (!all) {
        std::printf("nothing there\n");
        return 1;
    }
    // What the main menu hands on is what took the key.
    if (is_main_menu(reached) && handed && *handed && *handed != reached) {
        std::printf("%s, through the main menu %s\n", describe(*handed).c_str(),
                    describe(reached).c_str());
        return 0;
    }
    if (is_main_menu(reached) && handed && !*handed) {
        std::printf("%s: no application shown takes it\n", describe(reached).c_str());
        return 0;
    }
    return report({reached}) ? 0 : 1;
}

int cmd_shot(int argc, char** argv) {
    if (argc == 3) return ce::ui::control::shot(argv[2]) ? 0 : 1;
    if (argc == 5 && !std::strcmp(argv[2], "--window"))
        return ce::ui::control::shot_window(ce::from_utf8(argv[3]), argv[4]) ? 0 : 1;
    return usage();
}

// A storage put in or pulled out: its root becomes a link to a folder of the host, or the
// link goes, and the main menu tells the media player (UM_STORAGE_DEVICE_CHANGED). With
// --fail-reads the stick is pulled mid-play: the media graph's reads of that storage fail
// first (its fault file in the runtime folder, which fails every read past byte 0 of a file
// under the folder it names while it is there), for as long as a reader takes to notice,
// and only then does the link go.
constexpr int kFailReadsHoldMs = 1500;

bool write_read_fault(bool on, const std::filesystem::path& folder = {}) {
    const std::filesystem::path file = ce::runtime::runtime_dir() / "media-read-fault";
    std::error_code ec;
    if (!on) {
        std::filesystem::remove(file, ec);
        return !ec;
    }
    const std::filesystem::path tmp = file.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        if (!(out << "0\n" << folder.string() << "\n")) return false;
    }
    std::filesystem::rename(tmp, file, ec);
    return !ec;
}

int cmd_storage(int argc, char** argv) {
    const std::string verb = argv[2];
    long long id = -1;
    if (!parse_number(argv[3], id) || id < 0 || !StorageRoot(static_cast<DWORD>(id)))
        return usage(std::string("no storage ") + argv[3] +
                     " (0 SD card, 1 multi card, 2-5 USB 1-4)");
    const bool insert = verb == "insert";
    const bool fail_reads = argc == 5 && !std::strcmp(argv[4], "--fail-reads");
    if (!(insert && argc == 5) && !(verb == "remove" && (argc == 4 || fail_reads)))
        return usage("usage: unitctl storage insert ID DIR | storage remove ID [--fail-reads]");
    const DWORD storage = static_cast<DWORD>(id);
    std::string why;
    if (insert) {
        why = standin::insert_storage(storage, argv[4]);
    } else {
        if (fail_reads) {
            if (!write_read_fault(true, standin::storage_root_path(storage))) {
                std::fprintf(stderr, "unitctl: storage remove: cannot fail the media reads\n");
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kFailReadsHoldMs));
        }
        why = standin::remove_storage(storage);
        // What the player opens next is on another storage: its reads work again.
        if (fail_reads) write_read_fault(false);
    }
    if (!why.empty()) {
        std::fprintf(stderr, "unitctl: storage %s: %s\n", verb.c_str(), why.c_str());
        return 1;
    }
    standin::ControlClient menu(standin::ControlChannel::socket_for("mainmenu"));
    const std::string command = "storage " + std::to_string(storage) + (insert ? " 1" : " 0");
    auto reply = menu.connected() ? menu.ask(command) : std::nullopt;
    if (reply != "ok") {
        std::fprintf(stderr, "unitctl: storage %lld %s, but the media player was not told (%s)\n",
                     id, insert ? "inserted" : "removed", reply ? reply->c_str() : "no main menu");
        return 1;
    }
    std::printf("storage %lld %s\n", id, insert ? "inserted" : "removed");
    return 0;
}

// The file chooser and the beeps.
int cmd_answer_open(int argc, char** argv) {
    if (argc != 3) return usage();
    std::string arg = argv[2];
    std::u16string path = arg == "cancel" ? std::u16string() : ce::from_utf8(arg);
    auto answer = ce::ui::control::answer_open(path);
    if (answer == ce::ui::control::OpenAnswer::Taken) return 0;
    std::fprintf(stderr, "unitctl: %s refused: %s\n", argv[2], ce::ui::control::describe(answer));
    return 1;
}

int cmd_beeps() {
    for (auto& b : ce::ui::control::beeps()) {
        const char* kind = b.type == 0xFFFFFFFFu                          ? "SIMPLE"
                           : (b.type & MB_ICONMASK) == MB_ICONERROR       ? "ERROR"
                           : (b.type & MB_ICONMASK) == MB_ICONQUESTION    ? "QUESTION"
                           : (b.type & MB_ICONMASK) == MB_ICONEXCLAMATION ? "WARNING"
                           : (b.type & MB_ICONMASK) == MB_ICONINFORMATION ? "INFORMATION"
                                                                          : "OK";
        std::printf("%u %s 0x%x\n", b.pid, kind, b.type);
    }
    return 0;
}

// One control line to the main menu (ControlCommand.h); its answer is printed: "ok", or
// "ok N" with the number of programs it told.
int cmd_menu(int argc, char** argv) {
    std::string line;
    for (int i = 2; i < argc; ++i) line += (i > 2 ? " " : "") + std::string(argv[i]);
    std::string why;
    if (!standin::parse_command(line, &why)) return usage(why);
    standin::ControlClient menu(standin::ControlChannel::socket_for("mainmenu"));
    std::optional<std::string> reply = menu.connected() ? menu.ask(line) : std::nullopt;
    if (!reply) {
        std::fprintf(stderr, "unitctl: the main menu %s\n",
                     menu.connected() ? "did not answer" : "does not run");
        return 1;
    }
    const bool ok = *reply == "ok" || reply->starts_with("ok ");
    std::fprintf(ok ? stdout : stderr, "%s\n", reply->c_str());
    return ok ? 0 : 1;
}

// One control line to unit-devices, its words given apart or as one argument; its answer
// lines (a listing ends with {"end":...}).
int cmd_devices(int argc, char** argv) {
    std::string line = argv[2];
    for (int i = 3; i < argc; ++i) line += std::string(" ") + argv[i];
    standin::ControlClient client(ce::runtime::runtime_dir() / "unit-devices.ctl");
    if (!client.connected()) {
        std::fprintf(stderr, "unitctl: unit-devices does not run\n");
        return 1;
    }
    std::optional<std::string> answer = client.ask(line);
    if (!answer) {
        std::fprintf(stderr, "unitctl: unit-devices did not answer\n");
        return 1;
    }
    const bool listing =
        answer->rfind("{\"end\"", 0) != 0 && line.find("-log") != std::string::npos;
    std::printf("%s\n", answer->c_str());
    while (listing && (answer = client.read_line())) {
        std::printf("%s\n", answer->c_str());
        if (answer->rfind("{\"end\"", 0) == 0) break;
    }
    return answer && answer->find("\"error\"") != std::string::npos ? 1 : 0;
}

struct Command {
    const char* name;
    const char* args;  // as the usage shows them
    const char* what;
    int min_args, max_args;             // after the command's name
    int (*run)(int argc, char** argv);  // argv[1] is the command's name; null: another form
                                        // of the command above, for the usage only
    bool waits_for_server = false;      // run before the server is there: it waits itself
};

// clang-format off
const Command kCommands[] = {
    {"windows", "", "list the windows of the unit", 0, 0,
     [](int, char**) { return cmd_windows(); }},
    {"post", "TITLE MSG WPARAM LPARAM",
     "post a message; MSG: a number, a UM_ name or a registered name", 4, 4,
     [](int argc, char** argv) { return cmd_message(false, argc, argv); }},
    {"send", "TITLE MSG WPARAM LPARAM", "send it and print the result", 4, 4,
     [](int argc, char** argv) { return cmd_message(true, argc, argv); }},
    {"wait-window", "TITLE [SECONDS]", "wait until a window has that title (and the unit is up)",
     1, 2, cmd_wait_window, true},
    {"answer-box", "OK|CANCEL|YES|NO|N", "answer the message box on top", 1, 1, cmd_answer_box},
    {"boxes", "", "the message boxes asked so far", 0, 0, [](int, char**) { return cmd_boxes(); }},
    {"answer-open", "PATH|cancel", "answer the file chooser on top", 1, 1, cmd_answer_open},
    {"beeps", "", "the beeps asked so far", 0, 0, [](int, char**) { return cmd_beeps(); }},
    {"touch", "X Y [down|move|up|tap|drag X2 Y2]", "inject a touch (a tap when not given)", 2, 5,
     cmd_touch},
    {"touch", "down|move|up X Y", "the same, older form", 0, 0, nullptr},
    {"tap", "X Y", "a touch down and up", 2, 2, cmd_touch},
    {"stroke", "X,Y X,Y ...", "a touch through the points in one request", 2, 65536, cmd_stroke},
    {"key", "NAME|HOSTKEY|0xVK [down|up]", "press a unit key (both when not given)", 1, 2,
     cmd_key},
    {"shot", "FILE.png", "write the screen to a PNG file", 1, 3, cmd_shot},
    {"shot", "--window TITLE FILE.png", "write one window's surface to a PNG file", 0, 0, nullptr},
    {"controls", "TITLE", "each child of a window as a JSON line", 1, 1, cmd_controls},
    {"type", "TEXT", "type TEXT into the focus window", 1, 1, cmd_type},
    {"devices", "LINE", "pass a control line to unit-devices (bt-incoming N, bt-log, ...)", 1,
     65536, cmd_devices},
    {"menu", "COMMAND [VALUE]", "give the main menu a command (below)", 1, 3, cmd_menu},
    {"storage", "insert ID DIR", "put storage ID in, its root a link to DIR", 2, 3, cmd_storage},
    {"storage", "remove ID [--fail-reads]", "pull it out (its reads failing first)", 0, 0,
     nullptr},
};
// clang-format on

}  // namespace

std::string usage_text() {
    std::string text = "usage: unitctl COMMAND ...\n";
    for (const Command& c : kCommands) {
        std::string form = std::string(c.name) + (*c.args ? " " : "") + c.args;
        char line[160];
        if (form.size() <= 30)
            std::snprintf(line, sizeof line, "  %-30s   %s\n", form.c_str(), c.what);
        else
            std::snprintf(line, sizeof line, "  %s\n  %-30s   %s\n", form.c_str(), "", c.what);
        text += line;
    }
    text +=
        "Touches, taps and keys print the window they reached by title. Exit status: 0 done,\n"
        "1 nothing there (no such window, nothing under the point), 2 usage error, 3 no unit\n"
        "runs (its window server is looked for at $HEADUNIT_RUNTIME/screen.sock) or its server\n"
        "dropped unitctl (windows).\n"
        "Storage ids: 0 SD card, 1 multi card, 2-5 USB 1-4; the main menu tells the media\n"
        "player of each change, and the folder DIR itself is never touched. The storages are\n"
        "those of the running unit's file system ($HEADUNIT_ROOT, else the one its launcher\n"
        "names in the runtime folder).\n"
        "\nmain menu commands (unitctl menu ...; the answer is \"ok\", or \"ok N\" with the\n"
        "number of programs told):\n"
        "  safe-drive 0|1     the car drives (1) or stands: the registry's SafeDriveMode and\n"
        "                     UM_SAFE_DRIVE_MODE to every program (the player locks its video)\n"
        "  pip 0-3            the shown application's picture-in-picture layout: 0 hidden,\n"
        "                     1 half, 2 quarter, 3 full (UM_M2A_PIP_MODE_SET)\n"
        "  setup 0|1          the main menu's setup opens over the shown application (1) or\n"
        "                     closes (UM_SETUP_MODE)\n"
        "  phone 0|1          a phone call starts (1) or ends: UM_PHONE_START_REPORT to every\n"
        "                     program\n"
        "  sleep 0|1          the unit goes to sleep (1) or wakes: UM_SLEEP to every program\n"
        "  lang ID            the display language (1033 English, 1042 Korean, 1049 Russian,\n"
        "                     3082 Spanish): the registry's value and UM_GUI_LANG_CHANGED\n"
        "  also: show APP, home, close APP, hide [APP], key NAME [short|long], mute 0|1,\n"
        "  pip-available 0|1, statusbar (APP: radio, music, video, bluetooth, viewer)\n"
        "\nunit keys (HOSTKEY on the SDL screen, NAME):\n";
    return text + ce::ui::keys::help_text();
}

int run(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string cmd = argv[1];
    if (ce::usage::is_option(cmd)) return ce::usage::unknown_option("unitctl", cmd, usage_text());
    const Command* command = nullptr;
    for (const Command& c : kCommands)
        if (cmd == c.name && c.run && !command) command = &c;
    if (!command) return usage("unknown command " + cmd);
    const int n = argc - 2;
    if (n < command->min_args || n > command->max_args)
        return usage("usage: unitctl " + cmd + (*command->args ? " " : "") + command->args);
    if (command->waits_for_server) return command->run(argc, argv);
    if (!server_running()) return no_server();
    standin::adopt_unit_root();
    return command->run(argc, argv);
}

}  // namespace unitctl
