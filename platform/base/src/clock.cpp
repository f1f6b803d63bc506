#include "ce/clock.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>

#include "ce/hub.h"
#include "ce/runtime.h"
#include "shared_page.h"

namespace ce {
namespace detail {

namespace {
std::atomic<SharedPage*> g_page{nullptr};
}  // namespace

void map_shared_page(const std::filesystem::path& dir) {
    static_assert(sizeof(SharedPage) <= 4096);
    void* mem = MAP_FAILED;
    auto path = dir / "hub";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && (st.st_size >= 4096 || ::ftruncate(fd, 4096) == 0))
            mem = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
    }
    if (mem == MAP_FAILED)  // no usable runtime folder: this process alone
        mem = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    g_page.store(static_cast<SharedPage*>(mem), std::memory_order_release);
}

SharedPage& shared_page() {
    if (SharedPage* page = g_page.load(std::memory_order_acquire)) return *page;
    runtime::runtime_dir();  // maps the page as it resolves the folder
    return *g_page.load(std::memory_order_acquire);
}

}  // namespace detail

namespace {

std::atomic<bool> g_manual{false};
std::atomic<uint64_t> g_manual_now{0};
// Timed waits: the high half counts the waits begun (for advance_settled), the low half the
// threads waiting now. One word, so a reader never sees a thread waiting whose start it
// has not counted, nor a start without its waiter.
std::atomic<uint64_t> g_timed_waits{0};
constexpr uint64_t kOneStart = uint64_t{1} << 32;

int waiting_now(uint64_t word) { return static_cast<int>(static_cast<uint32_t>(word)); }
uint32_t starts_of(uint64_t word) { return static_cast<uint32_t>(word >> 32); }

uint64_t real_now_ms() {
    using namespace std::chrono;
    static const auto start = steady_clock::now();
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now() - start).count());
}

long futex(std::atomic<uint32_t>* word, int op, uint32_t value, const timespec* timeout) {
    return ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, value, timeout, nullptr, 0);
}

}  // namespace

namespace clock {

uint64_t now_ms() { return g_manual.load() ? g_manual_now.load() : real_now_ms(); }

uint64_t deadline_after(DWORD timeout_ms) {
    return timeout_ms == INFINITE ? kForever : now_ms() + timeout_ms;
}

void use_manual() { g_manual.store(true); }
void use_real() {
    g_manual.store(false);
    hub::notify();
}
bool is_manual() { return g_manual.load(); }

void advance(uint64_t milliseconds) {
    g_manual_now.fetch_add(milliseconds);
    hub::notify();
}

int sleepers() { return waiting_now(g_timed_waits.load()); }

bool advance_settled(uint64_t milliseconds, DWORD give_up_ms) {
    // Every advance wakes every sleeper; each one then begins a new timed wait (the rest of
    // its time, or its next Sleep) unless it goes on to block without a deadline or ends.
    // Counting those starts tells when the woken threads have taken the step.
    uint64_t before = g_timed_waits.load();
    auto waiting = static_cast<uint32_t>(waiting_now(before));
    advance(milliseconds);
    auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(give_up_ms);
    while (starts_of(g_timed_waits.load()) - starts_of(before) < waiting) {
        if (std::chrono::steady_clock::now() >= give_up) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace clock

namespace hub {

uint32_t generation() { return detail::shared_page().generation.load(std::memory_order_acquire); }

void notify() {
    auto& word = detail::shared_page().generation;
    word.fetch_add(1, std::memory_order_acq_rel);
    futex(&word, FUTEX_WAKE, INT_MAX, nullptr);
}

bool wait(uint32_t seen, uint64_t deadline_ms) {
    auto& word = detail::shared_page().generation;
    struct Counted {
        bool on;
        explicit Counted(bool c) : on(c) {
            if (on) g_timed_waits.fetch_add(kOneStart + 1);
        }
        ~Counted() { if (on) g_timed_waits.fetch_sub(1); }
    } counted(deadline_ms != clock::kForever);
    for (;;) {
        if (word.load(std::memory_order_acquire) != seen) return true;
        uint64_t now = clock::now_ms();
        if (deadline_ms != clock::kForever && now >= deadline_ms) return false;
        // On the manual clock only advance() ends a deadline, and it notifies; the real
        // cap is a safety net against a lost wake-up from a dying process.
        uint64_t slice = 1000;
        if (!clock::is_manual() && deadline_ms != clock::kForever)
            slice = std::min<uint64_t>(slice, deadline_ms - now);
        timespec ts{static_cast<time_t>(slice / 1000), static_cast<long>((slice % 1000) * 1000000)};
        futex(&word, FUTEX_WAIT, seen, &ts);
    }
}

}  // namespace hub
}  // namespace ce

DWORD GetTickCount() { return static_cast<DWORD>(ce::clock::now_ms()); }

void Sleep(DWORD milliseconds) {
    if (!ce::clock::is_manual()) {
        if (milliseconds == 0) std::this_thread::yield();
        else std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return;
    }
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    uint64_t deadline = ce::clock::deadline_after(milliseconds);
    ce::hub::wait_until([&] { return ce::clock::now_ms() >= deadline; }, deadline);
}
