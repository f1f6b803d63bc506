// Threads on std::thread. The thread runs detached, as platform threads live on after
// their handles are closed; what its handle needs (ended flag, exit code) is kept in a
// record shared by the thread and the handle.
#include "ce/thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "ce/clock.h"
#include "ce/debug.h"
#include "ce/error.h"
#include "ce/hub.h"
#include "ce/waitable.h"

namespace ce::kernel {
namespace {

const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

class Thread final : public Waitable {
public:
    bool is_signalled() const override { return ended_.load(std::memory_order_acquire); }

    // Called by the thread itself as its last act.
    void finish(DWORD result) {
        {
            std::lock_guard guard(lock_);
            exit_code_ = terminate_requested_ ? terminate_code_ : result;
            ended_.store(true, std::memory_order_release);
        }
        hub::notify(wake_key());
    }
    DWORD exit_code() const {
        std::lock_guard guard(lock_);
        return ended_ ? exit_code_ : STILL_ACTIVE;
    }
    // Records the code to report; false when the thread has ended already.
    bool request_terminate(DWORD code) {
        std::lock_guard guard(lock_);
        if (ended_) return false;
        terminate_requested_ = true;
        terminate_code_ = code;
        return true;
    }

    std::atomic<DWORD> tid{0};
    std::atomic<int> priority{THREAD_PRIORITY_NORMAL};

private:
    mutable std::mutex lock_;
    std::atomic<bool> ended_{false};
    DWORD exit_code_ = STILL_ACTIVE;
    bool terminate_requested_ = false;
    DWORD terminate_code_ = 0;
};

// The priority of a thread that CreateThread did not start (the main thread, say).
thread_local int t_own_priority = THREAD_PRIORITY_NORMAL;
thread_local Thread* t_current = nullptr;

}  // namespace
}  // namespace ce::kernel

using ce::kernel::Thread;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, DWORD, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD, LPDWORD thread_id) {
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto record = std::make_shared<Thread>();
    std::mutex started_lock;
    std::condition_variable started;
    bool ready = false;
    try {
        std::thread([record, start, parameter, &started_lock, &started, &ready] {
            record->tid = GetCurrentThreadId();
            ce::kernel::t_current = record.get();
            ce::hub::enroll();  // known to the hub as running before CreateThread returns
            {
                std::lock_guard guard(started_lock);
                ready = true;
                started.notify_one();
            }
            // From here on the creator's locals are gone.
            record->finish(start(parameter));
        }).detach();
    } catch (const std::system_error& e) {
        ce::log_line("Kernel", "ERROR: CreateThread: %s", e.what());
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    {
        std::unique_lock guard(started_lock);
        started.wait(guard, [&] { return ready; });
    }
    if (thread_id) *thread_id = record->tid;
    return ce::insert_handle(record);
}

DWORD GetCurrentThreadId() {
    return static_cast<DWORD>(::syscall(SYS_gettid));
}
DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(::getpid());
}
HANDLE GetCurrentThread() {
    return ce::kernel::kCurrentThread;
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exit_code) {
    auto thread = ce::lookup_as<Thread>(handle);
    if (!thread || !exit_code) {
        SetLastError(thread ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *exit_code = thread->exit_code();
    return TRUE;
}

BOOL SetThreadPriority(HANDLE handle, int priority) {
    std::shared_ptr<Thread> thread;
    if (handle != ce::kernel::kCurrentThread) {
        thread = ce::lookup_as<Thread>(handle);
        if (!thread) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    if (priority < THREAD_PRIORITY_TIME_CRITICAL || priority > THREAD_PRIORITY_IDLE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!thread && ce::kernel::t_current)
        ce::kernel::t_current->priority = priority;
    else if (thread)
        thread->priority = priority;
    else
        ce::kernel::t_own_priority = priority;
    return TRUE;
}

BOOL TerminateThread(HANDLE handle, DWORD exit_code) {
    auto thread = ce::lookup_as<Thread>(handle);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (thread->tid == GetCurrentThreadId()) {
        // It would wait for itself for ever.
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!thread->request_terminate(exit_code)) return TRUE;
    ce::log_line("Kernel", "Warning: TerminateThread(%u) waits for the thread to end",
                 static_cast<unsigned>(thread->tid.load()));
    ce::hub::wait_until(
        thread->wake_key(), [&] { return thread->is_signalled(); }, ce::clock::kForever);
    return TRUE;
}
