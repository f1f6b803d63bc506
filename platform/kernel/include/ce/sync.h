#pragma once
// Waits, events, mutexes and critical sections.
//
// Named events and mutexes live in the runtime folder's namespace (ce/runtime.h), so every
// process of the unit meets them and parallel tests never do; names are matched without
// case. A named object exists while any process holds a handle to it; when the last holder
// closes it or dies, however it dies, the name is free again and a new object starts clean.
#include <mutex>

#include "ce/types.h"
#include "ce/waitable.h"

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64

// Waits until the object is signalled or the timeout (ms, INFINITE) passes on the platform
// clock: WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED with ERROR_INVALID_HANDLE.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Wait-any: WAIT_OBJECT_0 + the lowest index that is signalled. Wait-all: WAIT_OBJECT_0 once
// every object is signalled, taking all of them at once or none.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds);

// Events.
#define EVENT_ALL_ACCESS 0x001F0003u
#define EVENT_PULSE 1
#define EVENT_RESET 2
#define EVENT_SET 3

// A named event that exists already is returned as it is (its own reset mode and state),
// with ERROR_ALREADY_EXISTS.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state,
                    LPCWSTR name);
// Opens an existing named event; null with ERROR_FILE_NOT_FOUND when there is none.
HANDLE OpenEventW(DWORD desired_access, BOOL inherit, LPCWSTR name);
// EVENT_SET or EVENT_RESET (pulsing is not offered: ERROR_NOT_SUPPORTED).
BOOL EventModify(HANDLE event, DWORD function);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
#define CreateEvent CreateEventW
#define OpenEvent OpenEventW

namespace ce {
// For a thread that hands something over through an auto-reset event and waits until a wait
// took it: whether the event is still set. While it is, the wait that takes it (or a reset)
// notifies the event's key, so the caller sleeps on that key (ce::hub::Interest on the
// event's wake_key()) rather than polling. False for a handle that is no event.
bool watch_event_taken(HANDLE event);
}  // namespace ce

// Mutexes, as the programs use them: a named single-instance guard. A named mutex that
// exists already is returned with ERROR_ALREADY_EXISTS and without ownership.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, LPCWSTR name);
// Gives up the calling thread's ownership (ERROR_NOT_OWNER when it owns nothing); the
// mutex itself stays as long as handles to it are open.
BOOL ReleaseMutex(HANDLE mutex);
#define CreateMutex CreateMutexW

// Critical sections: re-entrant locks of one process. The lock is built with the struct,
// so Initialize and Delete only mark its lifetime as the system's code expects.
struct CRITICAL_SECTION {
    std::recursive_mutex lock;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
