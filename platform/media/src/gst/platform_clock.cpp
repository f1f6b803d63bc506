#include "gst/platform_clock.h"

#include <glib.h>

#include <algorithm>
#include <functional>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "ce/clock.h"
#include "ce/hub.h"

namespace ce::media::gst {
namespace {

bool unscheduled(GstClockEntry* e) {
    return std::atomic_ref<GstClockReturn>(e->status).load() == GST_CLOCK_UNSCHEDULED;
}

// The entries waited on asynchronously, served by one thread per clock.
struct AsyncWaits {
    std::mutex mu;
    std::vector<GstClockEntry*> entries;  // each with a reference of ours
    std::thread worker;
    bool stopping = false;
};

}  // namespace
}  // namespace ce::media::gst

struct HuManualClock {
    GstClock parent;
    ce::media::gst::AsyncWaits* async;
    std::function<GstClockTime()>* source;  // the clock's time; the platform's when null
};
struct HuManualClockClass {
    GstClockClass parent_class;
};

G_DEFINE_TYPE(HuManualClock, hu_manual_clock, GST_TYPE_CLOCK)

namespace ce::media::gst {
namespace {

GstClockTime manual_internal_time(GstClock* clock) {
    auto* self = reinterpret_cast<HuManualClock*>(clock);
    if (self->source) return (*self->source)();
    return ce::clock::now_ms() * GST_MSECOND;
}

// How long, on the platform clock, until `clock` may reach `target` (at least 1 ms), so a
// wait re-checks a clock that runs at its own pace.
uint64_t deadline_for(GstClock* clock, GstClockTime target) {
    GstClockTime now = gst_clock_get_time(clock);
    uint64_t ahead_ms = target > now ? (target - now + GST_MSECOND - 1) / GST_MSECOND : 0;
    return ce::clock::now_ms() + std::max<uint64_t>(ahead_ms, 1);
}
GstClockTime manual_resolution(GstClock*) {
    return GST_MSECOND;
}

GstClockReturn manual_wait(GstClock* clock, GstClockEntry* entry, GstClockTimeDiff* jitter) {
    // The pipeline never calibrates this clock, so its time is the platform's.
    GstClockTime target = GST_CLOCK_ENTRY_TIME(entry);
    GstClockTime start = gst_clock_get_time(clock);
    if (jitter) *jitter = GST_CLOCK_DIFF(target, start);
    if (start >= target) return GST_CLOCK_EARLY;
    auto reached = [&] { return unscheduled(entry) || gst_clock_get_time(clock) >= target; };
    while (!reached()) hub::wait_until(reached, deadline_for(clock, target));
    return unscheduled(entry) ? GST_CLOCK_UNSCHEDULED : GST_CLOCK_OK;
}

void serve_async(GstClock* clock, AsyncWaits* waits) {
    // The entries' times follow the clock's source, which nobody notifies: any change.
    hub::Interest interest(hub::any_change);
    for (;;) {
        std::vector<GstClockEntry*> due;
        uint64_t next = ce::clock::kForever;
        {
            std::lock_guard guard(waits->mu);
            if (waits->stopping) return;
            auto now = gst_clock_get_time(clock);
            for (auto it = waits->entries.begin(); it != waits->entries.end();) {
                GstClockEntry* e = *it;
                GstClockTime at = GST_CLOCK_ENTRY_TIME(e);
                if (unscheduled(e)) {
                    gst_clock_id_unref(e);
                    it = waits->entries.erase(it);
                } else if (at <= now) {
                    due.push_back(e);
                    it = waits->entries.erase(it);
                } else {
                    next = std::min<uint64_t>(next, deadline_for(clock, at));
                    ++it;
                }
            }
        }
        for (GstClockEntry* e : due) {
            if (e->func) e->func(clock, GST_CLOCK_ENTRY_TIME(e), e, e->user_data);
            if (e->type == GST_CLOCK_ENTRY_PERIODIC && !unscheduled(e)) {
                e->time += e->interval;
                std::lock_guard guard(waits->mu);
                waits->entries.push_back(e);
            } else {
                gst_clock_id_unref(e);
            }
        }
        if (!due.empty()) continue;
        uint32_t seen = interest.mark();
        {
            std::lock_guard guard(waits->mu);
            if (waits->stopping) return;
            bool changed = std::any_of(waits->entries.begin(), waits->entries.end(),
                                       [](GstClockEntry* e) { return unscheduled(e); });
            if (changed) continue;
        }
        if (ce::clock::now_ms() < next) interest.sleep(seen, next);
    }
}

GstClockReturn manual_wait_async(GstClock* clock, GstClockEntry* entry) {
    auto* self = reinterpret_cast<HuManualClock*>(clock);
    AsyncWaits* waits = self->async;
    {
        std::lock_guard guard(waits->mu);
        waits->entries.push_back(static_cast<GstClockEntry*>(gst_clock_id_ref(entry)));
        if (!waits->worker.joinable()) waits->worker = std::thread(serve_async, clock, waits);
    }
    hub::notify();
    return GST_CLOCK_OK;
}

void manual_unschedule(GstClock*, GstClockEntry* entry) {
    std::atomic_ref<GstClockReturn>(entry->status).store(GST_CLOCK_UNSCHEDULED);
    hub::notify();
}

}  // namespace
}  // namespace ce::media::gst

static void hu_manual_clock_finalize(GObject* object) {
    auto* self = reinterpret_cast<HuManualClock*>(object);
    auto* waits = self->async;
    {
        std::lock_guard guard(waits->mu);
        waits->stopping = true;
    }
    ce::hub::notify();
    if (waits->worker.joinable()) waits->worker.join();
    for (GstClockEntry* e : waits->entries) gst_clock_id_unref(e);
    delete waits;
    delete self->source;
    G_OBJECT_CLASS(hu_manual_clock_parent_class)->finalize(object);
}

static void hu_manual_clock_class_init(HuManualClockClass* klass) {
    using namespace ce::media::gst;
    GstClockClass* c = GST_CLOCK_CLASS(klass);
    c->get_internal_time = manual_internal_time;
    c->get_resolution = manual_resolution;
    c->wait = manual_wait;
    c->wait_async = manual_wait_async;
    c->unschedule = manual_unschedule;
    G_OBJECT_CLASS(klass)->finalize = hu_manual_clock_finalize;
}

static void hu_manual_clock_init(HuManualClock* self) {
    self->async = new ce::media::gst::AsyncWaits;
}

namespace ce::media::gst {

GRef<GstClock> platform_clock() {
    if (ce::clock::is_manual())
        return GRef<GstClock>::adopt(
            GST_CLOCK(g_object_new(hu_manual_clock_get_type(), "name", "platform-clock", nullptr)));
    return GRef<GstClock>::adopt(gst_system_clock_obtain());
}

GRef<GstClock> clock_from(std::function<GstClockTime()> now, const char* name) {
    auto clock = GRef<GstClock>::adopt(
        GST_CLOCK(g_object_new(hu_manual_clock_get_type(), "name", name, nullptr)));
    reinterpret_cast<HuManualClock*>(clock.get())->source =
        new std::function<GstClockTime()>(std::move(now));
    return clock;
}

}  // namespace ce::media::gst
