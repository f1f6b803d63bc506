#include "ce/headless_display.h"

#include <chrono>

namespace ce::ui::display {

void HeadlessDisplay::update(const RECT&, const server::Options::Compose& compose) {
    {
        std::lock_guard guard(mu_);
        compose(frame_);
        ++frames_;
    }
    cv_.notify_all();
}

void HeadlessDisplay::run(const Events&) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return quit_; });
}

void HeadlessDisplay::quit() {
    {
        std::lock_guard guard(mu_);
        quit_ = true;
    }
    cv_.notify_all();
}

uint64_t HeadlessDisplay::frames() const {
    std::lock_guard guard(mu_);
    return frames_;
}

bool HeadlessDisplay::wait_frame(uint64_t seen, int limit_ms) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(limit_ms), [&] { return frames_ > seen; });
}

std::vector<uint32_t> HeadlessDisplay::last_frame() const {
    std::lock_guard guard(mu_);
    if (!frames_) return {};
    return std::vector<uint32_t>(frame_.pixels.begin(), frame_.pixels.end());
}

std::unique_ptr<Display> create_headless(bool) {
    return std::make_unique<HeadlessDisplay>();
}

}  // namespace ce::ui::display
