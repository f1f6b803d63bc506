#pragma once
// The headless display: nothing is shown; every presented frame is kept, so tests,
// benchmarks and screenshots see what a screen would have shown.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "ce/display.h"

namespace ce::ui::display {

class HeadlessDisplay final : public Display {
public:
    void update(const RECT& changed, const server::Options::Compose& compose) override;
    void run(const Events& events) override;
    void quit() override;

    // Frames presented so far.
    uint64_t frames() const;
    // Waits until more than `seen` frames were presented; false when `limit_ms` passed first.
    bool wait_frame(uint64_t seen, int limit_ms) const;
    // The newest frame (800 x 480 XRGB8888), empty before the first.
    std::vector<uint32_t> last_frame() const;

private:
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    server::Screen frame_;
    uint64_t frames_ = 0;
    bool quit_ = false;
};

std::unique_ptr<Display> create_headless(bool asked);

}  // namespace ce::ui::display
