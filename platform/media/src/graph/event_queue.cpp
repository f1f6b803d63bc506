#include "graph/event_queue.h"

#include "ce/clock.h"
#include "ce/evcode.h"
#include "ce/hub.h"
#include "ce/message.h"

namespace ce::media {

void EventQueue::announce_locked() const {
    if (hwnd_) PostMessageW(hwnd_, message_, 0, instance_);
}

void EventQueue::push(LONG code, LONG_PTR param1, LONG_PTR param2) {
    {
        std::lock_guard guard(mu_);
        events_.push_back({code, param1, param2});
        if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT)
            completion_ = code;
        announce_locked();
    }
    hub::notify(hub::key_of(this));
}

bool EventQueue::take(Event& out, DWORD timeout_ms) {
    auto ready = [&] {
        std::lock_guard guard(mu_);
        if (events_.empty()) return false;
        out = events_.front();
        events_.pop_front();
        return true;
    };
    if (timeout_ms == 0) return ready();
    return hub::wait_until(hub::key_of(this), ready, clock::deadline_after(timeout_ms));
}

void EventQueue::set_window(HWND hwnd, UINT message, LONG_PTR instance) {
    std::lock_guard guard(mu_);
    hwnd_ = hwnd;
    message_ = message;
    instance_ = instance;
    if (!events_.empty()) announce_locked();
}

bool EventQueue::wait_completion(DWORD timeout_ms, LONG& code) {
    return hub::wait_until(
        hub::key_of(this),
        [&] {
            std::lock_guard guard(mu_);
            code = completion_;
            return completion_ != 0;
        },
        clock::deadline_after(timeout_ms));
}

void EventQueue::reset_completion() {
    std::lock_guard guard(mu_);
    completion_ = 0;
    std::erase_if(events_, [](const Event& e) { return e.code == EC_COMPLETE; });
}

void EventQueue::clear() {
    std::lock_guard guard(mu_);
    events_.clear();
    completion_ = 0;
}

size_t EventQueue::size() const {
    std::lock_guard guard(mu_);
    return events_.size();
}

}  // namespace ce::media
