// The window server's core: one thread polling every client socket. It never waits on a
// client: requests are answered at once (server_requests.cpp), sends are routed and their
// replies routed back, and a client that goes away is cleaned up (its windows vanish,
// sends waiting on it end).
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>

#include "ce/debug.h"
#include "ce/runtime.h"
#include "ce/ui_server.h"
#include "fdio.h"
#include "server_impl.h"

namespace ce::ui::server {
namespace {

using wire::Op;
using wire::Reader;
using wire::Writer;

// A client's output may pile up only this far before the server gives up on it.
constexpr size_t kMaxPendingOutput = 64u << 20;
// A departing client that held this much input makes the server give memory back.
constexpr size_t kTrimAfter = size_t(1) << 20;
// How long the listener rests when no descriptor is left to accept with.
constexpr int64_t kListenPauseMs = 250;

int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int open_spare() {
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// The program a process runs, as the log names it.
std::string program_name(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/comm", static_cast<int>(pid));
    char name[64] = {};
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    ssize_t n = fd >= 0 ? ::read(fd, name, sizeof name - 1) : -1;
    if (fd >= 0) ::close(fd);
    if (n <= 0) return "?";
    std::string s(name, static_cast<size_t>(n));
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// One bit of Process::logged per kind of limit, so each is logged once per process.
uint32_t limit_bit(const char* what) {
    uint32_t h = 0;
    for (const char* p = what; *p; ++p) h = h * 31 + static_cast<unsigned char>(*p);
    return 1u << (h % 32);
}

}  // namespace

MappedSurface::~MappedSurface() {
    if (pixels) ::munmap(const_cast<uint32_t*>(pixels), bytes);
}

void Server::run() {
    int wake = open_wake();
    if (wake < 0) return;
    spare_fd_ = open_spare();
    std::vector<LocalInput> input;
    for (;;) {
        // What the last turn changed reaches the display before the loop sleeps again.
        present_if_changed();
        if (poll_stale_) rebuild_poll_list(wake);
        int timeout = -1;
        if (listen_paused_until_) {
            int64_t left = listen_paused_until_ - now_ms();
            if (left > 0)
                timeout = static_cast<int>(left);
            else
                listen_paused_until_ = 0;
        }
        poll_list_[0].events = listen_paused_until_ ? 0 : POLLIN;
        // The list follows the clients' order; only the wish to write changes between turns.
        size_t slot = 2;
        for (auto& [id, c] : clients_)
            poll_list_[slot++].events = c.out_pos < c.out.size() ? POLLIN | POLLOUT : POLLIN;
        int n = ::poll(poll_list_.data(), poll_list_.size(), timeout);
        if (n < 0 && errno != EINTR) break;
        if (n <= 0) continue;
        if (poll_list_[1].revents) {
            input.clear();
            if (!take_wake(input)) break;
            for (const LocalInput& in : input) {
                if (in.key)
                    route_key(in.vk, in.down);
                else
                    route_touch(in.kind, in.x, in.y);
            }
        }
        for (size_t i = 0; i < poll_ids_.size(); ++i) {
            short re = poll_list_[i + 2].revents;
            int id = poll_ids_[i];
            if (!re || !clients_.count(id)) continue;
            if (re & (POLLIN | POLLHUP | POLLERR)) read_client(id);
            if (clients_.count(id) && (re & POLLOUT)) write_client(id);
        }
        if (poll_list_[0].revents & POLLIN) accept_client();
        for (auto it = clients_.begin(); it != clients_.end();) {
            int id = it->first;
            bool dead = it->second.dead;
            ++it;
            if (dead) drop_client(id);
        }
    }
    close_wake();
    for (auto& [id, c] : clients_) {
        for (int fd : c.fds) ::close(fd);
        ::close(c.fd);
    }
    clients_.clear();
    if (spare_fd_ >= 0) ::close(spare_fd_);
    ::close(listen_fd_);
}

void Server::rebuild_poll_list(int wake) {
    poll_list_.assign({{listen_fd_, POLLIN, 0}, {wake, POLLIN, 0}});
    poll_ids_.clear();
    for (auto& [id, c] : clients_) {
        poll_list_.push_back({c.fd, POLLIN, 0});
        poll_ids_.push_back(id);
    }
    poll_stale_ = false;
}

void Server::accept_client() {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE) refuse_newcomer();
        return;
    }
    ucred cred{};
    socklen_t len = sizeof cred;
    ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len);
    auto known = processes_.find(cred.pid);
    if (known != processes_.end() && known->second.connections >= limits::kConnectionsPerProcess) {
        Process& p = known->second;
        if (!(p.logged & limit_bit("connections")))
            log_line("Screen", "ERROR: process %d (%s) has %zu connections; more refused", cred.pid,
                     p.name.c_str(), p.connections);
        p.logged |= limit_bit("connections");
        ::close(fd);
        return;
    }
    if (clients_.size() >= limits::kConnections && !evict_silent(cred.pid)) {
        if (!refusing_)
            log_line("Screen", "ERROR: %zu connections already; process %d and newcomers refused",
                     clients_.size(), cred.pid);
        refusing_ = true;
        ::close(fd);
        return;
    }
    refusing_ = false;
    int id = next_client_++;
    Client& c = clients_[id];
    c.fd = fd;
    c.pid = cred.pid;
    c.since = now_ms();
    Process& p = processes_[cred.pid];
    if (p.connections++ == 0) p.name = program_name(cred.pid);
    poll_stale_ = true;
}

// Closes the oldest connection that has said nothing since it was made, long enough for it
// not to be a program starting; false when there is none.
bool Server::evict_silent(pid_t newcomer) {
    int64_t before = now_ms() - limits::kSilentMs;
    for (auto& [id, c] : clients_) {  // in the order they came
        if (c.spoke || c.dead || c.since > before) continue;
        log_line("Screen",
                 "ERROR: every connection taken; the silent one of process %d (%s) closed "
                 "for process %d",
                 c.pid, process_of(id).name.c_str(), newcomer);
        drop_client(id);
        return true;
    }
    return false;
}

Process& Server::process_of(int client) {
    return processes_[clients_.at(client).pid];
}

bool Server::at_limit(int client, size_t used, size_t limit, const char* what) {
    if (used < limit) return false;
    Process& p = process_of(client);
    if (!(p.logged & limit_bit(what)))
        log_line("Screen", "ERROR: process %d (%s) has %zu %s; more refused", clients_[client].pid,
                 p.name.c_str(), used, what);
    p.logged |= limit_bit(what);
    return true;
}

void Server::set_held(Client& c, size_t held) {
    Process& p = processes_[c.pid];
    held_input_ = held_input_ - c.held + held;
    p.held = p.held - c.held + held;
    c.held = held;
}

// Over the cap for everyone, the process holding the most partial frames loses its fullest
// connection, until the rest fits: a client with one large frame under way is not the one
// that goes for another's hoard.
void Server::shed_held_input() {
    while (held_input_ > limits::kHeldInput) {
        const Process* most = nullptr;
        pid_t pid = 0;
        for (auto& [id, p] : processes_)
            if (!most || p.held > most->held) most = &p, pid = id;
        Client* fullest = nullptr;
        for (auto& [id, c] : clients_)
            if (c.pid == pid && !c.dead && (!fullest || c.held > fullest->held)) fullest = &c;
        if (!fullest || fullest->held == 0) return;
        log_line("Screen",
                 "ERROR: partial frames hold %zu MiB; process %d (%s), holding %zu MiB, dropped",
                 held_input_ >> 20, pid, most->name.c_str(), most->held >> 20);
        fullest->dead = true;
        set_held(*fullest, 0);
    }
}

void Server::refuse_newcomer() {
    if (!refusing_)
        log_line("Screen", "ERROR: no descriptor left for a new connection; newcomers refused");
    refusing_ = true;
    if (spare_fd_ < 0) spare_fd_ = open_spare();
    if (spare_fd_ >= 0) {
        ::close(spare_fd_);
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) ::close(fd);
        spare_fd_ = open_spare();
    }
    // Another thread of this process took the spare: the listener rests a moment instead.
    if (spare_fd_ < 0) listen_paused_until_ = now_ms() + kListenPauseMs;
}

void Server::read_client(int id) {
    Client& c = clients_[id];
    for (;;) {
        uint8_t buf[65536];
        ssize_t n = recv_with_fds(c.fd, buf, sizeof buf, c.fds, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (n <= 0) {
            c.dead = true;
            return;
        }
        c.in.append(buf, static_cast<size_t>(n));
        for (;;) {
            bool bad = false;
            auto body = c.in.next(bad);
            if (bad) {
                log_line("Screen", "ERROR: client %d sent a bad frame length; dropped", c.pid);
                c.dead = true;
                return;
            }
            if (!body) break;
            c.spoke = true;
            handle(id, *body);
            if (!clients_.count(id) || clients_[id].dead) return;
        }
        close_unclaimed(c.fds, c.in.partial());
        set_held(c, c.in.held());
        if (processes_[c.pid].held > limits::kHeldInputPerProcess) {
            Process& p = processes_[c.pid];
            log_line("Screen", "ERROR: partial frames of process %d (%s) hold %zu MiB; dropped",
                     c.pid, p.name.c_str(), p.held >> 20);
            c.dead = true;
            set_held(c, 0);
            return;
        }
        if (held_input_ > limits::kHeldInput) {
            shed_held_input();
            if (c.dead) return;
        }
    }
}

void Server::write_client(int id) {
    Client& c = clients_[id];
    while (c.out_pos < c.out.size()) {
        // A descriptor goes with the first byte of its frame, and only with it.
        size_t end = c.out.size();
        int fd = -1;
        if (!c.out_fds.empty()) {
            if (c.out_fds.front().first == c.out_pos) {
                fd = c.out_fds.front().second;
                if (c.out_fds.size() > 1) end = c.out_fds[1].first;
            } else {
                end = c.out_fds.front().first;
            }
        }
        ssize_t n = send_with_fd(c.fd, c.out.data() + c.out_pos, end - c.out_pos, fd, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
        if (n <= 0) {
            c.dead = true;
            return;
        }
        if (fd >= 0) {
            ::close(fd);
            c.out_fds.pop_front();
        }
        c.out_pos += static_cast<size_t>(n);
    }
    if (c.out_pos == c.out.size()) {
        c.out.clear();
        c.out_pos = 0;
    }
}

void Server::send_to(int id, Writer& w, int fd) {
    auto it = clients_.find(id);
    if (it == clients_.end() || it->second.dead) {
        if (fd >= 0) ::close(fd);
        return;
    }
    Client& c = it->second;
    auto& f = w.frame();
    if (c.out.size() - c.out_pos + f.size() > kMaxPendingOutput) {
        log_line("Screen", "ERROR: process %d does not read its messages; disconnected", c.pid);
        c.dead = true;
        if (fd >= 0) ::close(fd);
        return;
    }
    if (fd >= 0) c.out_fds.emplace_back(c.out.size(), fd);
    c.out.insert(c.out.end(), f.begin(), f.end());
    write_client(id);
}

void Server::reply(int id, uint64_t seq, const std::function<void(Writer&)>& fill) {
    Writer w(Op::Reply);
    w.u64(seq);
    fill(w);
    send_to(id, w);
}

void Server::drop_client(int id) {
    Client& c = clients_[id];
    // Its top-level windows take their children with them; every window is its client's.
    std::vector<uint64_t> mine;
    size_t windows = 0;
    for (auto& [h, w] : wins_) {
        if (w.client != id) continue;
        ++windows;
        if (w.top() || !owned_by(w.parent, id)) mine.push_back(h);
    }
    remove_windows(mine);
    // The allocator keeps what a large client freed for itself; it goes back to the system.
    bool trim = c.in.held() >= kTrimAfter || windows >= 256;
    drop_video(id);
    process_of(id).boxes -= std::erase_if(boxes_, [&](const Box& b) { return b.client == id; });
    for (auto& o : opens_)
        if (o.client == id) o.open = false;
    // Sends this client was to answer end with 0; replies meant for it are forgotten.
    std::vector<uint64_t> ended;
    for (auto& [route, r] : routes_)
        if (r.receiver == id || r.sender == id) ended.push_back(route);
    for (uint64_t route : ended) finish_route(route, false, 0);
    // The other end of each of its links learns it is gone, after its windows.
    for (auto it = links_.begin(); it != links_.end();) {
        auto [low, high] = it->first;
        if (low != id && high != id) {
            ++it;
            continue;
        }
        Writer gone(Op::LinkGone);
        gone.u64(it->second);
        send_to(low == id ? high : low, gone);
        it = links_.erase(it);
    }
    for (int fd : c.fds) ::close(fd);
    for (auto& [at, fd] : c.out_fds) ::close(fd);
    ::close(c.fd);
    set_held(c, 0);
    pid_t pid = c.pid;
    clients_.erase(id);
    auto p = processes_.find(pid);
    if (p != processes_.end()) {
        if (--p->second.connections == 0) {
            release_atoms(pid, p->second);
            processes_.erase(p);
        }
    }
    poll_stale_ = true;
    if (trim) ::malloc_trim(0);
}

std::filesystem::path socket_path() {
    return runtime::runtime_dir() / "screen.sock";
}

int claim_socket(bool* already_running) {
    if (already_running) *already_running = false;
    auto path = socket_path();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof addr.sun_path) {
        log_line("Screen", "ERROR: socket path too long: %s", path.c_str());
        return -1;
    }
    std::strcpy(addr.sun_path, path.c_str());
    // The lock keeps two processes starting at once from both making a server.
    auto lock_path = runtime::runtime_dir() / "screen.lock";
    int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        if (lock >= 0) ::close(lock);
        return -1;
    }
    int fd = -1;
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        if (already_running) *already_running = true;
    } else {
        ::unlink(path.c_str());  // a stale socket of a server that died
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
                        ::listen(fd, 64) != 0)) {
            log_line("Screen", "ERROR: cannot listen on %s: %s", path.c_str(), strerror(errno));
            ::close(fd);
            fd = -1;
        }
    }
    if (probe >= 0) ::close(probe);
    ::flock(lock, LOCK_UN);
    ::close(lock);
    return fd;
}

void run(int listen_fd, Options options) {
    Server server(listen_fd, std::move(options));
    server.run();
}

}  // namespace ce::ui::server
