#pragma once
// The graph's event queue: filters and the pipeline push, the application takes. While
// events wait, the notify window (when one is set) gets its message for each one pushed.
#include <deque>
#include <mutex>

#include "ce/types.h"
#include "ce/winuser.h"

namespace ce::media {

class EventQueue {
public:
    struct Event {
        LONG code;
        LONG_PTR param1;
        LONG_PTR param2;
    };

    void push(LONG code, LONG_PTR param1, LONG_PTR param2);
    // Waits up to timeout_ms on the platform clock (INFINITE allowed); false when none came.
    bool take(Event& out, DWORD timeout_ms);
    // A null window detaches; events already waiting are announced to a new window.
    void set_window(HWND hwnd, UINT message, LONG_PTR instance);
    // Waits for the end of playing (EC_COMPLETE, EC_ERRORABORT, EC_USERABORT) since the
    // last reset_completion; the event stays in the queue.
    bool wait_completion(DWORD timeout_ms, LONG& code);
    // A seek: the end waited for, and the EC_COMPLETEs still queued, are stale.
    void reset_completion();
    void clear();
    size_t size() const;

private:
    void announce_locked() const;

    mutable std::mutex mu_;
    std::deque<Event> events_;
    HWND hwnd_ = nullptr;
    UINT message_ = 0;
    LONG_PTR instance_ = 0;
    LONG completion_ = 0;
};

}  // namespace ce::media
