#include "state.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <new>

#include "ce/hub.h"
#include "connection.h"

namespace ce::ui {
namespace {

// Frames about top-level windows collected under the lock, written after it is released.
thread_local std::vector<wire::Writer> t_outbox;
// Something a waiting thread may look at changed under the lock (a window became dirty).
thread_local bool t_wake = false;

// Owns the calling thread's queue; when the thread ends its windows go with it and the
// sends waiting on it end with 0.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    ~QueueHolder() {
        if (!queue) return;
        std::deque<SentItem> unanswered;
        std::vector<HWND> gone;
        {
            std::lock_guard guard(state().mu);
            auto& s = state();
            s.queues.erase(queue->tid);
            unanswered.swap(queue->sent);
            for (auto it = s.windows.begin(); it != s.windows.end();) {
                if (it->second->tid == queue->tid) {
                    if (it->second->top()) gone.push_back(it->second->hwnd);
                    if (s.capture == it->second->hwnd) s.capture = nullptr;
                    it = s.windows.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& item : unanswered) answer(item, 0, false);
        for (HWND h : gone) {
            wire::Writer w(wire::Op::DestroyWnd);
            w.hwnd(h);
            Connection::get().write(w);
        }
    }
};
thread_local QueueHolder t_queue;

}  // namespace

pid_t current_tid() {
    static thread_local pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
    return tid;
}

State& state() {
    static Immortal<State> s;
    return *s.value;
}

Surface::~Surface() {
    if (pixels) ::munmap(pixels, size_t(width) * size_t(height) * 4);
    if (fd >= 0) ::close(fd);
}

std::unique_ptr<Surface> Surface::make(int width, int height) {
    auto s = std::make_unique<Surface>();
    s->width = std::max(width, 1);
    s->height = std::max(height, 1);
    size_t bytes = size_t(s->width) * size_t(s->height) * 4;
    s->fd = ::memfd_create("hu-surface", MFD_CLOEXEC);
    if (s->fd < 0 || ::ftruncate(s->fd, static_cast<off_t>(bytes)) != 0) return nullptr;
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, s->fd, 0);
    if (p == MAP_FAILED) return nullptr;
    s->pixels = static_cast<uint32_t*>(p);
    return s;
}

std::shared_ptr<Window> find_window(HWND h) {
    auto& w = state().windows;
    auto it = w.find(key(h));
    return it == w.end() ? nullptr : it->second;
}

std::shared_ptr<ThreadQueue> queue_of(pid_t tid) {
    auto& q = state().queues;
    auto it = q.find(tid);
    return it == q.end() ? nullptr : it->second;
}

ThreadQueue::~ThreadQueue() {
    if (waker >= 0) ::close(waker);
}

void wake_polling(const ThreadQueue& q) {
    uint64_t one = 1;
    if (q.waker < 0) return;
    [[maybe_unused]] ssize_t n = ::write(q.waker, &one, sizeof one);
}

ThreadQueue& my_queue() {
    if (!t_queue.queue) {
        t_queue.queue = std::make_shared<ThreadQueue>();
        t_queue.queue->tid = current_tid();
        state().queues[t_queue.queue->tid] = t_queue.queue;
    }
    return *t_queue.queue;
}

hub::Key my_queue_key() {
    std::lock_guard guard(state().mu);
    return queue_key(my_queue());
}

POINT screen_origin(const Window& w) {
    POINT p{w.rect.left, w.rect.top};
    for (auto parent = find_window(w.parent); parent; parent = find_window(parent->parent)) {
        p.x += parent->rect.left;
        p.y += parent->rect.top;
    }
    return p;
}

bool really_visible(const Window& w) {
    if (!(w.style & WS_VISIBLE)) return false;
    for (auto p = find_window(w.parent); p; p = find_window(p->parent))
        if (!(p->style & WS_VISIBLE)) return false;
    return true;
}

void invalidate_tree(Window& w, const RECT& rect, bool erase) {
    RECT r = rect_intersect(rect, RECT{0, 0, w.width(), w.height()});
    if (rect_empty(r)) return;
    w.update.add(r);
    w.erase = w.erase || erase;
    t_wake = true;
    for (HWND c : w.children) {
        auto child = find_window(c);
        if (child)
            invalidate_tree(*child, rect_offset(r, -child->rect.left, -child->rect.top), erase);
    }
}

void sync_server(const Window& w) {
    if (!w.top()) return;
    wire::Writer f(wire::Op::WindowState);
    f.hwnd(w.hwnd).u32(w.style).u32(w.exstyle).rect(w.rect).text(w.title);
    t_outbox.push_back(std::move(f));
}

void flush_server_updates() {
    if (t_outbox.empty() && !t_wake) return;
    t_wake = false;
    std::vector<wire::Writer> out;
    out.swap(t_outbox);
    for (auto& f : out) Connection::get().write(f);
    hub::notify(windows_key());
}

void queue_frame(wire::Writer w) {
    t_outbox.push_back(std::move(w));
}

void wake_waiters() {
    t_wake = true;
}

void post_local(const std::shared_ptr<ThreadQueue>& q, HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    {
        std::lock_guard guard(state().mu);
        MSG m{h, msg, wp, lp, static_cast<DWORD>(clock::now_ms()), {}};
        q->posted.push_back(m);
    }
    hub::notify(queue_key(*q));
}

LRESULT call_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    WNDPROC proc = nullptr;
    {
        std::lock_guard guard(state().mu);
        auto w = find_window(h);
        if (!w) return 0;
        proc = w->proc;
    }
    return proc ? proc(h, msg, wp, lp) : DefWindowProcW(h, msg, wp, lp);
}

}  // namespace ce::ui
