// Reading a thread's queue: sent messages first, then posted and input messages in order,
// then WM_QUIT, WM_PAINT for a window with an update region, and WM_TIMER for a due timer.
#include <algorithm>

#include "ce/error.h"
#include "ce/hub.h"
#include "ce/modal.h"
#include "state.h"

namespace ce::ui {
namespace {

// The reading calls and run_modal share one cycle: run the sent messages, mark the hub interest,
// look at the queue once through take_next, and sleep until a notification or the next timer's
// deadline. pick makes the choice under state().mu; procedures and timer callbacks are called
// after the lock scopes here have ended. WM_QUIT, WM_PAINT and WM_TIMER are not stored as messages
// but made up on the spot from a flag, an update region and a timer entry.
bool is_within(HWND h, HWND ancestor) {
    for (auto w = find_window(h); w; w = find_window(w->parent))
        if (w->hwnd == ancestor) return true;
    return false;
}

struct Filter {
    HWND hwnd;
    UINT min;
    UINT max;
    bool matches(HWND h, UINT msg) const {
        // Both bounds zero means no range check; otherwise both ends are included.
        if ((min || max) && (msg < min || msg > max)) return false;
        // A window filter also admits messages for that window's descendants.
        return !hwnd || h == hwnd || is_within(h, hwnd);
    }
};

// Under the lock: takes (or, without `remove`, reads) the next message; false when none.
bool pick(ThreadQueue& q, const Filter& f, bool remove, MSG* out, uint64_t* next_due) {
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
        // A message that does not match keeps its place for a later read.
        if (!f.matches(it->hwnd, it->message)) continue;
        *out = *it;
        if (remove) q.posted.erase(it);
        return true;
    }
    // Quit obeys the message range but not the window filter, and waits until no matching posted
    // message is left.
    if (q.quit && (!(f.min || f.max) || (WM_QUIT >= f.min && WM_QUIT <= f.max))) {
        *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quit_code), 0, 0, {}};
        if (remove) q.quit = false;
        return true;
    }
    // Nothing is removed here even with `remove`: the same WM_PAINT comes back until the window's
    // update region is emptied, as take_update_region or ValidateRect does.
    for (auto& [k, w] : state().windows) {
        if (w->tid != q.tid || w->update.empty() || !really_visible(*w)) continue;
        if (!f.matches(w->hwnd, WM_PAINT)) continue;
        *out = MSG{w->hwnd, WM_PAINT, 0, 0, 0, {}};
        return true;
    }
    uint64_t now = clock::now_ms();
    Timer* due = nullptr;
    *next_due = clock::kForever;
    for (auto& t : q.timers) {
        if (!f.matches(t.hwnd, WM_TIMER)) continue;
        // Of several due timers the longest overdue goes first.
        if (t.due <= now && (!due || t.due < due->due)) due = &t;
        *next_due = std::min(*next_due, t.due);
    }
    if (!due) return false;
    *out = MSG{due->hwnd, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc), 0, {}};
    if (remove) {
        // One WM_TIMER per period at most; a late loop skips the periods it missed.
        due->due += due->period;
        // With period 100, due 1000 and now 1350, the step to 1100 is still past, so the next is
        // 1450. At now 1020 it stays 1100, without drift.
        if (due->due <= now) due->due = now + due->period;
    }
    return true;
}

// One look at the queue after the sent messages ran: the next message, or (false) the
// deadline of the next timer. `retry` is set when more sent messages came meanwhile.
bool take_next(MSG* out, const Filter& f, UINT remove, uint64_t* deadline, bool* retry) {
    std::lock_guard guard(state().mu);
    ThreadQueue& q = my_queue();
    *retry = !q.sent.empty();
    // Sent messages go first, but they are run by the caller, after this lock is released.
    if (*retry) return false;
    if (!pick(q, f, remove & PM_REMOVE, out, deadline)) return false;
    // The messages pick makes up carry time 0 and are stamped here.
    if (!out->time) out->time = static_cast<DWORD>(clock::now_ms());
    // GetMessageTime and GetMessagePos report these values; a peek that leaves the message queued
    // updates them too.
    q.last_time = static_cast<LONG>(out->time);
    q.last_pos = static_cast<DWORD>(MAKELONG(out->pt.x, out->pt.y));
    if ((remove & PM_REMOVE) &&
        (out->message == WM_LBUTTONDOWN || out->message == WM_LBUTTONDBLCLK))
        q.press_taken = true;
    return true;
}

// Returns false only when `wait` is false and nothing matches.
bool next_message(MSG* out, const Filter& f, UINT remove, bool wait) {
    hub::Interest interest{my_queue_key(), windows_key()};
    for (;;) {
        run_sent_messages();
        // Marked before the queue is read, so that a message arriving between the look and the
        // sleep is not slept through.
        uint32_t seen = interest.mark();
        uint64_t deadline = clock::kForever;
        bool retry = false;
        if (take_next(out, f, remove, &deadline, &retry)) return true;
        // Tested before `wait`, so even a peek runs sent messages that came in meanwhile.
        if (retry) continue;
        if (!wait) return false;
        sleep_for_messages(interest, seen, deadline);
    }
}

}  // namespace

// True means `done` was met, false that WM_QUIT ended the loop. `pre` sees each other message
// first and returns true to keep it from being translated and dispatched.
bool run_modal(const std::function<bool()>& done, const std::function<bool(MSG&)>& pre) {
    const Filter all{nullptr, 0, 0};
    hub::Interest interest{my_queue_key(), windows_key()};
    for (;;) {
        run_sent_messages();
        uint32_t seen = interest.mark();
        // Checked before each take, so once the condition holds no further message is removed from
        // the queue.
        if (done()) return true;
        uint64_t deadline = clock::kForever;
        bool retry = false;
        MSG m{};
        if (take_next(&m, all, PM_REMOVE, &deadline, &retry)) {
            if (m.message == WM_QUIT) {
                // The quit flag was cleared by taking the message; setting it again lets the
                // enclosing loops end as well.
                PostQuitMessage(static_cast<int>(m.wParam));
                return false;
            }
            if (!pre || !pre(m)) {
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
            continue;
        }
        if (retry) continue;
        sleep_for_messages(interest, seen, deadline);
    }
}

}  // namespace ce::ui

using namespace ce::ui;

// Has three results: -1 for a bad argument, FALSE for WM_QUIT, TRUE otherwise. A caller that tests
// only for nonzero would take -1 for a message.
BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (hwnd) {
        std::lock_guard guard(state().mu);
        auto w = find_window(hwnd);
        // A thread can read only for its own windows.
        if (!w || w->tid != current_tid()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return -1;
        }
    }
    next_message(msg, Filter{hwnd, filter_min, filter_max}, PM_REMOVE, true);
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove) {
    if (!msg) return FALSE;
    return next_message(msg, Filter{hwnd, filter_min, filter_max}, remove, false) ? TRUE : FALSE;
}

BOOL WaitMessage() {
    ce::hub::Interest interest{my_queue_key(), windows_key()};
    // As in next_message, the mark must come before the peek.
    uint32_t seen = interest.mark();
    MSG m;
    if (PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE)) return TRUE;
    sleep_for_messages(interest, seen, ce::clock::kForever);
    return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg) return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        // Only a callback this thread's own timer named is called: the lParam of a message
        // that came from elsewhere is no address to jump to.
        TIMERPROC proc = nullptr;
        {
            std::lock_guard guard(state().mu);
            // The callback is looked up under the lock but called after it, as it may well call
            // functions that lock too. If the timer has been removed meanwhile, the message is
            // dropped.
            for (auto& t : my_queue().timers)
                if (t.hwnd == msg->hwnd && t.id == msg->wParam &&
                    reinterpret_cast<LPARAM>(t.proc) == msg->lParam)
                    proc = t.proc;
        }
        if (proc) proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    // A message without a window has no procedure to go to.
    if (!msg->hwnd) return 0;
    return call_proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL TranslateMessage(const MSG* msg) {
    if (!msg || msg->message != WM_KEYDOWN) return FALSE;
    WPARAM vk = msg->wParam;
    char16_t ch = 0;
    // These key codes equal their character codes. Letters come out in lower case: 'A' (0x41)
    // gives 'a' (0x61).
    if ((vk >= '0' && vk <= '9') || vk == VK_SPACE || vk == VK_BACK || vk == VK_RETURN ||
        vk == VK_ESCAPE || vk == VK_TAB)
        ch = static_cast<char16_t>(vk);
    else if (vk >= 'A' && vk <= 'Z')
        ch = static_cast<char16_t>(vk - 'A' + 'a');
    if (!ch) return FALSE;
    {
        std::lock_guard guard(state().mu);
        MSG m = *msg;
        m.message = WM_CHAR;
        m.wParam = ch;
        // Put at the front, so the character is read before anything posted after its key press.
        my_queue().posted.push_front(m);
    }
    return TRUE;
}

// Only sets a flag; pick turns it into WM_QUIT once the posted messages are used up.
void PostQuitMessage(int exit_code) {
    {
        std::lock_guard guard(state().mu);
        auto& q = my_queue();
        q.quit = true;
        q.quit_code = exit_code;
    }
    ce::hub::notify(my_queue_key());
}

DWORD GetMessagePos() {
    std::lock_guard guard(state().mu);
    return my_queue().last_pos;
}

LONG GetMessageTime() {
    std::lock_guard guard(state().mu);
    return my_queue().last_time;
}
