// The hub's page and its table of waiting threads. A waiter publishes its keys in its own
// slot, then each time round its loop reads its slot's word, changes the page's generation
// and checks its condition; a notifier changes the state, changes the generation, then
// moves the word of every slot that names its key and wakes it. The two changes of the
// generation are ordered one way or the other: either the notifier sees the waiter's keys,
// or the waiter sees the new state.
#include "ce/hub.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <vector>

#include "ce/clock.h"
#include "ce/runtime.h"
#include "shared_page.h"

namespace ce {
namespace detail {
namespace {

std::atomic<SharedPage*> g_page{nullptr};
constexpr size_t kPageBytes = (sizeof(SharedPage) + 4095) / 4096 * 4096;

// The folder's page, or null when the file cannot be used. A file of another size or layout
// is another build's: neither read nor changed. The name carries the layout's generation
// so that a file an older build left behind is not even opened.
SharedPage* map_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    void* mem = MAP_FAILED;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (static_cast<size_t>(st.st_size) == kPageBytes ||
                                  (st.st_size == 0 && ::ftruncate(fd, kPageBytes) == 0)))
        mem = ::mmap(nullptr, kPageBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (mem == MAP_FAILED) return nullptr;
    auto* page = static_cast<SharedPage*>(mem);
    uint32_t layout = 0;
    if (page->layout.compare_exchange_strong(layout, SharedPage::kLayout) ||
        layout == SharedPage::kLayout)
        return page;
    ::munmap(mem, kPageBytes);
    return nullptr;
}

}  // namespace

void map_shared_page(const std::filesystem::path& dir) {
    SharedPage* page = map_file(dir / "hub-2");
    if (!page) {  // no usable runtime folder: this process alone
        void* mem =
            ::mmap(nullptr, kPageBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        page = static_cast<SharedPage*>(mem);
        page->layout.store(SharedPage::kLayout);
    }
    g_page.store(page, std::memory_order_release);
}

SharedPage& shared_page() {
    if (SharedPage* page = g_page.load(std::memory_order_acquire)) return *page;
    runtime::runtime_dir();  // maps the page as it resolves the folder
    return *g_page.load(std::memory_order_acquire);
}

}  // namespace detail

namespace hub {
namespace {

using detail::SharedPage;
using detail::WaiterSlot;

long futex(std::atomic<uint32_t>* word, int op, uint32_t value, const timespec* timeout) {
    return ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, value, timeout, nullptr, 0);
}

uint64_t mix(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

uint32_t own_pid() {
    static const auto pid = static_cast<uint32_t>(::getpid());
    return pid;
}

bool owner_alive(uint64_t owner) {
    auto pid = static_cast<pid_t>(owner >> 32);
    auto tid = static_cast<pid_t>(static_cast<uint32_t>(owner));
    return ::syscall(SYS_tgkill, pid, tid, 0) == 0 || errno != ESRCH;
}

// A slot for the calling thread: a free one among those in use, else one there whose owner
// died without giving it back (a process killed mid-wait), else a new one; null when every
// slot is held by a living thread. Reusing the low slots keeps the notifiers' scan short.
WaiterSlot* claim_slot() {
    SharedPage& page = detail::shared_page();
    uint64_t me = (uint64_t{own_pid()} << 32) | static_cast<uint32_t>(::syscall(SYS_gettid));
    auto take = [&](uint32_t from, uint32_t to, bool dead_too) -> WaiterSlot* {
        for (uint32_t i = from; i < to; ++i) {
            WaiterSlot& s = page.slots[i];
            uint64_t o = s.owner.load();
            if (o != 0 && (!dead_too || owner_alive(o))) continue;
            if (!s.owner.compare_exchange_strong(o, me)) continue;
            s.key_count.store(0);
            s.flags.store(0);
            s.wakes.store(0);
            uint32_t used = page.slots_used.load();
            while (used < i + 1 && !page.slots_used.compare_exchange_weak(used, i + 1)) {
            }
            return &s;
        }
        return nullptr;
    };
    uint32_t used = std::min(page.slots_used.load(), SharedPage::kSlots);
    if (auto* s = take(0, used, false)) return s;
    if (auto* s = take(0, used, true)) return s;
    if (auto* s = take(used, SharedPage::kSlots, false)) return s;
    return take(0, SharedPage::kSlots, true);
}

// What the thread of each slot of this process waits for now (others_waiting()). Also
// process-local: only this process's threads are looked at.
struct WaitState {
    std::atomic<uint32_t> waiting{0};  // 1 while the thread sleeps in a wait
    std::atomic<uint32_t> mark{0};     // the slot's word it sleeps on
    std::atomic<uint64_t> deadline{0};
};
WaitState g_wait_state[SharedPage::kSlots];
// Moved each time a thread of this process begins a wait or takes or gives back a slot; a
// look over every slot between two equal reads of it saw one moment of them all.
std::atomic<uint32_t> g_wait_changes{0};
// Threads in wait_others_waiting() about to sleep or asleep, and the slot of the one there
// (when there is one); threads woken by every change (detail::WaitChanges).
std::atomic<int> g_wait_watchers{0};
std::atomic<const WaiterSlot*> g_wait_watcher{nullptr};
std::atomic<int> g_change_watchers{0};

bool others_waiting_now(const WaiterSlot* me);

long futex_private(std::atomic<uint32_t>* word, int op, uint32_t value, const timespec* timeout) {
    return ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op | FUTEX_PRIVATE_FLAG, value,
                     timeout, nullptr, 0);
}

// Wakes the watcher once what it waits for holds: the thread that makes it hold (the last
// to begin its wait) sees it, as each shows its own wait before it looks at the others.
void wake_watchers() {
    const int watchers = g_wait_watchers.load();
    const bool every_change = g_change_watchers.load() != 0;
    if (watchers == 0 && !every_change) return;
    if (!every_change && watchers == 1 && !others_waiting_now(g_wait_watcher.load())) return;
    g_wait_changes.fetch_add(1);
    futex_private(&g_wait_changes, FUTEX_WAKE, INT_MAX, nullptr);
}

// Sleeps on the count of changes while it still reads `seen`, `until` at the latest.
void sleep_on_changes(uint32_t seen, std::chrono::steady_clock::time_point until) {
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds(0)) return;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    futex_private(&g_wait_changes, FUTEX_WAIT, seen, &ts);
}

size_t slot_index(const WaiterSlot* slot) {
    return static_cast<size_t>(slot - detail::shared_page().slots);
}

// The thread's wait while it sleeps, as others_waiting() sees it. The change is counted
// before the wait shows: a watcher that sees the wait also sees the count moved since it
// began its look, and so looks again at the threads this one may have woken before.
class ShownWait {
public:
    ShownWait(WaiterSlot* slot, uint32_t mark, uint64_t deadline_ms)
        : state_(slot ? &g_wait_state[slot_index(slot)] : nullptr) {
        if (!state_) return;
        g_wait_changes.fetch_add(1);
        state_->mark.store(mark);
        state_->deadline.store(deadline_ms);
        state_->waiting.store(1);
        wake_watchers();
    }
    ~ShownWait() {
        if (state_) state_->waiting.store(0);
    }
    ShownWait(const ShownWait&) = delete;
    ShownWait& operator=(const ShownWait&) = delete;

private:
    WaitState* state_;
};

// One look over the slots: every other thread of this process that holds one is waiting.
bool others_waiting_now(const WaiterSlot* me) {
    SharedPage& page = detail::shared_page();
    const uint32_t pid = own_pid();
    const uint64_t now = clock::now_ms();
    const uint32_t used = std::min(page.slots_used.load(), SharedPage::kSlots);
    for (uint32_t i = 0; i < used; ++i) {
        const WaiterSlot& s = page.slots[i];
        if (&s == me || (s.owner.load() >> 32) != pid) continue;
        const WaitState& w = g_wait_state[i];
        if (!w.waiting.load() || s.word.load() != w.mark.load() || w.deadline.load() <= now)
            return false;
    }
    return true;
}

// The current thread's slot, claimed on its first wait and given back as it ends.
struct OwnSlot {
    WaiterSlot* slot = nullptr;
    bool claimed = false;
    ~OwnSlot() {
        if (!slot) return;
        g_wait_changes.fetch_add(1);
        slot->key_count.store(0);
        slot->flags.store(0);
        slot->owner.store(0);
        slot = nullptr;  // a wait after this (in an exit handler) goes without a slot
        wake_watchers();
    }
};
thread_local OwnSlot t_own;

WaiterSlot* own_slot() {
    if (!t_own.claimed) {
        t_own.claimed = true;
        t_own.slot = claim_slot();
        if (t_own.slot) {
            g_wait_state[slot_index(t_own.slot)].waiting.store(0);
            g_wait_changes.fetch_add(1);
        }
    }
    return t_own.slot;
}

bool wants(const WaiterSlot& s, Key key) {
    if (s.flags.load() & WaiterSlot::kAnyKey) return true;
    uint32_t n = std::min(s.key_count.load(), WaiterSlot::kKeys);
    for (uint32_t j = 0; j < n; ++j)
        if (s.keys[j].load(std::memory_order_relaxed) == key.id) return true;
    return false;
}

// The eventfd (plus one; 0: none) each slot of this process's threads waits on in
// Interest::poll at the moment. Process-local: a notifier elsewhere only moves the word.
std::atomic<int> g_poll_fd[SharedPage::kSlots];

struct OwnEventFd {
    int fd = -1;
    ~OwnEventFd() {
        if (fd >= 0) ::close(fd);
    }
};
thread_local OwnEventFd t_eventfd;

// A wait with a deadline, counted for the manual clock while it lasts. The flag goes up
// before the wait is counted: an advance that counts this wait also finds the flag, and so
// wakes it.
class TimedWait {
public:
    TimedWait(WaiterSlot* slot, uint64_t deadline_ms)
        : deadline_(deadline_ms),
          timed_(deadline_ms != clock::kForever),
          slot_(timed_ ? slot : nullptr) {
        if (slot_) slot_->flags.fetch_or(WaiterSlot::kTimed);
        if (timed_) detail::timed_waits().fetch_add((uint64_t{1} << 32) + 1);
    }
    ~TimedWait() {
        if (timed_) detail::timed_waits().fetch_sub(1);
        if (slot_) slot_->flags.fetch_and(~WaiterSlot::kTimed);
    }
    TimedWait(const TimedWait&) = delete;
    TimedWait& operator=(const TimedWait&) = delete;
    // How long the next sleep may last (ms); false once the deadline passed. On the manual
    // clock only advance() ends a deadline, and it wakes the timed waiters; the real cap is
    // a safety net against a lost wake-up from a dying process.
    bool slice(uint64_t* ms) const {
        uint64_t now = clock::now_ms();
        if (timed_ && now >= deadline_) return false;
        *ms = 1000;
        if (!clock::is_manual() && timed_) *ms = std::min<uint64_t>(*ms, deadline_ - now);
        return true;
    }

private:
    uint64_t deadline_;
    bool timed_;
    WaiterSlot* slot_;
};

// Moves the generation, then wakes every held slot that `wanted` picks (and the threads
// without a slot, which sleep on the generation itself).
template <class Wanted>
void wake_where(Wanted wanted) {
    SharedPage& page = detail::shared_page();
    page.generation.fetch_add(1);
    if (page.unslotted_waiters.load() != 0) futex(&page.generation, FUTEX_WAKE, INT_MAX, nullptr);
    uint32_t used = std::min(page.slots_used.load(), SharedPage::kSlots);
    for (uint32_t i = 0; i < used; ++i) {
        WaiterSlot& s = page.slots[i];
        if (s.owner.load(std::memory_order_relaxed) == 0 || !wanted(s)) continue;
        s.word.fetch_add(1);
        s.wakes.fetch_add(1, std::memory_order_relaxed);
        // A thread of this process that is not in a wait reads the word before it sleeps.
        const bool running = (s.owner.load() >> 32) == own_pid() && !g_wait_state[i].waiting.load();
        if (!running) futex(&s.word, FUTEX_WAKE, INT_MAX, nullptr);
        if (int e = g_poll_fd[i].load(); e > 0) {
            uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(e - 1, &one, sizeof one);
        }
    }
}

}  // namespace

Key key_of(const void* object) {
    return Key{mix(reinterpret_cast<uintptr_t>(object) ^ mix(own_pid()))};
}

Key unit_key(std::string_view kind, uint64_t id, uint64_t more) {
    uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a of the kind
    for (char c : kind) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    return Key{mix(h ^ mix(id ^ mix(more)))};
}

void notify(Key key) {
    wake_where([key](const WaiterSlot& s) { return wants(s, key); });
}

void notify() {
    wake_where([](const WaiterSlot& s) { return s.flags.load() != 0 || s.key_count.load() != 0; });
}

void sleep_until(uint64_t deadline_ms) {
    Interest clock_only{std::span<const Key>()};
    wait_until(
        clock_only, [&] { return clock::now_ms() >= deadline_ms; }, deadline_ms);
}

uint64_t wakes() {
    return t_own.slot ? t_own.slot->wakes.load() : 0;
}

void enroll() {
    own_slot();
}

bool others_waiting() {
    const WaiterSlot* me = own_slot();
    for (;;) {
        const uint32_t seen = g_wait_changes.load();
        if (!others_waiting_now(me)) return false;
        if (g_wait_changes.load() == seen) return true;
    }
}

bool wait_others_waiting(uint32_t give_up_ms) {
    const WaiterSlot* me = own_slot();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(give_up_ms);
    for (;;) {
        uint32_t seen = g_wait_changes.load();
        if (others_waiting_now(me)) {
            if (g_wait_changes.load() == seen) return true;
            continue;
        }
        if (std::chrono::steady_clock::now() >= give_up) return false;
        // Counted before the last look: a thread that began its wait after that look finds
        // this one counted and wakes it. No looking on meanwhile: on a busy machine a thread
        // that spins holds the core the thread it waits for needs.
        g_wait_watcher.store(me);
        g_wait_watchers.fetch_add(1);
        seen = g_wait_changes.load();
        if (!others_waiting_now(me)) sleep_on_changes(seen, give_up);
        g_wait_watchers.fetch_sub(1);
    }
}

Interest::Interest(std::span<const Key> keys) : slot_(own_slot()) {
    if (!slot_) {
        detail::shared_page().unslotted_waiters.fetch_add(1);
        return;
    }
    saved_keys_ = slot_->key_count.load();
    saved_flags_ = slot_->flags.load();
    publish(keys);
}

Interest::Interest(AnyChange) : Interest(std::span<const Key>()) {
    if (slot_) slot_->flags.fetch_or(WaiterSlot::kAnyKey);
}

Interest::~Interest() {
    if (!slot_) {
        detail::shared_page().unslotted_waiters.fetch_sub(1);
        return;
    }
    slot_->key_count.store(saved_keys_);
    slot_->flags.store(saved_flags_);
}

void Interest::publish(std::span<const Key> keys) {
    if (!slot_ || keys.empty()) return;
    uint32_t n = slot_->key_count.load();
    if (n + keys.size() > WaiterSlot::kKeys) {  // more than a slot holds: any change wakes it
        slot_->flags.fetch_or(WaiterSlot::kAnyKey);
        return;
    }
    for (Key k : keys) slot_->keys[n++].store(k.id, std::memory_order_relaxed);
    slot_->key_count.store(n);
}

void Interest::add(Key key) {
    publish(std::span<const Key>(&key, 1));
}

uint32_t Interest::mark() {
    SharedPage& page = detail::shared_page();
    if (!slot_) return page.generation.load();
    uint32_t seen = slot_->word.load();
    // Orders the keys published before it against a notifier's change of the state.
    page.generation.fetch_add(0);
    return seen;
}

bool Interest::sleep(uint32_t mark, uint64_t deadline_ms) {
    std::atomic<uint32_t>& word = slot_ ? slot_->word : detail::shared_page().generation;
    TimedWait timed(slot_, deadline_ms);
    ShownWait shown(slot_, mark, deadline_ms);
    for (;;) {
        if (word.load() != mark) return true;
        uint64_t slice = 0;
        if (!timed.slice(&slice)) return false;
        timespec ts{static_cast<time_t>(slice / 1000), static_cast<long>((slice % 1000) * 1000000)};
        futex(&word, FUTEX_WAIT, mark, &ts);
    }
}

bool Interest::can_poll() {
    if (!slot_ || saved_keys_ != 0 || saved_flags_ != 0 || slot_->flags.load() != 0) return false;
    if (t_eventfd.fd < 0) t_eventfd.fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return t_eventfd.fd >= 0;
}

bool Interest::poll(uint32_t mark, uint64_t deadline_ms, pollfd* fds, size_t count) {
    if (!can_poll()) return sleep(mark, deadline_ms);
    TimedWait timed(slot_, deadline_ms);
    ShownWait shown(slot_, mark, deadline_ms);
    // Registered before the word is read again: a notifier that moved the word after the
    // mark either is seen here or finds the eventfd and writes it.
    auto& registered = g_poll_fd[slot_ - detail::shared_page().slots];
    int before = registered.exchange(t_eventfd.fd + 1);
    std::vector<pollfd> list(fds, fds + count);
    for (size_t i = 0; i < count; ++i) fds[i].revents = 0;
    list.push_back({t_eventfd.fd, POLLIN, 0});
    bool woken = true;
    for (;;) {
        if (slot_->word.load() != mark) break;
        uint64_t slice = 0;
        if (!timed.slice(&slice)) {
            woken = false;
            break;
        }
        int n = ::poll(list.data(), list.size(), static_cast<int>(slice));
        if (n <= 0) continue;
        if (list.back().revents) {
            uint64_t count_read;
            [[maybe_unused]] ssize_t r = ::read(t_eventfd.fd, &count_read, sizeof count_read);
        }
        bool ready = false;
        for (size_t i = 0; i < count; ++i) {
            fds[i].revents = list[i].revents;
            ready = ready || list[i].revents;
        }
        if (ready) break;
    }
    registered.store(before);
    return woken;
}

}  // namespace hub

detail::WaitChanges::WaitChanges() {
    hub::g_change_watchers.fetch_add(1);
}

detail::WaitChanges::~WaitChanges() {
    hub::g_change_watchers.fetch_sub(1);
}

uint32_t detail::WaitChanges::mark() const {
    return hub::g_wait_changes.load();
}

void detail::WaitChanges::sleep(uint32_t mark, std::chrono::steady_clock::time_point until) const {
    hub::sleep_on_changes(mark, until);
}

uint32_t detail::wake_clock_waiters() {
    const uint32_t pid = hub::own_pid();
    const uint64_t now = clock::now_ms();
    uint32_t left_asleep = 0;
    hub::wake_where([&](const WaiterSlot& s) {
        if ((s.owner.load() >> 32) != pid) return false;
        const uint32_t flags = s.flags.load();
        if (flags & WaiterSlot::kAnyKey) return true;
        if (!(flags & WaiterSlot::kTimed)) return false;
        // A wait whose deadline is still ahead would only look and sleep again.
        const hub::WaitState& w = hub::g_wait_state[hub::slot_index(&s)];
        if (w.waiting.load() && w.deadline.load() > now) {
            ++left_asleep;
            return false;
        }
        return true;
    });
    return left_asleep;
}

}  // namespace ce
