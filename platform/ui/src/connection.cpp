#include "connection.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "ce/debug.h"
#include "ce/ui_server.h"
#include "state.h"

namespace ce::ui {
namespace {

int connect_to_server() {
    auto path = server::socket_path();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof addr.sun_path) return -1;
    std::strcpy(addr.sun_path, path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

Connection& Connection::get() {
    static Immortal<Connection> instance;
    return *instance.value;
}

Connection::Connection() {
    fd_ = connect_to_server();
    for (int attempt = 0; fd_ < 0 && attempt < 3; ++attempt) {
        bool running = false;
        int listen_fd = server::claim_socket(&running);
        if (listen_fd >= 0) {
            // No server for this unit: run one here, for this process and any that follow.
            std::thread([listen_fd] { server::run(listen_fd); }).detach();
            log_line("Screen", "no window server running; serving this unit in-process");
        }
        fd_ = connect_to_server();
    }
    if (fd_ < 0) {
        log_line("Screen", "ERROR: cannot reach or start the window server");
        return;
    }
    std::thread([this] { read_loop(); }).detach();
}

bool Connection::write(wire::Writer& w, int fd) {
    if (!ok()) return false;
    auto& frame = w.frame();
    std::lock_guard guard(write_mu_);
    size_t done = 0;
    while (done < frame.size()) {
        iovec iov{frame.data() + done, frame.size() - done};
        msghdr mh{};
        mh.msg_iov = &iov;
        mh.msg_iovlen = 1;
        alignas(cmsghdr) char ctrl[CMSG_SPACE(sizeof(int))];
        if (fd >= 0 && done == 0) {
            mh.msg_control = ctrl;
            mh.msg_controllen = sizeof ctrl;
            cmsghdr* cm = CMSG_FIRSTHDR(&mh);
            cm->cmsg_level = SOL_SOCKET;
            cm->cmsg_type = SCM_RIGHTS;
            cm->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(cm), &fd, sizeof fd);
        }
        ssize_t n = ::sendmsg(fd_, &mh, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            broken_.store(true);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::optional<std::vector<uint8_t>> Connection::request(wire::Writer& w, uint64_t seq) {
    if (!write(w)) return std::nullopt;
    std::unique_lock lock(reply_mu_);
    // The server answers requests at once; the limit only guards against a hung server.
    bool got = reply_cv_.wait_for(lock, std::chrono::seconds(10),
                                  [&] { return replies_.count(seq) || broken_.load(); });
    if (!got || !replies_.count(seq)) return std::nullopt;
    auto body = std::move(replies_[seq]);
    replies_.erase(seq);
    return body;
}

void Connection::read_loop() {
    wire::FrameBuffer in;
    std::vector<uint8_t> buf(65536);
    for (;;) {
        ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        in.append(buf.data(), static_cast<size_t>(n));
        bool bad = false;
        while (auto body = in.next(bad)) dispatch(*body);
        if (bad) break;
    }
    log_line("Screen", "ERROR: connection to the window server lost");
    broken_.store(true);
    {
        std::lock_guard guard(reply_mu_);
        reply_cv_.notify_all();
    }
    on_connection_lost();
}

void Connection::dispatch(std::span<const uint8_t> body) {
    wire::Reader r(body);
    auto op = static_cast<wire::Op>(r.u16());
    switch (op) {
        case wire::Op::Reply: {
            uint64_t seq = r.u64();
            if (!r.ok()) return;
            auto rest = r.rest();
            std::lock_guard guard(reply_mu_);
            replies_[seq] = std::vector<uint8_t>(rest.begin(), rest.end());
            reply_cv_.notify_all();
            return;
        }
        case wire::Op::SendResult: {
            uint64_t seq = r.u64();
            bool delivered = r.u8();
            int64_t result = r.i64();
            if (r.ok()) on_send_result(seq, delivered, static_cast<LRESULT>(result));
            return;
        }
        case wire::Op::DeliverPost: {
            HWND h = r.hwnd();
            UINT msg = r.u32();
            WPARAM wp = static_cast<WPARAM>(r.u64());
            LPARAM lp = static_cast<LPARAM>(r.i64());
            if (r.ok()) on_deliver_post(h, msg, wp, lp);
            return;
        }
        case wire::Op::DeliverSend: {
            SentItem item;
            item.route = r.u64();
            item.hwnd = r.hwnd();
            item.msg = r.u32();
            item.wparam = static_cast<WPARAM>(r.u64());
            item.lparam = static_cast<LPARAM>(r.i64());
            item.has_payload = r.u8();
            item.data = r.u64();
            item.payload = r.bytes();
            if (r.ok()) on_deliver_send(std::move(item));
            return;
        }
        case wire::Op::Input: {
            HWND h = r.hwnd();
            UINT msg = r.u32();
            LONG x = r.i32(), y = r.i32();
            if (r.ok()) on_input(h, msg, x, y);
            return;
        }
        case wire::Op::KeyInput: {
            HWND h = r.hwnd();
            UINT vk = r.u32();
            bool down = r.u8();
            if (r.ok()) on_key_input(h, vk, down);
            return;
        }
        case wire::Op::TextInput: {
            HWND h = r.hwnd();
            std::u16string text = r.text();
            if (r.ok()) on_text_input(h, text);
            return;
        }
        case wire::Op::BoxAnswered: {
            HWND h = r.hwnd();
            int button = r.i32();
            if (r.ok()) on_box_answered(h, button);
            return;
        }
        case wire::Op::CaptureLost: {
            HWND h = r.hwnd();
            if (r.ok()) on_capture_lost(h);
            return;
        }
        case wire::Op::Activate: {
            HWND h = r.hwnd();
            UINT st = r.u32();
            if (r.ok()) on_activate(h, st);
            return;
        }
        default:
            log_line("Screen", "Warning: unknown frame %u from the server",
                     static_cast<unsigned>(op));
    }
}

}  // namespace ce::ui
