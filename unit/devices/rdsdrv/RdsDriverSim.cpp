#include "RdsDriverSim.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <map>

#include "system/RdsBlockRing.h"
#include "ce/clock.h"
#include "ce/devices.h"
#include "ce/hub.h"
#include "ce/kernel.h"
#include "ce/registry.h"
#include "ce/waitable.h"

namespace unit::rdsdrv {

struct RdsDriverSim::Ring {
    T_RDS_BLOCK_RING image;
};

namespace {

class EncoderSource final : public Source {
public:
    explicit EncoderSource(rds::Programme p) : enc_(std::move(p)) {}
    std::optional<rds::Group> next() override { return enc_.next(); }

private:
    rds::Encoder enc_;
};

class LogSource final : public Source {
public:
    explicit LogSource(std::vector<rds::Group> g) : groups_(std::move(g)) {}
    std::optional<rds::Group> next() override {
        if (pos_ >= groups_.size()) return std::nullopt;
        return groups_[pos_++];
    }

private:
    std::vector<rds::Group> groups_;
    size_t pos_ = 0;
};

std::mutex g_table_lock;
std::map<uint32_t, std::shared_ptr<Source>>& table() {
    static std::map<uint32_t, std::shared_ptr<Source>> t;
    return t;
}
std::atomic<uint32_t> g_tuned{0};
// The driver ActivateDevice started; shared, so a caller's copy outlives a deactivation.
std::mutex g_active_lock;
std::shared_ptr<RdsDriverSim> g_active;
std::atomic<int> g_pace{0};

// Blocks in one burst of the fast pace: far below the ring, so a reader that wakes once per
// burst never falls a lap behind.
constexpr int kFastBurst = 64;

}  // namespace

std::shared_ptr<Source> encoder_source(rds::Programme p) {
    return std::make_shared<EncoderSource>(std::move(p));
}
std::shared_ptr<Source> log_source(std::vector<rds::Group> g) {
    return std::make_shared<LogSource>(std::move(g));
}

void set_programme_for_frequency(uint32_t freq, std::shared_ptr<Source> source) {
    std::lock_guard guard(g_table_lock);
    table()[freq] = std::move(source);
}

std::shared_ptr<Source> programme_for_frequency(uint32_t freq) {
    std::lock_guard guard(g_table_lock);
    auto it = table().find(freq);
    return it == table().end() ? nullptr : it->second;
}

void tune(uint32_t freq) {
    g_tuned = freq;
    if (auto d = active_driver()) d->tune(freq);
}
uint32_t tuned_frequency() {
    return g_tuned.load();
}

RdsDriverSim::RdsDriverSim() : wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
RdsDriverSim::~RdsDriverSim() {
    stop();
    close();
    if (wake_) CloseHandle(wake_);
}

bool RdsDriverSim::open() {
    std::lock_guard guard(lock_);
    if (ring_) return true;
    mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                  sizeof(T_RDS_BLOCK_RING), kRdsRingName);
    if (!mapping_) return false;
    ring_ = static_cast<Ring*>(
        MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(T_RDS_BLOCK_RING)));
    event_ = CreateEventW(nullptr, FALSE, FALSE, kRdsRingEventName);
    if (!ring_ || !event_) {
        if (ring_) UnmapViewOfFile(ring_);
        if (event_) CloseHandle(event_);
        CloseHandle(mapping_);
        ring_ = nullptr;
        event_ = mapping_ = nullptr;
        return false;
    }
    return true;
}

void RdsDriverSim::close() {
    std::lock_guard guard(lock_);
    if (ring_) UnmapViewOfFile(ring_);
    if (event_) CloseHandle(event_);
    if (mapping_) CloseHandle(mapping_);
    ring_ = nullptr;
    event_ = mapping_ = nullptr;
}

void RdsDriverSim::set_faults(const Faults& faults) {
    std::lock_guard guard(lock_);
    faults_ = faults;
    rng_ = faults.seed ? faults.seed : 1;
}

void RdsDriverSim::tune(uint32_t freq) {
    freq_ = freq;
    if (wake_) SetEvent(wake_);
}

// Waits on the platform clock until `until_ms`, a tune or a stop, whichever comes first.
// The deadline is absolute: a manual clock moved between reading it and waiting must not
// push the wake-up a step later.
void RdsDriverSim::wait_platform(uint64_t until_ms) {
    const uint64_t now = ce::clock::now_ms();
    if (now >= until_ms) return;
    if (auto wake = ce::lookup_as<ce::Waitable>(wake_)) {
        ce::Waitable* objects[] = {wake.get()};
        ce::wait_for_objects(objects, false, until_ms);
    } else {
        Sleep(static_cast<DWORD>(std::min<uint64_t>(until_ms - now, 20)));
    }
}

void RdsDriverSim::put(uint32_t word) {
    if (!ring_) return;
    uint32_t w = __atomic_load_n(&ring_->image.dwWriteIndex, __ATOMIC_RELAXED);
    if (w >= kRdsRingSlots) w = 0;
    __atomic_store_n(&ring_->image.adwBlock[w], word, __ATOMIC_RELAXED);
    __atomic_store_n(&ring_->image.dwWriteIndex, (w + 1) % kRdsRingSlots, __ATOMIC_RELEASE);
}

void RdsDriverSim::write_word(uint32_t word) {
    put(word);
    if (event_) SetEvent(event_);
}

void RdsDriverSim::write_raw_index(uint32_t index) {
    if (!ring_) return;
    __atomic_store_n(&ring_->image.dwWriteIndex, index, __ATOMIC_RELEASE);
    if (event_) SetEvent(event_);
}

void RdsDriverSim::write_group(const rds::Group& g) {
    for (int i = 0; i < 4; ++i) write_word(rds::block_word(g.blocks[i], i, g.received[i]));
}

bool RdsDriverSim::wait_taken(uint32_t timeout_ms) {
    auto event = ce::lookup_as<ce::Waitable>(event_);
    if (!event) return true;
    const uint64_t deadline = ce::clock::deadline_after(timeout_ms);
    // A wait in the platform: the reader that takes the event, or stop(), wakes it.
    ce::hub::Interest interest{event->wake_key(), ce::hub::key_of(this)};
    for (;;) {
        const uint32_t mark = interest.mark();
        if (!ce::watch_event_taken(event_)) return true;
        if (stop_) return false;
        if (!interest.sleep(mark, deadline)) return taken();
    }
}

bool RdsDriverSim::taken() const {
    auto event = ce::lookup_as<ce::Waitable>(event_);
    return !event || !event->is_signalled();
}

void RdsDriverSim::start(Pace pace) {
    stop();
    stop_ = false;
    finished_ = false;
    pace_ = pace;
    if (pace == Pace::kStepped) {
        stepped_ = Playing{};
        stepped_.origin_ms = ce::clock::now_ms();
        return;
    }
    thread_ = CreateThread(
        nullptr, 0,
        [](void* self) -> DWORD {
            auto* sim = static_cast<RdsDriverSim*>(self);
            sim->run(sim->pace_);
            return 0;
        },
        this, 0, nullptr);
}

void RdsDriverSim::stop() {
    stop_ = true;
    if (wake_) SetEvent(wake_);
    ce::hub::notify(ce::hub::key_of(this));  // ends a wait_taken()
    if (thread_) {
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        thread_ = nullptr;
    }
}

// At the broadcast rate the blocks already due are written together and the event is set
// once before the next wait: one wake-up of the reader per step of a manual clock, one per
// block on a real one.
void RdsDriverSim::signal(Playing& p) {
    if (p.unsignalled && event_) SetEvent(event_);
    p.unsignalled = false;
}

RdsDriverSim::Played RdsDriverSim::play(Playing& p, Pace pace) {
    auto rnd = [this] {
        rng_ ^= rng_ << 13;
        rng_ ^= rng_ >> 7;
        rng_ ^= rng_ << 17;
        return static_cast<double>(rng_ % 1000000) / 1000000.0;
    };
    while (!stop_) {
        if (p.word == 4) {  // the next group
            if (freq_ != p.freq || !p.source) {
                p.freq = freq_;
                p.source = programme_for_frequency(p.freq);
                p.origin_ms = ce::clock::now_ms();
                p.blocks = 0;
                if (!p.source) {  // silence: nothing to write until the next tune
                    p.wait_until = p.origin_ms + 20;
                    return Played::kWait;
                }
            }
            auto g = p.source->next();
            if (!g) return Played::kEnded;
            Faults f;
            {
                std::lock_guard guard(lock_);
                f = faults_;
                faults_.bad_write_index_once = false;
            }
            if (f.bad_write_index_once) {
                signal(p);
                write_raw_index(500);
            }
            if (f.silence > 0 && rnd() < f.silence) continue;
            for (int i = 0; i < 4; ++i) {
                bool ok = g->received[i] && !(f.bad_block > 0 && rnd() < f.bad_block);
                p.words[i] = rds::block_word(g->blocks[i], i, ok);
            }
            if (f.out_of_order > 0 && rnd() < f.out_of_order) std::swap(p.words[2], p.words[3]);
            p.word = 0;
        }
        bool burst = false;
        if (pace == Pace::kFast) {
            put(p.words[p.word]);
            burst = ++p.burst == kFastBurst;
            if (burst) p.burst = 0;
        } else {
            if (freq_ != p.freq) {  // the rest of the group went with the old station
                p.word = 4;
                continue;
            }
            // Block k of a station is due (k + 1) block times after the tune.
            const uint64_t due =
                p.origin_ms + static_cast<uint64_t>(std::ceil(double(p.blocks + 1) * kBlockMs));
            if (ce::clock::now_ms() < due) {
                p.wait_until = due;
                return Played::kWait;
            }
            ++p.blocks;
            put(p.words[p.word]);
            p.unsignalled = true;
        }
        if (++p.word == 4) groups_.fetch_add(1);
        if (burst) return Played::kBurst;
    }
    return Played::kStopped;
}

void RdsDriverSim::write_due() {
    if (pace_ != Pace::kStepped || finished_) return;
    const Played played = play(stepped_, Pace::kRealtime);
    signal(stepped_);
    played_to_ = ce::clock::now_ms();
    if (played == Played::kEnded) finished_ = true;
}

void RdsDriverSim::run(Pace pace) {
    Playing p;
    p.origin_ms = ce::clock::now_ms();
    for (;;) {
        switch (play(p, pace)) {
            case Played::kWait:
                signal(p);
                played_to_ = ce::clock::now_ms();
                wait_platform(p.wait_until);
                break;
            case Played::kBurst:
                if (event_) SetEvent(event_);
                wait_taken(10000);
                // The decoder has the blocks; give the parser behind it a moment too, so a
                // busy machine does not overflow the library's group ring and lose groups.
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
                break;
            case Played::kEnded:
                signal(p);
                wait_taken(10000);
                finished_ = true;
                return;
            case Played::kStopped:
                signal(p);
                return;
        }
    }
}

namespace {

class DriverInstance final : public ce::devices::Driver {
public:
    bool init(std::u16string_view, DWORD) override {
        if (!sim_->open()) return false;
        sim_->tune(g_tuned.load());
        sim_->start(static_cast<Pace>(g_pace.load()));
        std::lock_guard guard(g_active_lock);
        g_active = sim_;
        return true;
    }
    void deinit() override {
        {
            std::lock_guard guard(g_active_lock);
            if (g_active == sim_) g_active.reset();
        }
        sim_->stop();
        sim_->close();
    }
    ~DriverInstance() override { deinit(); }

private:
    std::shared_ptr<RdsDriverSim> sim_ = std::make_shared<RdsDriverSim>();
};

}  // namespace

void install(Pace pace) {
    g_pace = static_cast<int>(pace);
    static std::once_flag once;
    std::call_once(once, [] {
        ce::devices::register_driver(u"RdsDrv.dll",
                                     [] { return std::make_unique<DriverInstance>(); });
    });
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRdsDriverKey, 0, nullptr, 0, 0, nullptr, &key,
                        &disposition) == ERROR_SUCCESS) {
        static const char16_t kDll[] = u"RdsDrv.dll";
        RegSetValueExW(key, u"Dll", 0, REG_SZ, reinterpret_cast<const BYTE*>(kDll), sizeof kDll);
        RegCloseKey(key);
    }
}

std::shared_ptr<RdsDriverSim> active_driver() {
    std::lock_guard guard(g_active_lock);
    return g_active;
}

}  // namespace unit::rdsdrv
