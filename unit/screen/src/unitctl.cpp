// unitctl: a small client of the unit's window server for people and tests.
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
#include <string>
#include <thread>

#include "ce/message.h"
#include "ce/msgbox.h"
#include "ce/text.h"
#include "ce/ui_control.h"
#include "ce/ui_server.h"
#include "ce/unit_keys.h"
#include "ce/window.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: unitctl COMMAND ...\n"
                 "  windows                          list the windows of the unit\n"
                 "  post|send TITLE MSG WPARAM LPARAM  MSG: a number or a registered name\n"
                 "  wait-window TITLE [SECONDS]      wait until a window has that title\n"
                 "  answer-box OK|CANCEL|YES|NO|N    answer the message box on top\n"
                 "  boxes                            the message boxes asked so far\n"
                 "  answer-open PATH|cancel          answer the file chooser on top\n"
                 "  beeps                            the beeps asked so far\n"
                 "  touch X Y [down|move|up|tap|drag X2 Y2]\n"
                 "                                   inject a touch (a tap when not given)\n"
                 "  touch down|move|up X Y           the same, older form\n"
                 "  tap X Y                          a touch down and up\n"
                 "  key NAME|VK [down|up]            press a unit key (both when not given)\n"
                 "  shot FILE.png                    write the screen to a PNG file\n"
                 "  shot --window TITLE FILE.png     write one window's surface to a PNG file\n"
                 "  controls TITLE                   each child of a window as a JSON line\n"
                 "  type TEXT                        type TEXT into the focus window\n"
                 "\nunit keys (host key on the SDL screen, NAME):\n");
    ce::ui::keys::print_help(stderr);
    return 2;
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
    std::printf("%-10s %-8s %-20s %-24s %-22s %-7s %s\n", "HANDLE", "PID", "CLASS", "TITLE", "RECT",
                "VISIBLE", "TOPMOST");
    for (auto& w : ce::ui::control::windows()) {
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
    if (!parse_number(argv[3], msg)) msg = RegisterWindowMessageW(ce::from_utf8(argv[3]).c_str());
    if (msg <= 0 || msg > 0xFFFF || !parse_number(argv[4], wp) || !parse_number(argv[5], lp)) {
        std::fprintf(stderr, "unitctl: bad message or parameters\n");
        return 2;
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
    for (;;) {
        if (HWND h = FindWindowW(nullptr, title.c_str())) {
            std::printf("%s\n", hwnd_text(h).c_str());
            return 0;
        }
        if (std::chrono::steady_clock::now() >= end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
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

bool report(HWND h) {
    std::printf("%s\n", hwnd_text(h).c_str());
    return h != nullptr;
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
        return report(control::drag(x, y, x2, y2)) ? 0 : 1;
    }
    if (extra != 0) return usage();
    if (kind == "tap") {
        bool down = report(control::touch(Touch::Down, x, y));
        bool up = report(control::touch(Touch::Up, x, y));
        return down && up ? 0 : 1;
    }
    if (kind == "down") return report(control::touch(Touch::Down, x, y)) ? 0 : 1;
    if (kind == "move") return report(control::touch(Touch::Move, x, y)) ? 0 : 1;
    if (kind == "up") return report(control::touch(Touch::Up, x, y)) ? 0 : 1;
    return usage();
}

int cmd_key(int argc, char** argv) {
    if (argc < 3 || argc > 4) return usage();
    long long vk = 0;
    if (const auto* k = ce::ui::keys::by_name(argv[2])) {
        vk = k->vk;
    } else if (!parse_number(argv[2], vk) || vk <= 0 || vk > 0xFF) {
        std::fprintf(stderr, "unitctl: no unit key \"%s\"\n", argv[2]);
        return usage();
    }
    std::string which = argc == 4 ? argv[3] : "";
    if (!which.empty() && which != "down" && which != "up") return usage();
    bool ok = true;
    if (which.empty() || which == "down")
        ok &= ce::ui::control::key(static_cast<UINT>(vk), true) != nullptr;
    if (which.empty() || which == "up")
        ok &= ce::ui::control::key(static_cast<UINT>(vk), false) != nullptr;
    return ok ? 0 : 1;
}

int cmd_shot(int argc, char** argv) {
    if (argc == 3) return ce::ui::control::shot(argv[2]) ? 0 : 1;
    if (argc == 5 && !std::strcmp(argv[2], "--window"))
        return ce::ui::control::shot_window(ce::from_utf8(argv[3]), argv[4]) ? 0 : 1;
    return usage();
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
        const char* kind = b.type == 0xFFFFFFFFu                     ? "SIMPLE"
                           : (b.type & MB_ICONMASK) == MB_ICONERROR       ? "ERROR"
                           : (b.type & MB_ICONMASK) == MB_ICONQUESTION    ? "QUESTION"
                           : (b.type & MB_ICONMASK) == MB_ICONEXCLAMATION ? "WARNING"
                           : (b.type & MB_ICONMASK) == MB_ICONINFORMATION ? "INFORMATION"
                                                                          : "OK";
        std::printf("%u %s 0x%x\n", b.pid, kind, b.type);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string cmd = argv[1];
    if (cmd == "--help" || cmd == "-h") {
        usage();
        return 0;
    }
    if (!server_running()) {
        std::fprintf(stderr, "unitctl: no window server runs for %s\n",
                     ce::ui::server::socket_path().c_str());
        return 3;
    }
    if (cmd == "windows") return cmd_windows();
    if (cmd == "post" || cmd == "send") return cmd_message(cmd == "send", argc, argv);
    if (cmd == "wait-window") return cmd_wait_window(argc, argv);
    if (cmd == "answer-box") return cmd_answer_box(argc, argv);
    if (cmd == "boxes") return cmd_boxes();
    if (cmd == "answer-open") return cmd_answer_open(argc, argv);
    if (cmd == "beeps") return cmd_beeps();
    if (cmd == "touch" || cmd == "tap") return cmd_touch(argc, argv);
    if (cmd == "key") return cmd_key(argc, argv);
    if (cmd == "shot") return cmd_shot(argc, argv);
    if (cmd == "controls") return cmd_controls(argc, argv);
    if (cmd == "type") return cmd_type(argc, argv);
    return usage();
}
