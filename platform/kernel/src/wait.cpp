// WaitForSingleObject and WaitForMultipleObjects over the hub: check the objects, sleep
// until one of them changes or the deadline passes, check again.
#include <algorithm>
#include <vector>

#include "ce/clock.h"
#include "ce/error.h"
#include "ce/hub.h"
#include "ce/sync.h"

namespace ce {
namespace {

// One pass over the objects; true when the wait is satisfied (and the objects taken).
bool try_take(std::span<Waitable* const> objects, bool wait_all, size_t& index) {
    if (!wait_all) {
        for (size_t i = 0; i < objects.size(); ++i) {
            if (objects[i]->try_acquire()) {
                index = i;
                return true;
            }
        }
        return false;
    }
    // Look first, so that a wait that cannot be satisfied takes nothing even for a moment.
    for (auto* o : objects)
        if (!o->is_signalled()) return false;
    for (size_t i = 0; i < objects.size(); ++i) {
        if (!objects[i]->try_acquire()) {
            // Someone took one between the look and the take: give back what we took.
            while (i-- > 0) objects[i]->undo_acquire();
            return false;
        }
    }
    index = 0;
    return true;
}

}  // namespace

std::optional<size_t> wait_for_objects(std::span<Waitable* const> objects, bool wait_all,
                                       uint64_t deadline_ms) {
    // The deadline is checked on every pass: a unit that keeps notifying (a wait-all that
    // gives back what it took notifies too) must not keep a wait alive past its time.
    hub::Interest interest{std::span<const hub::Key>()};
    for (auto* o : objects) interest.add(o->wake_key());
    for (;;) {
        uint32_t seen = interest.mark();
        size_t index = 0;
        if (try_take(objects, wait_all, index)) return index;
        if (deadline_ms != clock::kForever && clock::now_ms() >= deadline_ms) return std::nullopt;
        interest.sleep(seen, deadline_ms);
    }
}

}  // namespace ce

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all,
                             DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<ce::Waitable>> held;
    std::vector<ce::Waitable*> objects;
    held.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        auto w = ce::lookup_as<ce::Waitable>(handles[i]);
        if (!w) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objects.push_back(w.get());
        held.push_back(std::move(w));
    }
    if (wait_all) {
        // One object twice could never be taken twice at once.
        auto sorted = objects;
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return WAIT_FAILED;
        }
    }
    auto index =
        ce::wait_for_objects(objects, wait_all != FALSE, ce::clock::deadline_after(milliseconds));
    if (!index) return WAIT_TIMEOUT;
    return WAIT_OBJECT_0 + static_cast<DWORD>(*index);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}
