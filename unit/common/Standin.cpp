#include "Standin.h"

#include <cstdio>
#include <cstring>

#include "CopyData.h"
#include "MessageNames.h"
#include "ce/clock.h"
#include "ce/debug.h"
#include "ce/error.h"
#include "ce/text.h"
#include "ce/usage.h"
#include "ce/winuser.h"

namespace standin {

bool parse_common_options(int argc, char** argv, CommonOptions& options,
                          std::vector<std::string>& rest, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--log") {
            if (i + 1 >= argc) {
                error = "--log needs a file";
                return false;
            }
            options.log_path = argv[++i];
        } else if (a == "--control") {
            std::string how = "stdin";
            if (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) how = argv[++i];
            if (how == "stdin" || how == "both") options.control_stdin = true;
            if (how == "socket" || how == "both") options.control_socket = true;
            if (how != "stdin" && how != "socket" && how != "both") {
                error = "--control takes stdin, socket or both";
                return false;
            }
        } else {
            rest.push_back(std::move(a));
        }
    }
    return true;
}

bool parse_only_common_options(int argc, char** argv, const char* usage, CommonOptions& options,
                               int* exit_code) {
    if (ce::usage::asks_help(argc, argv)) {
        *exit_code = ce::usage::help(usage);
        return false;
    }
    std::vector<std::string> rest;
    std::string error;
    if (!parse_common_options(argc, argv, options, rest, error) || !rest.empty()) {
        if (error.empty()) error = "unknown option " + rest.front();
        *exit_code = ce::usage::refuse(ce::usage::program_name(argv[0]), error, usage);
        return false;
    }
    return true;
}

Standin::Standin(WindowSpec spec) : spec_(std::move(spec)) {}

Standin::~Standin() {
    control_.stop();
}

bool Standin::logs(UINT msg) const {
    if (msg == kControlWakeMsg || msg == kControlHangMsg) return false;
    return msg >= WM_USER || msg == WM_COPYDATA || msg == WM_CLOSE || msg == WM_KEYDOWN ||
           msg == WM_KEYUP;
}

LRESULT Standin::wnd_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<Standin*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self && msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        self = static_cast<Standin*>(cs->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->hwnd_ = hwnd;
    }
    if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
    return self->handle(msg, wParam, lParam);
}

LRESULT Standin::handle(UINT msg, WPARAM wParam, LPARAM lParam) {
    uint64_t outer = received_at_;
    received_at_ = ce::clock::now_ms();
    LRESULT r = dispatch(msg, wParam, lParam);
    received_at_ = outer;
    return r;
}

LRESULT Standin::dispatch(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (logs(msg)) {
        if (msg == WM_COPYDATA) {
            ULONG_PTR data = 0;
            auto bytes = copydata_bytes(lParam, &data);
            log_.line(message_line(received_at_, "in", msg, wParam, 0, copydata_json(data, bytes)));
        } else {
            log_.line(message_line(received_at_, "in", msg, wParam, lParam));
        }
    }
    if (msg == kControlWakeMsg) {
        run_queued_commands();
        return 0;
    }
    if (msg == kControlHangMsg || hanging_) {
        // A peer that stops answering, for its senders' time-outs; ended only by a kill.
        ce::log_line(spec_.tag.c_str(), "hanging");
        for (;;) Sleep(1000);
    }
    LRESULT result = 0;
    if (on_message(msg, wParam, lParam, &result)) return result;
    switch (msg) {
        case WM_CLOSE:
            DestroyWindow(hwnd_);
            return 0;
        case WM_DESTROY:
            on_destroy();
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(hwnd_, msg, wParam, lParam);
    }
}

bool Standin::post(HWND target, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!target) return false;
    log_.message("out", msg, wParam, lParam);
    return PostMessageW(target, msg, wParam, lParam) != FALSE;
}

bool Standin::post_to(const std::u16string& title, UINT msg, WPARAM wParam, LPARAM lParam) {
    return post(FindWindowW(nullptr, title.c_str()), msg, wParam, lParam);
}

void Standin::queue_line(std::string line, ReplyFn reply) {
    std::string why;
    auto cmd = parse_command(line, &why);
    if (!cmd) {
        // Blank lines and comments get no answer, so scripts may carry them.
        if (why != "empty line") reply("error " + why);
        return;
    }
    // The clock is the process's, not the window's: it moves even while the window's
    // thread is busy (a reply the popup screen holds back, say).
    switch (cmd->verb) {
        case Verb::ClockManual:
            ce::clock::use_manual();
            return reply("ok");
        case Verb::ClockReal:
            ce::clock::use_real();
            return reply("ok");
        case Verb::ClockAdvance:
            ce::clock::advance(cmd->wparam);
            return reply("ok " + std::to_string(ce::clock::now_ms()));
        default:
            break;
    }
    {
        std::lock_guard guard(mu_);
        pending_.emplace_back(std::move(line), std::move(reply));
    }
    PostMessageW(hwnd_, kControlWakeMsg, 0, 0);
}

void Standin::run_queued_commands() {
    for (;;) {
        std::pair<std::string, ReplyFn> item;
        {
            std::lock_guard guard(mu_);
            if (pending_.empty()) return;
            item = std::move(pending_.front());
            pending_.pop_front();
        }
        auto cmd = parse_command(item.first);
        if (!cmd) continue;
        item.second(run_command(*cmd));
    }
}

std::string Standin::send_or_post(const Command& cmd) {
    auto msg = resolve_message(cmd.message);
    if (!msg) return "error unknown message " + cmd.message;
    if (*msg == WM_COPYDATA) return "error WM_COPYDATA needs a record";
    std::u16string title = ce::from_utf8(cmd.target);
    HWND target = FindWindowW(nullptr, title.c_str());
    if (!target) return "error no window " + cmd.target;
    auto wp = static_cast<WPARAM>(cmd.wparam);
    auto lp = static_cast<LPARAM>(cmd.lparam);
    log_.message("out", *msg, wp, lp);
    if (cmd.verb == Verb::Post) {
        return PostMessageW(target, *msg, wp, lp) ? "ok" : "error post failed";
    }
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(target, *msg, wp, lp, SMTO_NORMAL, kControlSendTimeoutMs, &result))
        return "error send failed (" + std::to_string(GetLastError()) + ")";
    return "ok " + std::to_string(static_cast<LRESULT>(result));
}

std::string Standin::run_command(const Command& cmd) {
    switch (cmd.verb) {
        case Verb::Send:
        case Verb::Post:
            return send_or_post(cmd);
        case Verb::Ping:
            return "ok";
        case Verb::Quit:
            DestroyWindow(hwnd_);
            return "ok";
        case Verb::Hang:
            // Answered first; the thread stops at the next message it takes, sent or posted.
            hanging_ = true;
            PostMessageW(hwnd_, kControlHangMsg, 0, 0);
            return "ok";
        default:
            return on_command(cmd);
    }
}

int Standin::run(const CommonOptions& options) {
    if (!options.log_path.empty() && !log_.open(options.log_path)) return 1;
    register_known_messages();

    WNDCLASSW wc{};
    wc.lpfnWndProc = &Standin::wnd_proc;
    wc.lpszClassName = spec_.cls.c_str();
    RegisterClassW(&wc);
    const RECT& r = spec_.rect;
    HWND h = CreateWindowExW(spec_.ex_style, spec_.cls.c_str(), spec_.title.c_str(),
                             WS_POPUP | spec_.style, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, nullptr, nullptr, nullptr, this);
    if (!h) {
        ce::log_line(spec_.tag.c_str(), "ERROR: cannot create the window %s",
                     ce::to_utf8(spec_.title).c_str());
        return 1;
    }
    if (!on_create()) {
        DestroyWindow(h);
        return 1;
    }
    // The first frame is drawn before any command can be answered, so a peer that asks is
    // never told "ready" by a window that shows nothing yet.
    UpdateWindow(h);
    if (options.control_stdin || options.control_socket) {
        auto path = options.control_socket ? ControlChannel::socket_for(spec_.name)
                                           : std::filesystem::path();
        bool ok = control_.start(
            options.control_stdin, path,
            [this](std::string line, ReplyFn reply) { queue_line(std::move(line), reply); },
            [this] { PostMessageW(hwnd_, WM_CLOSE, 0, 0); });
        if (!ok) {
            DestroyWindow(h);
            return 1;
        }
    }
    ce::log_line(spec_.tag.c_str(), "window %s ready", ce::to_utf8(spec_.title).c_str());
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    control_.stop();
    ce::log_line(spec_.tag.c_str(), "stopped");
    return 0;
}

}  // namespace standin
