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

#include <algorithm>
#include <cerrno>
#include <cstdarg>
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

// The room an output buffer keeps once all of it has been written, and how much written
// output it keeps before it makes room for more (a client always a little behind).
constexpr size_t kKeptOutput = size_t(64) << 10;
// A departing client that held this much input makes the server give memory back.
constexpr size_t kTrimAfter = size_t(1) << 20;
// The connections accepted in one turn at most (the listener's backlog).
constexpr int kAcceptsPerTurn = 64;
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
    ::fcntl(listen_fd_, F_SETFL, ::fcntl(listen_fd_, F_GETFL) | O_NONBLOCK);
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
        // The connections closed this turn go before a newcomer is counted against them.
        drop_closed();
        // Every connection waiting (up to a backlog's worth) in one turn: a newcomer behind
        // many waits one turn, not one for each connection ahead of it.
        if (poll_list_[0].revents & POLLIN)
            for (int i = 0; i < kAcceptsPerTurn; ++i)
                if (!accept_client()) break;
        drop_closed();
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

void Server::drop_closed() {
    for (auto it = clients_.begin(); it != clients_.end();) {
        int id = it->first;
        bool dead = it->second.dead;
        ++it;
        if (dead) drop_client(id);
    }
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

bool Server::accept_client() {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE) refuse_newcomer();
        return false;
    }
    ucred cred{};
    socklen_t len = sizeof cred;
    ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len);
    // A process that closed a connection and made another at once: the close counts first.
    auto known = processes_.find(cred.pid);
    if (known != processes_.end() && known->second.connections >= limits::kConnectionsPerProcess)
        reap_closed(cred.pid, false);
    known = processes_.find(cred.pid);
    if (known != processes_.end() && known->second.connections >= limits::kConnectionsPerProcess) {
        Process& p = known->second;
        log_once(p, "connections", "ERROR: process %d (%s) has %zu connections; more refused",
                 cred.pid, p.name.c_str(), p.connections);
        ::close(fd);
        return true;
    }
    if (clients_.size() >= limits::kConnections && !make_room_for_newcomer(cred.pid)) {
        if (!refusing_)
            log_line("Screen", "ERROR: %zu connections already; process %d and newcomers refused",
                     clients_.size(), cred.pid);
        refusing_ = true;
        ::close(fd);
        return true;
    }
    refusing_ = false;
    int id = next_client_++;
    Client& c = clients_[id];
    c.fd = fd;
    c.pid = cred.pid;
    c.since = c.last = now_ms();
    Process& p = processes_[cred.pid];
    if (p.connections++ == 0) p.name = program_name(cred.pid);
    poll_stale_ = true;
    return true;
}

bool Server::make_room_for_newcomer(pid_t newcomer) {
    const int64_t quiet_before = now_ms() - limits::kSilentMs;
    auto close_for = [&](int id, const char* which) {
        Client& c = clients_.at(id);
        log_line("Screen",
                 "ERROR: every connection taken; %s of process %d (%s) closed for process %d",
                 which, c.pid, process_of(id).name.c_str(), newcomer);
        drop_client(id);
        return true;
    };
    // The oldest silent one (in the order they came): not a program starting.
    for (auto& [id, c] : clients_)
        if (!c.spoke && !c.dead && c.since <= quiet_before) return close_for(id, "the silent one");
    // One of the process holding the most, while that leaves it more than the newcomer's.
    auto mine = processes_.find(newcomer);
    const size_t has = mine == processes_.end() ? 0 : mine->second.connections;
    pid_t most = 0;
    size_t most_has = 0;
    for (auto& [pid, p] : processes_)
        if (p.connections > most_has) most = pid, most_has = p.connections;
    if (most_has >= has + 2) {
        int idlest = 0;
        for (auto& [id, c] : clients_)
            if (c.pid == most && !c.dead && (!idlest || c.last < clients_[idlest].last))
                idlest = id;
        if (idlest) return close_for(idlest, "the connection idle longest");
    }
    // The last made of the idle ones that show nothing.
    int newest = 0;
    for (auto& [id, c] : clients_)
        if (!c.dead && c.windows.empty() && c.last <= quiet_before) newest = id;
    if (newest) return close_for(newest, "an idle connection without windows");
    return false;
}

void Server::reap_closed(pid_t pid, bool nested) {
    std::vector<int> closed;
    for (auto& [id, c] : clients_) {
        if (c.pid != pid || c.dead) continue;
        pollfd p{c.fd, POLLRDHUP, 0};
        if (::poll(&p, 1, 0) != 1 || !(p.revents & (POLLRDHUP | POLLHUP | POLLERR))) continue;
        // Inside a request only one with nothing left to read goes (no request is handled
        // within another).
        char b;
        if (nested && ::recv(c.fd, &b, 1, MSG_PEEK | MSG_DONTWAIT) != 0) continue;
        closed.push_back(id);
    }
    for (int id : closed) {
        if (!nested && clients_.count(id)) read_client(id, true);  // what it sent before it closed
        if (clients_.count(id)) {
            close_client(id);
            drop_client(id);
        }
    }
}

Process& Server::process_of(int client) {
    return processes_[clients_.at(client).pid];
}

void Server::log_once(Process& p, const char* what, const char* format, ...) {
    if (!(p.logged & limit_bit(what))) {
        char line[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        log_line("Screen", "%s", line);
    }
    p.logged |= limit_bit(what);
}

bool Server::at_limit(int client, size_t used, size_t limit, const char* what) {
    if (used < limit) return false;
    Process& p = process_of(client);
    log_once(p, what, "ERROR: process %d (%s) has %zu %s; more refused", clients_[client].pid,
             p.name.c_str(), used, what);
    return true;
}

void Server::set_part(Client& c, size_t Client::*part, size_t bytes) {
    if (c.dead) return;
    Process& p = processes_[c.pid];
    const size_t old = c.*part;
    p.charge = p.charge - old + bytes;
    charged_ = charged_ - old + bytes;
    if (part == &Client::held) p.held = p.held - old + bytes;
    c.*part = bytes;
}

void Server::keep(int client, size_t bytes) {
    auto it = clients_.find(client);
    if (it != clients_.end()) set_part(it->second, &Client::kept, it->second.kept + bytes);
}

void Server::unkeep(int client, size_t bytes) {
    auto it = clients_.find(client);
    if (it != clients_.end())
        set_part(it->second, &Client::kept, it->second.kept - std::min(it->second.kept, bytes));
}

bool Server::make_room(int client, size_t more, const char* what) {
    while (charged_ + more > limits::kMemory) {
        pid_t most = 0;
        const Process* holder = nullptr;
        for (auto& [pid, p] : processes_)
            if (!holder || p.charge > holder->charge) holder = &p, most = pid;
        if (!holder || holder->charge == 0) return true;
        Client& asking = clients_.at(client);
        if (what && most == asking.pid) {
            log_once(processes_[most], "memory",
                     "ERROR: the server holds %zu MiB for its clients; process %d (%s) holds the "
                     "most (%zu MiB): %s refused",
                     charged_ >> 20, most, holder->name.c_str(), holder->charge >> 20, what);
            return false;
        }
        // The process holding the most loses its fullest connection; when it is the asking
        // one, the asking connection itself.
        int fullest = most == asking.pid ? client : 0;
        for (auto& [id, c] : clients_)
            if (most != asking.pid && c.pid == most && !c.dead &&
                (!fullest || c.charge() > clients_[fullest].charge()))
                fullest = id;
        if (!fullest) return true;
        log_line("Screen",
                 "ERROR: the server holds %zu MiB for its clients; process %d (%s), holding %zu "
                 "MiB, dropped",
                 charged_ >> 20, most, holder->name.c_str(), holder->charge >> 20);
        close_client(fullest);
        if (fullest == client) return false;
    }
    return true;
}

void Server::close_client(int id) {
    Client& c = clients_.at(id);
    if (c.dead) return;
    Process& p = processes_[c.pid];
    p.charge -= c.charge();
    p.held -= c.held;
    charged_ -= c.charge();
    c.written_off = c.charge();
    c.kept = c.held = c.out_held = 0;
    c.dead = true;
    c.in = wire::FrameBuffer();
    std::vector<uint8_t>().swap(c.out);
    c.out_pos = 0;
    for (auto& [at, fd] : c.out_fds) ::close(fd);
    c.out_fds.clear();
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

void Server::read_client(int id, bool to_end) {
    Client& c = clients_[id];
    if (c.dead) return;  // closed, dropped at the end of the turn
    // One read a turn, so that a client sending without pause keeps nobody else waiting.
    for (bool once = true; once || to_end; once = false) {
        uint8_t buf[65536];
        ssize_t n = recv_with_fds(c.fd, buf, sizeof buf, c.fds, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (n <= 0) {
            close_client(id);
            return;
        }
        c.in.append(buf, static_cast<size_t>(n));
        for (bool first = true;; first = false) {
            bool bad = false;
            auto body = c.in.next(bad);
            if (bad) {
                log_line("Screen", "ERROR: client %d sent a bad frame length; dropped", c.pid);
                close_client(id);
                return;
            }
            if (!body) break;
            c.spoke = true;
            if (first) c.last = now_ms();
            handle(id, *body);
            if (!clients_.count(id) || clients_[id].dead) return;
        }
        close_unclaimed(c.fds, c.in.partial());
        set_part(c, &Client::held, c.in.held());
        if (processes_[c.pid].held > limits::kHeldInputPerProcess) {
            Process& p = processes_[c.pid];
            log_line("Screen", "ERROR: partial frames of process %d (%s) hold %zu MiB; dropped",
                     c.pid, p.name.c_str(), p.held >> 20);
            close_client(id);
            return;
        }
        // Over the budget the process holding the most goes: a client with one large frame
        // under way is not the one that goes for another's hoard.
        if (!make_room(id, 0, nullptr)) return;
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
            close_client(id);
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
        if (c.out.capacity() > kKeptOutput) std::vector<uint8_t>().swap(c.out);
    } else if (c.out_pos >= kKeptOutput && c.out_pos * 2 >= c.out.size()) {
        // What was written goes, so that a client always a little behind does not make the
        // buffer grow for ever.
        c.out.erase(c.out.begin(), c.out.begin() + static_cast<std::ptrdiff_t>(c.out_pos));
        for (auto& at_fd : c.out_fds) at_fd.first -= c.out_pos;
        c.out_pos = 0;
    }
    set_part(c, &Client::out_held, c.out.size());
}

void Server::send_to(int id, Writer& w, int fd) {
    auto it = clients_.find(id);
    if (it == clients_.end() || it->second.dead) {
        if (fd >= 0) ::close(fd);
        return;
    }
    Client& c = it->second;
    auto& f = w.frame();
    if (!make_room(id, f.size(), nullptr)) {
        if (fd >= 0) ::close(fd);
        return;
    }
    if (fd >= 0) c.out_fds.emplace_back(c.out.size(), fd);
    // The frame becomes the buffer when nothing waits before it (a listing is not copied).
    if (c.out.empty())
        c.out.swap(f);
    else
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
    close_client(id);
    // Its top-level windows take their children with them; every window is its client's.
    std::vector<uint64_t> mine;
    const size_t windows = c.windows.size();
    for (uint64_t h : c.windows) {
        const Win* w = find(h);
        if (w && (w->top() || !owned_by(w->parent, id))) mine.push_back(h);
    }
    remove_windows(mine);
    // The allocator keeps what a large client freed for itself; it goes back to the system.
    bool trim = c.written_off >= kTrimAfter || windows >= 256;
    drop_video(id);
    process_of(id).boxes -= std::erase_if(boxes_, [&](const Box& b) { return b.client == id; });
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
    release_names(id);
    for (int fd : c.fds) ::close(fd);
    ::close(c.fd);
    pid_t pid = c.pid;
    clients_.erase(id);
    auto p = processes_.find(pid);
    if (p != processes_.end() && --p->second.connections == 0) processes_.erase(p);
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
