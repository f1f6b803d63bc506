// Events. The state word lives in a block shared by every handle of the event (in every
// process, for a named one); an auto-reset event is consumed by compare-exchange, so of
// any number of waiters in any processes exactly one takes each SetEvent.
#include <sys/stat.h>

#include <atomic>

#include "ce/debug.h"
#include "ce/error.h"
#include "ce/hub.h"
#include "ce/sync.h"
#include "named_object.h"

namespace ce::kernel {
namespace {

// The shared block of an event, as it lies in the runtime folder's file.
struct EventImage {
    uint32_t signalled;     // 0, 1, or kWatched; changed only atomically
    uint32_t manual_reset;  // fixed at creation
};
static_assert(sizeof(EventImage) == 8);
static_assert(std::atomic_ref<uint32_t>::required_alignment <= alignof(EventImage));

// Set, and a thread waits until a wait takes it (ce::watch_event_taken): the taker notifies.
constexpr uint32_t kWatched = 2;

class Event final : public Waitable {
public:
    explicit Event(SharedBlock block) : block_(std::move(block)), key_(key_for(block_)) {}

    bool is_signalled() const override { return word().load(std::memory_order_acquire) != 0; }
    bool try_acquire() override {
        if (manual_reset()) return is_signalled();
        auto w = word();
        uint32_t v = w.load(std::memory_order_acquire);
        while (v != 0) {
            if (w.compare_exchange_weak(v, 0, std::memory_order_acq_rel)) {
                if (v == kWatched) hub::notify(key_);
                return true;
            }
        }
        return false;
    }
    void undo_acquire() override {
        if (manual_reset()) return;
        set();
    }
    void set() {
        uint32_t clear = 0;  // a set event stays as it is, watched or not
        word().compare_exchange_strong(clear, 1, std::memory_order_acq_rel);
        hub::notify(key_);
    }
    void reset() {
        if (word().exchange(0, std::memory_order_acq_rel) == kWatched) hub::notify(key_);
    }
    // Whether the event is still set; if so, marked so that whoever takes or resets it
    // notifies its key.
    bool watch() {
        auto w = word();
        uint32_t v = w.load(std::memory_order_acquire);
        while (v != 0 && v != kWatched) {
            if (w.compare_exchange_weak(v, kWatched, std::memory_order_acq_rel)) return true;
        }
        return v != 0;
    }

private:
    EventImage* image() const { return static_cast<EventImage*>(block_.memory.get()); }
    std::atomic_ref<uint32_t> word() const { return std::atomic_ref<uint32_t>(image()->signalled); }
    bool manual_reset() const { return image()->manual_reset != 0; }
    hub::Key wake_key() const override { return key_; }

    // A named event's waiters may be in any process: its key is its file's identity.
    hub::Key key_for(const SharedBlock& block) const {
        struct stat st {};
        if (block.file.fd.get() >= 0 && ::fstat(block.file.fd.get(), &st) == 0)
            return hub::unit_key("event", st.st_dev, st.st_ino);
        return hub::key_of(this);
    }

    SharedBlock block_;
    hub::Key key_;
};

HANDLE open_event(LPCWSTR name, NamedOpen mode, BOOL manual_reset, BOOL initial_state) {
    EventImage initial{initial_state ? 1u : 0u, manual_reset ? 1u : 0u};
    auto block = open_shared_block("event", name, mode, &initial, sizeof initial);
    if (!block) return nullptr;
    bool existed = block->file.existed;
    HANDLE h = insert_handle(std::make_shared<Event>(std::move(*block)));
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

}  // namespace
}  // namespace ce::kernel

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state, LPCWSTR name) {
    return ce::kernel::open_event(name, ce::kernel::NamedOpen::create_or_open, manual_reset,
                                  initial_state);
}

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HANDLE h = ce::kernel::open_event(name, ce::kernel::NamedOpen::open_existing, FALSE, FALSE);
    if (h) SetLastError(ERROR_SUCCESS);
    return h;
}

BOOL EventModify(HANDLE handle, DWORD function) {
    auto event = ce::lookup_as<ce::kernel::Event>(handle);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    switch (function) {
        case EVENT_SET:
            event->set();
            return TRUE;
        case EVENT_RESET:
            event->reset();
            return TRUE;
        case EVENT_PULSE:
            ce::log_line("Kernel", "Warning: EventModify(EVENT_PULSE) is not supported");
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
    }
}

bool ce::watch_event_taken(HANDLE handle) {
    auto event = ce::lookup_as<ce::kernel::Event>(handle);
    return event && event->watch();
}

BOOL SetEvent(HANDLE event) {
    return EventModify(event, EVENT_SET);
}
BOOL ResetEvent(HANDLE event) {
    return EventModify(event, EVENT_RESET);
}
