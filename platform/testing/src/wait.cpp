// Waiting in a test on the wake-up hub, with a real-time alarm as the guard: the platform
// clock may be the manual one, which stands still while the test waits.
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "ce/clock.h"
#include "ce/hub.h"
#include "ce/testing.h"

namespace ce::testing {
namespace {

using Steady = std::chrono::steady_clock;
constexpr auto kFirstRing = std::chrono::milliseconds(1);
constexpr auto kLongestRing = std::chrono::milliseconds(10);

// Notifies its key after 1, 2, 4, 8, then every 10 ms, and once more at `give_up`.
class Alarm {
public:
    explicit Alarm(Steady::time_point give_up) : thread_([this, give_up] { run(give_up); }) {}
    ~Alarm() {
        {
            std::lock_guard guard(mu_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    Alarm(const Alarm&) = delete;
    Alarm& operator=(const Alarm&) = delete;

private:
    void run(Steady::time_point give_up) {
        std::unique_lock lock(mu_);
        auto period = kFirstRing;
        for (;;) {
            const auto at = std::min(Steady::now() + period, give_up);
            if (cv_.wait_until(lock, at, [this] { return stop_; })) return;
            hub::notify(hub::key_of(this));
            if (Steady::now() >= give_up) return;
            period = std::min(period * 2, kLongestRing);
        }
    }

    std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::thread thread_;  // last: it starts once the rest is built
};

}  // namespace

bool wait_until(const std::function<bool()>& done, std::chrono::steady_clock::duration limit) {
    if (done()) return true;
    const auto give_up = Steady::now() + limit;
    Alarm alarm(give_up);
    for (;;) {
        // Marked before the look: whatever changes after it ends the sleep at once.
        hub::Interest interest(hub::any_change);
        const uint32_t seen = interest.mark();
        if (done()) return true;
        if (Steady::now() >= give_up) return false;
        interest.sleep(seen, clock::kForever);
    }
}

namespace {

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

void set_env(const char* name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

}  // namespace

ScratchUnit::ScratchUnit(const std::filesystem::path& root, const std::filesystem::path& runtime,
                         Make make)
    : root_(root), runtime_(runtime) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "hu-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return;
    dir_ = tmpl;
    if (make == Make::yes) {
        std::filesystem::create_directories(this->root());
        std::filesystem::create_directories(this->runtime());
    }
    old_root_ = env("HEADUNIT_ROOT");
    old_runtime_ = env("HEADUNIT_RUNTIME");
    ::setenv("HEADUNIT_ROOT", this->root().c_str(), 1);
    ::setenv("HEADUNIT_RUNTIME", this->runtime().c_str(), 1);
    named_ = true;
}

void ScratchUnit::restore_environment() {
    if (!named_) return;
    set_env("HEADUNIT_ROOT", old_root_);
    set_env("HEADUNIT_RUNTIME", old_runtime_);
    named_ = false;
}

ScratchUnit::~ScratchUnit() {
    restore_environment();
    if (dir_.empty() || std::getenv("HEADUNIT_KEEP_TEST_DIRS")) return;
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

}  // namespace ce::testing
