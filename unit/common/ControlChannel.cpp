#include "ControlChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "ce/debug.h"
#include "ce/runtime.h"

namespace standin {

namespace {

// One source of lines and where its answers go. The descriptor is closed once nobody
// needs it: replies hold a reference.
struct Peer {
    explicit Peer(int in, int out, bool owns) : in_fd(in), out_fd(out), owns_fd(owns) {}
    ~Peer() {
        if (owns_fd) ::close(in_fd);
    }
    void reply(const std::string& text) {
        std::lock_guard guard(mu);
        if (closed) return;
        std::string line = text + "\n";
        const char* p = line.data();
        size_t left = line.size();
        while (left) {
            ssize_t n = ::send(out_fd, p, left, MSG_NOSIGNAL);
            if (n < 0 && errno == ENOTSOCK) n = ::write(out_fd, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                closed = true;
                return;
            }
            p += n;
            left -= static_cast<size_t>(n);
        }
    }
    int in_fd;
    int out_fd;
    bool owns_fd;
    std::mutex mu;
    bool closed = false;
    std::string buffer;
    bool overlong = false;
};

}  // namespace

struct ControlChannel::Impl {
    int wake[2] = {-1, -1};
    int listen_fd = -1;
    std::filesystem::path socket_path;
    std::shared_ptr<Peer> stdin_peer;
    std::vector<std::shared_ptr<Peer>> clients;
    LineFn on_line;
    std::function<void()> on_end;

    ~Impl() {
        for (int fd : wake)
            if (fd >= 0) ::close(fd);
        if (listen_fd >= 0) {
            ::close(listen_fd);
            std::error_code ec;
            std::filesystem::remove(socket_path, ec);
        }
    }

    // Splits what arrived into lines; false when the source has ended.
    bool read_from(const std::shared_ptr<Peer>& peer) {
        char buf[1024];
        ssize_t n = ::read(peer->in_fd, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
        if (n <= 0) return false;
        for (ssize_t i = 0; i < n; ++i) {
            char c = buf[i];
            if (c != '\n') {
                if (peer->buffer.size() < kMaxControlLine) {
                    peer->buffer += c;
                } else {
                    peer->overlong = true;
                }
                continue;
            }
            std::string line;
            line.swap(peer->buffer);
            if (peer->overlong) {
                peer->overlong = false;
                peer->reply("error line too long");
                continue;
            }
            on_line(std::move(line), [peer](const std::string& text) { peer->reply(text); });
        }
        return true;
    }

    void accept_client() {
        int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        clients.push_back(std::make_shared<Peer>(fd, fd, true));
    }

    void loop() {
        for (;;) {
            std::vector<pollfd> fds;
            fds.push_back({wake[0], POLLIN, 0});
            if (stdin_peer) fds.push_back({stdin_peer->in_fd, POLLIN, 0});
            if (listen_fd >= 0) fds.push_back({listen_fd, POLLIN, 0});
            for (auto& c : clients) fds.push_back({c->in_fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[0].revents) return;
            size_t i = 1;
            if (stdin_peer) {
                if (fds[i].revents && !read_from(stdin_peer)) {
                    stdin_peer.reset();
                    if (on_end) on_end();
                }
                ++i;
            }
            size_t polled = clients.size();
            if (listen_fd >= 0) {
                if (fds[i].revents & POLLIN) accept_client();
                ++i;
            }
            std::vector<std::shared_ptr<Peer>> kept;
            for (size_t k = 0; k < polled; ++k, ++i) {
                if (!fds[i].revents || read_from(clients[k])) {
                    kept.push_back(clients[k]);
                } else {
                    std::lock_guard guard(clients[k]->mu);
                    clients[k]->closed = true;
                }
            }
            // Clients accepted in this turn are polled from the next one.
            for (size_t k = polled; k < clients.size(); ++k) kept.push_back(clients[k]);
            clients.swap(kept);
        }
    }
};

ControlChannel::ControlChannel() = default;
ControlChannel::~ControlChannel() {
    stop();
}

std::filesystem::path ControlChannel::socket_for(const std::string& name) {
    return ce::runtime::runtime_dir() / (name + ".control");
}

bool ControlChannel::start(bool use_stdin, const std::filesystem::path& socket_path, LineFn on_line,
                           std::function<void()> on_end) {
    stop();
    auto impl = std::make_unique<Impl>();
    if (::pipe2(impl->wake, O_CLOEXEC) != 0) return false;
    impl->on_line = std::move(on_line);
    impl->on_end = std::move(on_end);
    if (use_stdin) impl->stdin_peer = std::make_shared<Peer>(0, 1, false);
    if (!socket_path.empty()) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::string p = socket_path.string();
        if (p.size() >= sizeof addr.sun_path) {
            ce::log_line("Standin", "ERROR: control socket path too long: %s", p.c_str());
            return false;
        }
        std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::unlink(p.c_str());
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd, 8) != 0) {
            ce::log_line("Standin", "ERROR: cannot listen on %s: %s", p.c_str(),
                         std::strerror(errno));
            if (fd >= 0) ::close(fd);
            return false;
        }
        impl->listen_fd = fd;
        impl->socket_path = socket_path;
    }
    impl_ = std::move(impl);
    thread_ = std::thread([this] { impl_->loop(); });
    return true;
}

void ControlChannel::stop() {
    if (!impl_) return;
    char c = 1;
    if (::write(impl_->wake[1], &c, 1) < 0) {
    }
    if (thread_.joinable()) thread_.join();
    impl_.reset();
}

ControlClient::ControlClient(const std::filesystem::path& socket_path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string p = socket_path.string();
    if (p.size() >= sizeof addr.sun_path) return;
    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
    answers_.reset(fd);
}

ControlClient::~ControlClient() {
    if (fd_ >= 0) ::close(fd_);
}

bool ControlClient::write(std::string_view text) {
    if (fd_ < 0) return false;
    while (!text.empty()) {
        ssize_t n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::optional<std::string> ControlClient::read_line(int timeout_ms) {
    return answers_.next(std::chrono::milliseconds(timeout_ms));
}

std::optional<std::string> ControlClient::ask(const std::string& command, int timeout_ms) {
    if (!write(command + "\n")) return std::nullopt;
    return read_line(timeout_ms);
}

}  // namespace standin
