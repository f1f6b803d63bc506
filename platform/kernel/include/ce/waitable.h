#pragma once
// What WaitForSingleObject and WaitForMultipleObjects wait on. Threads, processes and
// events derive from Waitable; other areas (serial ports, window message queues, address
// notifications) derive their own objects from it so that one wait covers them all.
//
// A wait never blocks on an object directly: it checks the objects' states and sleeps on
// the wake-up hub (ce/hub.h) until one of them changes. Whoever changes a state that a
// wait may be satisfied by calls ce::hub::notify(object.wake_key()) afterwards.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "ce/handles.h"
#include "ce/hub.h"

namespace ce {

class Waitable : public Object {
public:
    // True when a wait on the object would be satisfied now; takes nothing.
    virtual bool is_signalled() const = 0;
    // Takes the object for a satisfied wait, atomically, so that of two waiters racing for
    // an auto-reset event exactly one wins. Objects that a wait does not consume (threads,
    // processes, manual-reset events) just report is_signalled().
    virtual bool try_acquire() { return is_signalled(); }
    // Gives back what a successful try_acquire took, when a wait for all objects could not
    // take every one of them. Notifies the object's key when it gave something back.
    virtual void undo_acquire() {}
    // The key the hub wakes this object's waiters by: the object's own address, unless its
    // state is shared with other processes (then a key every process computes alike).
    virtual hub::Key wake_key() const { return hub::key_of(this); }
};

// The kernel's wait over objects that are not (or not only) behind handles, for the other
// areas' own waiting calls. Returns the index of the object that satisfied the wait (for
// wait-all, 0), or nullopt when the platform clock reached deadline_ms first
// (ce::clock::kForever: no deadline). Wait-any takes the lowest signalled index; wait-all
// takes every object or none. The caller keeps the objects alive.
std::optional<size_t> wait_for_objects(std::span<Waitable* const> objects, bool wait_all,
                                       uint64_t deadline_ms);

}  // namespace ce
