#pragma once
// This thread's messages while a test waits, and a window handled by a thread of its own.
// The waits sleep on the wake-up hub until something changes (a message posted or sent to
// this thread, an event set, the manual clock moved) or a real-time alarm rings for a
// condition nobody notifies; the limits are guards against a hang, never measures.
#include <chrono>
#include <functional>
#include <thread>

#include "ce/testing.h"
#include "ce/types.h"

namespace ce::testing {

// Whether a key press also posts its character (WM_CHAR), as a program's own loop does.
enum class Translate { no, yes };

// Dispatches what is queued for this thread now (sent messages run too).
void drain(Translate translate = Translate::no);

// Dispatches this thread's messages until `done` holds; false after `limit` of real time.
// `done` is looked at before each round of dispatching too (it may take a message itself).
bool pump_until(const std::function<bool()>& done,
                std::chrono::steady_clock::duration limit = std::chrono::seconds(10),
                Translate translate = Translate::no);

// The same with a round of the caller's own (a filter, a bounded count, pre-translation).
bool pump_until(const std::function<bool()>& done, std::chrono::steady_clock::duration limit,
                const std::function<void()>& pump);

// Dispatches this thread's messages for `span` of real time.
void pump_for(std::chrono::steady_clock::duration span, Translate translate = Translate::no);

// A window made and handled by a thread of its own, as a peer program's window is: `make`
// runs on that thread and returns the window; the thread then takes its messages until the
// object goes, which destroys the window on its thread and ends the thread.
class WindowThread {
public:
    explicit WindowThread(std::function<HWND()> make);
    ~WindowThread();
    WindowThread(const WindowThread&) = delete;
    WindowThread& operator=(const WindowThread&) = delete;

    HWND hwnd() const { return hwnd_; }
    DWORD thread_id() const { return tid_; }

private:
    HWND hwnd_ = nullptr;
    DWORD tid_ = 0;
    std::thread thread_;
};

}  // namespace ce::testing
