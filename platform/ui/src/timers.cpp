// Timers per (window, id) on the platform clock. A window's timers run on the window's
// thread, whichever thread set them; a thread's own timers (no window) get fresh ids.
#include <algorithm>

#include "ce/error.h"
#include "ce/hub.h"
#include "state.h"

using namespace ce::ui;

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc) {
    UINT_PTR result = 0;
    {
        std::lock_guard guard(state().mu);
        ThreadQueue* q = nullptr;
        if (hwnd) {
            auto w = find_window(hwnd);
            auto owner = w ? queue_of(w->tid) : nullptr;
            if (!owner) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
            q = owner.get();
        } else {
            q = &my_queue();
        }
        auto it = std::find_if(q->timers.begin(), q->timers.end(),
                               [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
        if (!hwnd && (id == 0 || it == q->timers.end())) {
            id = state().next_thread_timer++;
            it = q->timers.end();
        }
        if (it == q->timers.end()) {
            q->timers.push_back(Timer{hwnd, id, 0, 0, nullptr});
            it = q->timers.end() - 1;
        }
        // Re-arming an id restarts its period.
        it->period = std::max<UINT>(elapse_ms, 1);
        it->due = ce::clock::now_ms() + it->period;
        it->proc = proc;
        result = hwnd ? (id ? id : 1) : id;
    }
    ce::hub::notify(windows_key());
    return result;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    std::lock_guard guard(state().mu);
    std::shared_ptr<ThreadQueue> owner;
    if (hwnd) {
        auto w = find_window(hwnd);
        owner = w ? queue_of(w->tid) : nullptr;
    } else {
        owner = queue_of(current_tid());
    }
    if (!owner) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    auto& t = owner->timers;
    auto it = std::find_if(t.begin(), t.end(),
                           [&](const Timer& x) { return x.hwnd == hwnd && x.id == id; });
    if (it == t.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    t.erase(it);
    return TRUE;
}
