// The window server's core: one thread polling every client socket. It never waits on a
// client: requests are answered at once, sends are routed and their replies routed back,
// and a client that goes away is cleaned up (its windows vanish, sends waiting on it end).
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
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>

#include "ce/debug.h"
#include "ce/message.h"
#include "ce/msgbox.h"
#include "ce/runtime.h"
#include "ce/text.h"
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
constexpr int kMaxSurfaceSide = 4096;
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

std::u16string kept_text(std::u16string s) {
    if (s.size() > limits::kBoxText) s.resize(limits::kBoxText);
    return s;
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

// Keeps a box on record, making room with the process's oldest answered box when it has its
// fill; with every one of them open, the new one is refused.
void Server::keep_box(int id, Box b) {
    Process& p = process_of(id);
    if (p.boxes >= limits::kBoxesPerProcess) {
        pid_t pid = clients_[id].pid;
        auto old = std::find_if(boxes_.begin(), boxes_.end(), [&](const Box& o) {
            return !o.open && clients_.count(o.client) && clients_[o.client].pid == pid;
        });
        if (old == boxes_.end()) {
            at_limit(id, p.boxes, limits::kBoxesPerProcess, "message boxes");
            return;
        }
        boxes_.erase(old);
        --p.boxes;
    }
    boxes_.push_back(std::move(b));
    ++p.boxes;
}

// A name no process holds keeps its number until the number is handed to another name, so a
// program that registers it again (or later) still reads what was posted with it.
void Server::release_atoms(pid_t pid, Process& p) {
    for (const auto& key : p.atoms) {
        auto it = atoms_.find(key);
        if (it == atoms_.end() || !it->second.holders.erase(pid)) continue;
        if (it->second.holders.empty()) free_atoms_.emplace_back(it->second.number, key);
    }
    p.atoms.clear();
}

// A number for a new name: a fresh one while any is left, else the one given up longest ago.
uint32_t Server::take_atom_number() {
    if (next_atom_ <= 0xFFFF) return next_atom_++;
    while (!free_atoms_.empty()) {
        auto [number, key] = free_atoms_.front();
        free_atoms_.pop_front();
        auto it = atoms_.find(key);
        // Registered again since it was given up: still in use.
        if (it == atoms_.end() || it->second.number != number || !it->second.holders.empty())
            continue;
        atoms_.erase(it);
        return number;
    }
    return 0;
}

void Server::remove_windows(const std::vector<uint64_t>& roots) {
    std::unordered_set<uint64_t> gone;
    std::vector<uint64_t> walk;
    for (uint64_t h : roots)
        if (find(h) && gone.insert(h).second) walk.push_back(h);
    for (size_t i = 0; i < walk.size(); ++i)
        for (uint64_t k : find(walk[i])->kids)
            if (gone.insert(k).second) walk.push_back(k);
    if (walk.empty()) return;
    for (uint64_t h : roots) {
        Win* w = find(h);
        if (!w || !w->parent || gone.count(w->parent)) continue;
        if (Win* parent = find(w->parent)) parent->kids.erase(h);
    }
    for (uint64_t h : walk) {
        Win& w = wins_.at(h);
        if (w.visible()) changed_window(w);
        if (Win* owner = find(w.owner)) owner->owns.erase(h);
        auto c = clients_.find(w.client);
        if (c != clients_.end()) --processes_[c->second.pid].windows;
    }
    if (gone.count(capture_)) capture_ = 0;
    std::erase_if(zorder_, [&](uint64_t h) { return gone.count(h) != 0; });
    for (uint64_t h : walk) wins_.erase(h);
    for (auto& b : boxes_)
        if (gone.count(b.hwnd)) b.open = false;
    for (auto& o : opens_)
        if (gone.count(o.hwnd)) o.open = false;
    if (gone.count(foreground_)) {
        foreground_ = 0;
        for (uint64_t h : zorder_)
            if (find(h)->visible()) {
                set_foreground(h);
                break;
            }
    }
}

void Server::finish_route(uint64_t route, bool delivered, int64_t result) {
    auto it = routes_.find(route);
    if (it == routes_.end()) return;
    Route r = it->second;
    routes_.erase(it);
    Writer w(Op::SendResult);
    w.u64(r.seq).u8(delivered ? 1 : 0).i64(result);
    send_to(r.sender, w);
}

wire::WindowInfo Server::info(const Win& w) {
    wire::WindowInfo i;
    i.hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(w.hwnd));
    i.parent = reinterpret_cast<HWND>(static_cast<uintptr_t>(w.parent));
    auto c = clients_.find(w.client);
    i.pid = c == clients_.end() ? 0 : static_cast<uint32_t>(c->second.pid);
    i.tid = w.tid;
    i.style = w.style;
    i.exstyle = w.exstyle;
    i.rect = w.rect;
    i.cls = w.cls;
    i.title = w.title;
    return i;
}

// Places a top-level window in the z-order: the topmost band stays in front of the rest.
void Server::restack(uint64_t hwnd, uint64_t after) {
    Win* w = find(hwnd);
    if (!w || !w->top()) return;
    auto hwnd_of = [](HWND h) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h)); };
    if (after == hwnd_of(HWND_TOPMOST)) w->exstyle |= WS_EX_TOPMOST;
    if (after == hwnd_of(HWND_NOTOPMOST)) w->exstyle &= ~static_cast<uint32_t>(WS_EX_TOPMOST);
    zorder_.erase(std::remove(zorder_.begin(), zorder_.end(), hwnd), zorder_.end());
    auto band_end = std::find_if(zorder_.begin(), zorder_.end(),
                                 [&](uint64_t h) { return !in_top_band(*find(h)); });
    auto band_begin = zorder_.begin();
    if (!in_top_band(*w)) band_begin = band_end, band_end = zorder_.end();
    auto pos = band_begin;  // HWND_TOP, HWND_TOPMOST, HWND_NOTOPMOST: front of the band
    if (after == hwnd_of(HWND_BOTTOM)) {
        pos = band_end;
    } else if (after > hwnd_of(HWND_BOTTOM) && after != hwnd_of(HWND_TOPMOST) &&
               after != hwnd_of(HWND_NOTOPMOST)) {
        auto it = std::find(band_begin, band_end, after);
        pos = it == band_end ? band_begin : it + 1;
    }
    zorder_.insert(pos, hwnd);
    if (w->visible()) changed_window(*w);
    keep_owned_in_front(hwnd);
}

bool Server::in_top_band(const Win& w) {
    // An owned window shares its owner's band, so it can stay in front of it.
    const Win* o = &w;
    for (; o; o = find(o->owner))
        if (o->topmost()) return true;
    return false;
}

bool Server::owned_by_window(const Win& w, uint64_t owner) {
    for (const Win* o = find(w.owner); o; o = find(o->owner))
        if (o->hwnd == owner) return true;
    return false;
}

void Server::keep_owned_in_front(uint64_t hwnd) {
    Win* w = find(hwnd);
    auto at = [&](uint64_t h) { return std::find(zorder_.begin(), zorder_.end(), h); };
    // Never behind its owner: placed behind it, it comes right in front of it.
    if (Win* o = find(w->owner); o && at(o->hwnd) < at(hwnd)) {
        zorder_.erase(at(hwnd));
        zorder_.insert(at(o->hwnd), hwnd);
    }
    if (w->owns.empty()) return;
    // What it owns (and what that owns) comes right in front of it, in its own order.
    // (One topmost of its own over an owner in the plain band is in front of it already.)
    const bool band = in_top_band(*w);
    auto follows = [&](uint64_t h) {
        const Win& x = *find(h);
        return owned_by_window(x, hwnd) && in_top_band(x) == band;
    };
    std::vector<uint64_t> owned;
    for (uint64_t h : zorder_)
        if (follows(h)) owned.push_back(h);
    if (owned.empty()) return;
    std::erase_if(zorder_, follows);
    zorder_.insert(at(hwnd), owned.begin(), owned.end());
    for (uint64_t h : owned)
        if (find(h)->visible()) changed_window(*find(h));
}

uint64_t Server::top_at(LONG x, LONG y) {
    for (uint64_t h : zorder_) {
        Win* w = find(h);
        if (w->visible() && rect_contains(w->rect, x, y)) return h;
    }
    return 0;
}

void Server::set_foreground(uint64_t hwnd) {
    if (foreground_ == hwnd) return;
    uint64_t old = foreground_;
    foreground_ = hwnd;
    auto notify = [&](uint64_t h, uint32_t state) {
        Win* w = find(h);
        if (!w) return;
        Writer m(Op::Activate);
        m.u64(h).u32(state);
        send_to(w->client, m);
    };
    notify(old, WA_INACTIVE);
    notify(hwnd, WA_ACTIVE);
}

void Server::handle(int id, std::span<const uint8_t> body) {
    Reader r(body);
    auto op = static_cast<Op>(r.u16());
    switch (op) {
        case Op::Beep:
        case Op::ListBeeps:
        case Op::OpenAsk:
        case Op::OpenClose:
        case Op::ListOpens:
            return on_records(id, op, r);
        case Op::RegisterMsg:
            return on_register(id, r);
        case Op::CreateWnd:
            return on_create(id, r);
        case Op::DestroyWnd: {
            uint64_t h = r.u64();
            if (r.ok() && owned_by(h, id)) remove_window(h);
            return;
        }
        case Op::WindowState:
            return on_state(id, r);
        case Op::ZOrder: {
            uint64_t h = r.u64(), after = r.u64();
            if (r.ok() && owned_by(h, id)) restack(h, after);
            return;
        }
        case Op::SetForeground: {
            uint64_t seq = r.u64(), h = r.u64();
            Win* w = r.ok() ? find(h) : nullptr;
            while (w && !w->top()) w = find(w->parent);
            if (w) {
                set_foreground(w->hwnd);
                restack(w->hwnd, 0);
            }
            return reply(id, seq, [&](Writer& o) { o.u8(w ? 1 : 0); });
        }
        case Op::GetForeground: {
            uint64_t seq = r.u64();
            return reply(id, seq, [&](Writer& o) { o.u64(foreground_); });
        }
        case Op::SetCapture: {
            uint64_t h = r.u64();
            if (!r.ok()) return;
            if (h == 0) {
                if (owned_by(capture_, id)) capture_ = 0;
                return;
            }
            if (!owned_by(h, id)) return;
            if (capture_ && capture_ != h) {
                Win* old = find(capture_);
                if (old && old->client != id) {
                    Writer m(Op::CaptureLost);
                    m.u64(capture_);
                    send_to(old->client, m);
                }
            }
            capture_ = h;
            return;
        }
        case Op::FindWnd:
            return on_find(id, r);
        case Op::ListWindows: {
            uint64_t seq = r.u64();
            return reply(id, seq, [&](Writer& o) {
                // Top-level windows front to back, then the children.
                std::vector<const Win*> list;
                for (uint64_t h : zorder_) list.push_back(find(h));
                for (auto& [h, w] : wins_)
                    if (!w.top()) list.push_back(&w);
                o.u32(static_cast<uint32_t>(list.size()));
                for (const Win* w : list) put(o, info(*w));
            });
        }
        case Op::QueryWindow: {
            uint64_t seq = r.u64(), h = r.u64();
            Win* w = r.ok() ? find(h) : nullptr;
            return reply(id, seq, [&](Writer& o) {
                o.u8(w ? 1 : 0);
                if (w) put(o, info(*w));
            });
        }
        case Op::WindowAt: {
            uint64_t seq = r.u64();
            int32_t x = r.i32(), y = r.i32();
            return reply(id, seq, [&](Writer& o) { o.u64(r.ok() ? top_at(x, y) : 0); });
        }
        case Op::Post:
            return on_post(id, r);
        case Op::Send:
            return on_send(id, r);
        case Op::SendReply:
            return on_send_reply(id, r);
        case Op::LinkFor:
            return on_link_for(id, r);
        case Op::Surface:
            return on_surface(id, r);
        case Op::Damage:
            return on_damage(id, r);
        case Op::InjectTouch:
            return on_touch(id, r);
        case Op::InjectStroke:
            return on_stroke(id, r);
        case Op::InjectKey:
            return on_key(id, r);
        case Op::InjectText:
            return on_text(id, r);
        case Op::BoxOpen: {
            Box b;
            b.hwnd = r.u64();
            b.type = r.u32();
            b.text = kept_text(r.text());
            b.caption = kept_text(r.text());
            b.client = id;
            if (r.ok() && owned_by(b.hwnd, id)) keep_box(id, std::move(b));
            return;
        }
        case Op::BoxClose: {
            uint64_t h = r.u64();
            for (auto& b : boxes_)
                if (b.hwnd == h && b.client == id) b.open = false;
            return;
        }
        case Op::BoxAnswer:
            return on_box_answer(id, r);
        case Op::ListBoxes: {
            uint64_t seq = r.u64();
            return reply(id, seq, [&](Writer& o) {
                o.u32(static_cast<uint32_t>(boxes_.size()));
                for (auto& b : boxes_)
                    o.u64(b.hwnd).u32(b.type).u8(b.open ? 1 : 0).text(b.text).text(b.caption);
            });
        }
        case Op::VideoFrame:
        case Op::VideoPlace:
        case Op::VideoOverlay:
        case Op::VideoOff:
            return on_video(id, op, r);
        case Op::Shot:
            return on_shot(id, r);
        case Op::ShotWindow:
            return on_shot_window(id, r);
        default:
            log_line("Screen", "Warning: unknown operation %u from process %d; dropped",
                     static_cast<unsigned>(op), clients_[id].pid);
            return;
    }
}

void Server::on_register(int id, Reader& r) {
    uint64_t seq = r.u64();
    std::u16string name = r.text();
    uint32_t number = 0;
    if (r.ok() && !name.empty() && name.size() <= 255) {
        auto key = fold_case(name);
        pid_t pid = clients_[id].pid;
        Process& p = process_of(id);
        auto it = atoms_.find(key);
        if (it != atoms_.end() && it->second.holders.count(pid)) {
            number = it->second.number;
        } else if (!at_limit(id, p.atoms.size(), limits::kAtomsPerProcess, "registered names")) {
            if (it == atoms_.end()) {
                if (uint32_t fresh = take_atom_number())
                    it = atoms_.emplace(key, Atom{fresh, {}}).first;
            }
            if (it != atoms_.end()) {
                it->second.holders.insert(pid);
                p.atoms.push_back(key);
                number = it->second.number;
            }
        }
    }
    reply(id, seq, [&](Writer& o) { o.u32(number); });
}

void Server::on_create(int id, Reader& r) {
    uint64_t seq = r.u64();
    Win w;
    w.parent = r.u64();
    w.style = r.u32();
    w.exstyle = r.u32();
    w.rect = r.rect();
    w.tid = r.u32();
    w.cls = r.text();
    w.title = r.text();
    w.owner = r.remaining() >= 8 ? r.u64() : 0;  // (a client may leave the owner out)
    // The owner is a top-level window: a child given as the owner stands for its own.
    for (Win* o = find(w.owner); o && !o->top(); o = find(o->parent)) w.owner = o->parent;
    if (!w.top() || !find(w.owner)) w.owner = 0;
    w.client = id;
    uint64_t h = 0;
    if (r.ok() && (w.parent == 0 || owned_by(w.parent, id)) &&
        !at_limit(id, process_of(id).windows, limits::kWindowsPerProcess, "windows")) {
        h = next_handle_;
        next_handle_ += 2;
        w.hwnd = h;
        bool top = w.top();
        if (!top) find(w.parent)->kids.insert(h);
        if (w.owner) find(w.owner)->owns.insert(h);
        wins_.emplace(h, std::move(w));
        ++process_of(id).windows;
        if (top) restack(h, 0);
    }
    reply(id, seq, [&](Writer& o) { o.u64(h); });
}

void Server::on_state(int id, Reader& r) {
    uint64_t h = r.u64();
    uint32_t style = r.u32(), exstyle = r.u32();
    RECT rect = r.rect();
    std::u16string title = r.text();
    Win* w = r.ok() && owned_by(h, id) ? find(h) : nullptr;
    if (!w) return;
    bool was_visible = w->visible();
    bool topmost_changed = (w->exstyle ^ exstyle) & WS_EX_TOPMOST;
    if (was_visible) changed_window(*w);
    w->style = style;
    w->exstyle = exstyle;
    w->rect = rect;
    w->title = std::move(title);
    if (topmost_changed) restack(h, w->topmost() ? 0 : reinterpret_cast<uintptr_t>(HWND_NOTOPMOST));
    if (w->top() && was_visible && !w->visible() && foreground_ == h) {
        foreground_ = 0;
        for (uint64_t o : zorder_)
            if (find(o)->visible()) {
                set_foreground(o);
                break;
            }
    }
    if (w->visible()) changed_window(*w);
}

void Server::on_find(int id, Reader& r) {
    uint64_t seq = r.u64();
    bool has_class = r.u8();
    std::u16string cls = r.text();
    bool has_title = r.u8();
    std::u16string title = r.text();
    uint64_t found = 0;
    if (r.ok()) {
        auto named = [](bool has, const std::u16string& s) {
            return has ? std::optional<std::u16string_view>(s) : std::nullopt;
        };
        if (Win* w = find_top_level(named(has_title, title), named(has_class, cls)))
            found = w->hwnd;
    }
    reply(id, seq, [&](Writer& o) { o.u64(found); });
}

Win* Server::find_top_level(std::optional<std::u16string_view> title,
                            std::optional<std::u16string_view> cls) {
    for (uint64_t h : zorder_) {
        Win* w = find(h);
        if (cls && !equal_no_case(w->cls, *cls)) continue;
        if (title && !equal_no_case(w->title, *title)) continue;
        return w;
    }
    return nullptr;
}

void Server::on_post(int id, Reader& r) {
    uint64_t seq = r.u64(), h = r.u64();
    uint32_t msg = r.u32();
    uint64_t wp = r.u64();
    int64_t lp = r.i64();
    bool ok = false;
    auto deliver = [&](const Win& w) {
        Writer m(Op::DeliverPost);
        m.u64(w.hwnd).u32(msg).u64(wp).i64(lp);
        send_to(w.client, m);
    };
    if (r.ok() && h == reinterpret_cast<uintptr_t>(HWND_BROADCAST)) {
        for (uint64_t t : std::vector<uint64_t>(zorder_)) deliver(*find(t));
        ok = true;
    } else if (Win* w = r.ok() ? find(h) : nullptr) {
        deliver(*w);
        ok = true;
    }
    reply(id, seq, [&](Writer& o) { o.u8(ok ? 1 : 0); });
}

void Server::on_send(int id, Reader& r) {
    uint64_t seq = r.u64(), h = r.u64();
    uint32_t msg = r.u32();
    uint64_t wp = r.u64();
    int64_t lp = r.i64();
    uint8_t has_payload = r.u8();
    uint64_t data = r.u64();
    std::vector<uint8_t> payload = r.bytes();
    Win* w = r.ok() ? find(h) : nullptr;
    if (!w) {
        Writer m(Op::SendResult);
        m.u64(seq).u8(0).i64(0);
        return send_to(id, m);
    }
    uint64_t route = next_route_++;
    routes_[route] = Route{id, seq, w->client};
    Writer m(Op::DeliverSend);
    m.u64(route).u64(h).u32(msg).u64(wp).i64(lp).u8(has_payload).u64(data).bytes(payload);
    send_to(w->client, m);
}

void Server::on_send_reply(int id, Reader& r) {
    uint64_t route = r.u64();
    bool delivered = r.u8();
    int64_t result = r.i64();
    auto it = routes_.find(route);
    if (!r.ok() || it == routes_.end() || it->second.receiver != id) return;
    finish_route(route, delivered, result);
}

void Server::on_link_for(int id, Reader& r) {
    uint64_t seq = r.u64(), h = r.u64();
    Win* w = r.ok() ? find(h) : nullptr;
    uint64_t link = 0;
    int ends[2] = {-1, -1};
    if (w && w->client != id) {
        std::pair<int, int> pair = std::minmax(id, w->client);
        auto it = links_.find(pair);
        if (it != links_.end()) {
            link = it->second;
        } else if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
            link = next_link_++;
            links_[pair] = link;
            Writer o(Op::LinkOpen);
            o.u64(0).u64(link).u8(1);
            send_to(w->client, o, ends[1]);
        }
    }
    Writer m(Op::LinkOpen);
    m.u64(seq).u64(link).u8(ends[0] >= 0 ? 1 : 0);
    send_to(id, m, ends[0]);
}

void Server::on_surface(int id, Reader& r) {
    uint64_t h = r.u64();
    int32_t width = r.i32(), height = r.i32();
    Client& c = clients_[id];
    if (c.fds.empty()) {
        log_line("Screen", "ERROR: surface of %#llx came without its memory; dropped",
                 static_cast<unsigned long long>(h));
        return;
    }
    int fd = c.fds.front();
    c.fds.erase(c.fds.begin());
    Win* w = r.ok() && owned_by(h, id) ? find(h) : nullptr;
    struct stat st {};
    bool sane = w && w->top() && width > 0 && height > 0 && width <= kMaxSurfaceSide &&
                height <= kMaxSurfaceSide && ::fstat(fd, &st) == 0 &&
                static_cast<uint64_t>(st.st_size) >= uint64_t(width) * uint64_t(height) * 4;
    if (sane) {
        auto s = std::make_unique<MappedSurface>();
        s->bytes = size_t(width) * size_t(height) * 4;
        void* p = ::mmap(nullptr, s->bytes, PROT_READ, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED) {
            s->pixels = static_cast<const uint32_t*>(p);
            s->width = width;
            s->height = height;
            w->surface = std::move(s);
            if (w->visible()) changed_window(*w);
        }
    } else if (w) {
        log_line("Screen", "ERROR: surface %dx%d of %#llx refused", width, height,
                 static_cast<unsigned long long>(h));
    }
    ::close(fd);
}

void Server::on_box_answer(int id, Reader& r) {
    uint64_t seq = r.u64();
    int32_t button = r.i32();
    bool ok = false;
    // The newest open box is the one on top; it takes only an answer it offers.
    for (auto it = boxes_.rbegin(); r.ok() && it != boxes_.rend(); ++it) {
        if (!it->open) continue;
        uint32_t kind = it->type & MB_TYPEMASK;
        bool offered = kind == MB_OKCANCEL ? (button == IDOK || button == IDCANCEL)
                       : kind == MB_YESNO  ? (button == IDYES || button == IDNO)
                                           : button == IDOK;
        if (!offered) break;
        it->open = false;
        Writer m(Op::BoxAnswered);
        m.u64(it->hwnd).i32(button);
        send_to(it->client, m);
        ok = true;
        break;
    }
    reply(id, seq, [&](Writer& o) { o.u8(ok ? 1 : 0); });
}

void Server::on_records(int id, Op op, Reader& r) {
    uint32_t pid = static_cast<uint32_t>(clients_[id].pid);
    auto keep_bounded = [](auto& list) {
        if (list.size() > kMaxRecords) list.erase(list.begin(), list.end() - kMaxRecords);
    };
    switch (op) {
        case Op::Beep: {
            uint32_t type = r.u32();
            if (!r.ok()) return;
            beeps_.push_back(BeepRecord{pid, type});
            return keep_bounded(beeps_);
        }
        case Op::ListBeeps: {
            uint64_t seq = r.u64();
            if (!r.ok()) return;
            return reply(id, seq, [&](Writer& o) {
                o.u32(static_cast<uint32_t>(beeps_.size()));
                for (auto& b : beeps_) o.u32(b.pid).u32(b.type);
            });
        }
        case Op::OpenAsk: {
            OpenRecord rec;
            rec.hwnd = r.u64();
            rec.title = r.text();
            rec.filter = r.text();
            rec.folder = r.text();
            rec.def_ext = r.text();
            rec.client = id;
            rec.pid = pid;
            if (!r.ok() || !owned_by(rec.hwnd, id)) return;
            opens_.push_back(std::move(rec));
            return keep_bounded(opens_);
        }
        case Op::OpenClose: {
            uint64_t h = r.u64();
            bool chosen = r.u8();
            std::u16string path = r.text();
            if (!r.ok()) return;
            for (auto& o : opens_)
                if (o.hwnd == h && o.client == id && o.open) {
                    o.open = false;
                    o.chosen = chosen;
                    o.path = std::move(path);
                    break;
                }
            return;
        }
        case Op::ListOpens: {
            uint64_t seq = r.u64();
            if (!r.ok()) return;
            return reply(id, seq, [&](Writer& o) {
                o.u32(static_cast<uint32_t>(opens_.size()));
                for (auto& x : opens_)
                    o.u64(x.hwnd).u32(x.pid).u8(x.open).u8(x.chosen).text(x.title).text(x.filter)
                        .text(x.folder).text(x.def_ext).text(x.path);
            });
        }
        default:
            return;
    }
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
