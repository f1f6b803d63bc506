#include "ce/pump.h"

#include <future>
#include <utility>

#include "ce/kernel.h"
#include "ce/winuser.h"

namespace ce::testing {

void drain(Translate translate) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (translate == Translate::yes) TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

bool pump_until(const std::function<bool()>& done, std::chrono::steady_clock::duration limit,
                Translate translate) {
    return pump_until(done, limit, [translate] { drain(translate); });
}

bool pump_until(const std::function<bool()>& done, std::chrono::steady_clock::duration limit,
                const std::function<void()>& pump) {
    // Looked at before each round: a `done` that takes a message itself finds it queued.
    return wait_until(
        [&] {
            if (done()) return true;
            pump();
            return done();
        },
        limit);
}

void pump_for(std::chrono::steady_clock::duration span, Translate translate) {
    const auto end = std::chrono::steady_clock::now() + span;
    wait_until(
        [&] {
            drain(translate);
            return std::chrono::steady_clock::now() >= end;
        },
        span);
}

WindowThread::WindowThread(std::function<HWND()> make) {
    std::promise<std::pair<HWND, DWORD>> made;
    auto ready = made.get_future();
    thread_ = std::thread([made = std::move(made), make = std::move(make)]() mutable {
        MSG m;
        PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before the quit comes
        HWND h = make();
        made.set_value({h, GetCurrentThreadId()});
        while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
        if (h) DestroyWindow(h);
    });
    std::tie(hwnd_, tid_) = ready.get();
}

WindowThread::~WindowThread() {
    PostThreadMessageW(tid_, WM_QUIT, 0, 0);
    thread_.join();
}

}  // namespace ce::testing
