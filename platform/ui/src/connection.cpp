#include "connection.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "ce/clock.h"
#include "ce/debug.h"
#include "ce/error.h"
#include "ce/hub.h"
#include "ce/ui_server.h"
#include "fdio.h"
#include "state.h"

namespace ce::ui {
namespace {

std::atomic<Connection*> g_made{nullptr};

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

// A sent message as the server delivers it and as a link carries it: the route (or the
// sender's sequence) first, then the message.
SentItem read_sent(wire::Reader& r) {
    SentItem item;
    item.route = r.u64();
    item.hwnd = r.hwnd();
    item.msg = r.u32();
    item.wparam = static_cast<WPARAM>(r.u64());
    item.lparam = static_cast<LPARAM>(r.i64());
    item.has_payload = r.u8();
    item.data = r.u64();
    item.payload = r.bytes();
    return item;
}

// Writes `frame` from `done` on, handing `fd` over with its first byte; false when the
// socket is gone. A blocking socket waits for room; a non-blocking one stops at EAGAIN.
bool write_frame(int sock, const std::vector<uint8_t>& frame, size_t& done, int fd, int flags) {
    while (done < frame.size()) {
        ssize_t n = send_with_fd(sock, frame.data() + done, frame.size() - done,
                                 done == 0 ? fd : -1, flags);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

Connection::Link::~Link() {
    if (fd >= 0) ::close(fd);
    for (int f : fds) ::close(f);
}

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
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u64 = 0;  // the server; links by their (never zero) ids
    if (epoll_ < 0 || ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd_, &e) != 0) {
        log_line("Screen", "ERROR: cannot watch the connection to the window server");
        ::close(fd_);
        fd_ = -1;
        return;
    }
    g_made.store(this);
    std::thread([this] { read_loop(); }).detach();
}

Connection* Connection::made() {
    return g_made.load();
}

void Connection::watch(const Link& link, bool on) {
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u64 = link.id;
    ::epoll_ctl(epoll_, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, link.fd, &e);
}

bool Connection::wait_reading_links(hub::Interest& interest, uint32_t mark, uint64_t deadline) {
    // A wait nested in another (whose keys may be another process's) sleeps as it did; the
    // reader thread reads the links then.
    if (!interest.can_poll()) return interest.sleep(mark, deadline);
    pid_t me = current_tid();
    std::vector<std::shared_ptr<Link>> mine;
    {
        std::lock_guard guard(links_mu_);
        for (auto& [id, l] : links_) {
            if (!l->parent || l->home.load() != me || l->claimed || l->gone) continue;
            l->claimed = true;
            watch(*l, false);
            mine.push_back(l);
        }
    }
    if (mine.empty()) return interest.sleep(mark, deadline);
    std::vector<pollfd> fds;
    for (auto& l : mine) fds.push_back({l->fd, POLLIN, 0});
    bool woken = interest.poll(mark, deadline, fds.data(), fds.size());
    // What the server delivered before a send (a post, say) is handled first: while the
    // reader thread has any of the server's frames in hand or unread, the links are left to
    // it, and it reads them after.
    pollfd server{fd_, POLLIN, 0};
    bool server_first = reading_server_.load() || ::poll(&server, 1, 0) > 0;
    for (size_t i = 0; i < mine.size() && !server_first; ++i) {
        if (!fds[i].revents) continue;
        bool ok = true;
        {
            std::lock_guard guard(mine[i]->read_mu);
            ok = read_link(*mine[i]);
        }
        if (!ok) forget_link(mine[i]->id);
    }
    // What came since is the reader thread's again: it finds it ready as it watches again.
    std::lock_guard guard(links_mu_);
    for (auto& l : mine) {
        l->claimed = false;
        if (!l->gone) watch(*l, true);
    }
    return woken;
}

bool Connection::write(wire::Writer& w, int fd) {
    return write_counted(w, fd, nullptr);
}

bool Connection::write_counted(wire::Writer& w, int fd, uint64_t* number) {
    if (!ok()) return false;
    auto& frame = w.frame();
    std::lock_guard guard(write_mu_);
    size_t done = 0;
    if (!write_frame(fd_, frame, done, fd, 0) || done < frame.size()) {
        broken_.store(true);
        return false;
    }
    uint64_t n = written_.fetch_add(1) + 1;
    if (number) *number = n;
    return true;
}

std::optional<std::vector<uint8_t>> Connection::request(wire::Writer& w, uint64_t seq) {
    // The server handles a connection's frames in order: once this is answered, so is
    // every frame written before it.
    uint64_t mine = 0;
    if (!write_counted(w, -1, &mine)) return std::nullopt;
    std::unique_lock lock(reply_mu_);
    // The server answers requests at once; the limit only guards against a hung server.
    bool got = reply_cv_.wait_for(lock, std::chrono::seconds(10),
                                  [&] { return replies_.count(seq) || broken_.load(); });
    if (!got || !replies_.count(seq)) return std::nullopt;
    auto body = std::move(replies_[seq]);
    replies_.erase(seq);
    uint64_t was = handled_.load();
    while (was < mine && !handled_.compare_exchange_weak(was, mine)) {
    }
    return body;
}

void Connection::sync() {
    // The reader thread never waits for a reply it would have to read itself.
    if (handled_.load() >= written_.load() || current_tid() == reader_tid_) return;
    uint64_t seq = next_seq();
    wire::Writer w(wire::Op::GetForeground);
    w.u64(seq);
    request(w, seq);
}

uint64_t Connection::link_for(HWND h) {
    uint64_t key = reinterpret_cast<uintptr_t>(h);
    {
        std::lock_guard guard(links_mu_);
        auto it = link_of_.find(key);
        if (it != link_of_.end()) return it->second;
    }
    uint64_t seq = next_seq();
    wire::Writer w(wire::Op::LinkFor);
    w.u64(seq).hwnd(h);
    auto reply = request(w, seq);
    if (!reply) return 0;
    wire::Reader r(*reply);
    uint64_t link = r.u64();
    if (!r.ok() || !link) return 0;
    std::lock_guard guard(links_mu_);
    if (!links_.count(link)) return 0;  // lost meanwhile
    link_of_[key] = link;
    return link;
}

void Connection::forget_link_of(HWND h) {
    std::lock_guard guard(links_mu_);
    link_of_.erase(reinterpret_cast<uintptr_t>(h));
}

std::shared_ptr<Connection::Link> Connection::find_link(uint64_t link) {
    std::lock_guard guard(links_mu_);
    auto it = links_.find(link);
    return it == links_.end() ? nullptr : it->second;
}

Connection::LinkWrite Connection::write_link(uint64_t id, wire::Writer& w, uint64_t deadline) {
    auto link = find_link(id);
    if (!link) return LinkWrite::Broken;
    std::lock_guard guard(link->write_mu);
    return write_on(link->fd, w, deadline, -1);
}

void Connection::write_reply(uint64_t id, uint64_t along, wire::Writer& w) {
    if (auto link = find_link(id)) {
        std::lock_guard guard(link->write_mu);
        auto how = write_on(link->fd, w, clock::kForever, -1, 100);
        if (how == LinkWrite::Written) return;
        if (how == LinkWrite::TimedOut) {
            // Its sends already here are still read and handled; it sees the link end.
            log_line("Screen", "ERROR: a program leaves its replies unread; its link closed");
            ::shutdown(link->fd, SHUT_WR);
        }
    }
    // An own link that ended: the reply goes along the process link, which the other
    // side's reader thread always reads.
    if (along) write_link(along, w, clock::kForever);
}

Connection::LinkWrite Connection::write_on(int sock, wire::Writer& w, uint64_t deadline,
                                           int pass_fd, int patience_ms) {
    auto& frame = w.frame();
    size_t done = 0;
    for (int waited = 0;; waited += 10) {
        if (!write_frame(sock, frame, done, pass_fd, MSG_DONTWAIT)) {
            // The other side sees the end (and closes, so the reader here sees it too); what
            // it wrote before is still read.
            ::shutdown(sock, SHUT_WR);
            return LinkWrite::Broken;
        }
        if (done == frame.size()) return LinkWrite::Written;
        // A peer that reads nothing: the send may time out, but never leaves half a frame.
        bool out_of_patience = patience_ms >= 0 && waited >= patience_ms;
        if (done == 0 && (clock::now_ms() >= deadline || out_of_patience))
            return LinkWrite::TimedOut;
        pollfd p{sock, POLLOUT, 0};
        ::poll(&p, 1, done == 0 ? 10 : -1);
    }
}

namespace {

// The calling thread's own links, by the process link they lead along.
struct OwnLink {
    int fd = -1;
    wire::FrameBuffer in;
    ~OwnLink() {
        if (fd >= 0) ::close(fd);
    }
};
thread_local std::map<uint64_t, std::unique_ptr<OwnLink>> t_own;

}  // namespace

int Connection::own_link(uint64_t link) {
    auto it = t_own.find(link);
    if (it != t_own.end()) return it->second->fd;
    // Links along processes that are gone are only forgotten here, by their thread.
    for (auto o = t_own.begin(); o != t_own.end();)
        o = find_link(o->first) ? std::next(o) : t_own.erase(o);
    auto process_link = find_link(link);
    int ends[2];
    if (!process_link || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
    wire::Writer w(wire::Op::LinkOpen);
    w.u64(0).u64(0).u8(1);
    LinkWrite how;
    {
        std::lock_guard guard(process_link->write_mu);
        how = write_on(process_link->fd, w, clock::kForever, ends[1]);
    }
    ::close(ends[1]);
    auto own = std::make_unique<OwnLink>();
    own->fd = ends[0];
    // Used once the other side says it took the link: nothing sent is lost to a refusal.
    bool taken = false;
    for (int turns = 0; how == LinkWrite::Written && !taken && turns < 50; ++turns) {
        pollfd p{own->fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        uint8_t buf[64];
        ssize_t n = ::recv(own->fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        own->in.append(buf, static_cast<size_t>(n));
        bool bad = false;
        auto body = own->in.next(bad);
        if (bad) break;
        if (body) taken = wire::Reader(*body).u16() == static_cast<uint16_t>(wire::Op::LinkOpen);
        if (body && !taken) break;
    }
    if (!taken) return -1;
    t_own[link] = std::move(own);
    return ends[0];
}

Connection::LinkWrite Connection::write_own(int own, wire::Writer& w, uint64_t deadline) {
    auto how = write_on(own, w, deadline, -1);
    if (how == LinkWrite::Broken) {
        // The next send opens another.
        for (auto it = t_own.begin(); it != t_own.end(); ++it)
            if (it->second->fd == own) {
                t_own.erase(it);
                break;
            }
    }
    return how;
}

int Connection::own_fd(uint64_t link) {
    auto it = t_own.find(link);
    return it == t_own.end() ? -1 : it->second->fd;
}

bool Connection::read_own(uint64_t link) {
    auto it = t_own.find(link);
    if (it == t_own.end()) return false;
    OwnLink& l = *it->second;
    uint8_t buf[4096];
    ssize_t n = ::recv(l.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    bool bad = n <= 0;
    if (!bad) l.in.append(buf, static_cast<size_t>(n));
    while (!bad) {
        auto body = l.in.next(bad);
        if (!body) break;
        wire::Reader r(*body);
        auto op = static_cast<wire::Op>(r.u16());
        uint64_t got = r.u64();
        bool delivered = r.u8();
        int64_t result = r.i64();
        if (op != wire::Op::SendResult || !r.ok()) {
            bad = true;
            break;
        }
        // Any send of this thread's may be answered here: one waiting further out while a
        // nested one waits too. A reply nobody waits for any more is dropped.
        hub::Key wake{};
        {
            std::lock_guard guard(state().mu);
            auto& pending = state().pending;
            auto p = pending.find(got);
            if (p == pending.end() || p->second->link != link) continue;
            p->second->result = static_cast<LRESULT>(result);
            p->second->delivered = delivered;
            p->second->done = true;
            wake = reply_key(*p->second);
            pending.erase(p);
        }
        hub::notify(wake);
    }
    if (bad) t_own.erase(it);
    return !bad;
}

bool sleep_for_messages(hub::Interest& interest, uint32_t mark, uint64_t deadline) {
    if (Connection* c = Connection::made()) return c->wait_reading_links(interest, mark, deadline);
    return interest.sleep(mark, deadline);
}

bool wait_own_reply(const std::shared_ptr<SendState>& st, uint64_t seq, UINT flags,
                    uint64_t deadline, LRESULT* result) {
    auto& c = Connection::get();
    bool block = flags & SMTO_BLOCK;
    int waker = -1;
    for (;;) {
        if (!block) run_sent_messages();
        // Looked up each turn: it may have ended. The reply then comes along the process
        // link, and the receiver's end from the server; both wake this thread.
        int own = c.own_fd(st->link);
        {
            std::lock_guard guard(state().mu);
            if (st->done) break;
            ThreadQueue& q = my_queue();
            if (!block && !q.sent.empty()) continue;
            if (q.waker < 0) q.waker = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            waker = q.waker;
            q.polling = true;
        }
        int timeout = waker >= 0 ? -1 : 10;
        if (deadline != clock::kForever) {
            uint64_t now = clock::now_ms();
            timeout =
                now >= deadline ? 0 : static_cast<int>(std::min<uint64_t>(deadline - now, 1000));
        }
        pollfd p[2] = {{own, POLLIN, 0}, {waker, POLLIN, 0}};
        int n = ::poll(p, 2, timeout);
        {
            std::lock_guard guard(state().mu);
            my_queue().polling = false;
        }
        if (n > 0 && p[1].revents) {
            uint64_t count;
            [[maybe_unused]] ssize_t got = ::read(waker, &count, sizeof count);
        }
        if (n > 0 && p[0].revents) c.read_own(st->link);
        if (deadline != clock::kForever && clock::now_ms() >= deadline) {
            std::lock_guard guard(state().mu);
            if (st->done) break;
            // The late reply, if one ever comes, finds nobody waiting and is dropped.
            state().pending.erase(seq);
            SetLastError(ERROR_TIMEOUT);
            return false;
        }
    }
    if (result) *result = st->result;
    if (!st->delivered) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return st->delivered;
}

void Connection::read_loop() {
    reader_tid_ = current_tid();
    std::vector<int> fds;  // descriptors from the server not yet claimed by a frame
    epoll_event events[64];
    std::vector<uint64_t> ready;
    for (;;) {
        int n = ::epoll_wait(epoll_, events, 64, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        // The server's frames first: a post it delivered before a link's send stays first.
        ready.clear();
        bool server = false;
        for (int i = 0; i < n; ++i) {
            if (events[i].data.u64 == 0)
                server = true;
            else
                ready.push_back(events[i].data.u64);
        }
        if (server) {
            reading_server_.store(true);
            bool ok = read_server(fds);
            reading_server_.store(false);
            if (!ok) break;
        }
        for (uint64_t id : ready) {
            auto link = find_link(id);
            if (!link) continue;
            bool ok = true;
            {
                std::lock_guard guard(link->read_mu);
                // A thread that waits reads it now; it was ready before that thread came.
                bool claimed;
                {
                    std::lock_guard links(links_mu_);
                    claimed = link->claimed;
                }
                if (!claimed) ok = read_link(*link);
            }
            if (!ok) forget_link(id);
        }
    }
    for (int fd : fds) ::close(fd);
    if (!server::stop_asked()) log_line("Screen", "ERROR: connection to the window server lost");
    broken_.store(true);
    {
        std::lock_guard guard(reply_mu_);
        reply_cv_.notify_all();
    }
    on_connection_lost();
}

bool Connection::read_server(std::vector<int>& fds) {
    wire::FrameBuffer& in = server_in_;
    uint8_t buf[65536];
    ssize_t n = recv_with_fds(fd_, buf, sizeof buf, fds, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (n <= 0) return false;
    in.append(buf, static_cast<size_t>(n));
    bool bad = false;
    while (auto body = in.next(bad)) dispatch(*body, fds);
    if (bad) return false;
    close_unclaimed(fds, in.partial());
    return true;
}

bool Connection::read_link(Link& link) {
    uint8_t buf[65536];
    ssize_t n = recv_with_fds(link.fd, buf, sizeof buf, link.fds, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (n <= 0) return false;
    link.in.append(buf, static_cast<size_t>(n));
    bool bad = false;
    while (auto body = link.in.next(bad)) {
        dispatch_link(link, *body, bad);
        if (bad) break;
    }
    close_unclaimed(link.fds, link.in.partial());
    if (bad) log_line("Screen", "ERROR: a bad frame on a link to another program; link closed");
    return !bad;
}

void Connection::open_link(uint64_t seq, uint64_t id, int fd) {
    {
        std::lock_guard guard(links_mu_);
        if (id && fd >= 0 && !links_.count(id)) {
            auto l = std::make_shared<Link>();
            l->id = id;
            l->fd = fd;
            watch(*l, true);
            links_[id] = std::move(l);
            fd = -1;
        }
        if (!links_.count(id)) id = 0;
    }
    if (fd >= 0) ::close(fd);
    if (!seq) return;
    wire::Writer w(wire::Op::Reply);
    w.u64(id);
    auto& f = w.frame();
    std::lock_guard guard(reply_mu_);
    replies_[seq] = std::vector<uint8_t>(f.begin() + 6, f.end());
    reply_cv_.notify_all();
}

void Connection::forget_link(uint64_t id) {
    std::lock_guard guard(links_mu_);
    if (auto it = links_.find(id); it != links_.end()) {
        it->second->gone = true;
        if (!it->second->claimed) watch(*it->second, false);
        links_.erase(it);
    }
    for (auto l = link_of_.begin(); l != link_of_.end();)
        l = l->second == id ? link_of_.erase(l) : std::next(l);
}

void Connection::drop_link(uint64_t id) {
    forget_link(id);
    on_link_lost(id);
}

void Connection::dispatch_link(Link& from, std::span<const uint8_t> body, bool& bad) {
    uint64_t link = from.id;
    wire::Reader r(body);
    auto op = static_cast<wire::Op>(r.u16());
    if (op == wire::Op::LinkOpen) {
        // A thread of the other process opens its own link here, for its sends.
        r.u64();
        r.u64();
        bool has_fd = r.u8();
        if (!r.ok() || !has_fd || from.fds.empty() || from.parent) {
            bad = true;
            return;
        }
        auto own = std::make_shared<Link>();
        own->id = (uint64_t(1) << 63) | ++next_own_;
        own->parent = from.id;
        own->fd = from.fds.front();
        from.fds.erase(from.fds.begin());
        std::lock_guard guard(links_mu_);
        size_t opened = 0;
        for (auto& [id, l] : links_) opened += l->parent == from.id;
        // A process that opens links without end is not given every descriptor: the
        // thread over the cap sees its link end untaken, and sends along the process link.
        if (opened >= kMaxOwnLinks) return;
        wire::Writer taken(wire::Op::LinkOpen);
        taken.u64(0).u64(0).u8(0);
        if (write_on(own->fd, taken, clock::kForever, -1, 0) != LinkWrite::Written) return;
        watch(*own, true);
        links_[own->id] = std::move(own);
        return;
    }
    if (op == wire::Op::Send) {
        SentItem item = read_sent(r);
        item.link = link;
        item.along = from.parent;
        if (r.ok() && item.route) {
            pid_t to = on_deliver_send(std::move(item));
            if (from.parent && to) from.home.store(to);
            return;
        }
    } else if (op == wire::Op::SendResult) {
        uint64_t seq = r.u64();
        bool delivered = r.u8();
        int64_t result = r.i64();
        if (r.ok()) return on_send_result(seq, delivered, static_cast<LRESULT>(result), link);
    }
    bad = true;
}

void Connection::dispatch(std::span<const uint8_t> body, std::vector<int>& fds) {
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
            if (r.ok()) on_send_result(seq, delivered, static_cast<LRESULT>(result), 0);
            return;
        }
        case wire::Op::LinkGone: {
            uint64_t link = r.u64();
            if (r.ok()) drop_link(link);
            return;
        }
        case wire::Op::LinkOpen: {
            uint64_t seq = r.u64();
            uint64_t link = r.u64();
            bool has_fd = r.u8();
            int fd = -1;
            if (has_fd && !fds.empty()) {
                fd = fds.front();
                fds.erase(fds.begin());
            }
            if (r.ok())
                open_link(seq, link, fd);
            else if (fd >= 0)
                ::close(fd);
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
            SentItem item = read_sent(r);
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
