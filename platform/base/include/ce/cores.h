#pragma once
// How many cores the process may run on, and how many of them nothing else wants right
// now: work shared out over threads is sized by the second, since a thread that waits for
// a core costs more than the work it was given.

namespace ce {

// The cores this process may run on (its affinity), at least 1.
unsigned cores_here();

// Of those, the ones no other runnable thread of the host is waiting for or running on at
// this moment, the caller not counted (the host's count of runnable threads in
// $HEADUNIT_PROC/loadavg, default /proc); 0 when the host does not say.
unsigned cores_free();

}  // namespace ce
