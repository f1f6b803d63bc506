#pragma once
// Threads. A thread handle is waitable and is signalled when the thread ends; its exit
// code is the start routine's result (STILL_ACTIVE while it runs). Thread ids are the
// host's thread ids, process ids the host's process ids.
#include "ce/types.h"

#ifndef WINAPI
#define WINAPI
#endif

using LPTHREAD_START_ROUTINE = DWORD(WINAPI*)(LPVOID parameter);

// Thread priorities of the unit's platform: a lower number is a higher priority.
#define THREAD_PRIORITY_TIME_CRITICAL 0
#define THREAD_PRIORITY_HIGHEST 1
#define THREAD_PRIORITY_ABOVE_NORMAL 2
#define THREAD_PRIORITY_NORMAL 3
#define THREAD_PRIORITY_BELOW_NORMAL 4
#define THREAD_PRIORITY_LOWEST 5
#define THREAD_PRIORITY_ABOVE_IDLE 6
#define THREAD_PRIORITY_IDLE 7

// The stack size and creation flags are accepted and not used (threads start at once with
// the host's default stack). Null with ERROR_NOT_ENOUGH_MEMORY when no thread can start.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, DWORD stack_size,
                    LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD creation_flags,
                    LPDWORD thread_id);
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
// A pseudo-handle that names the calling thread in SetThreadPriority.
HANDLE GetCurrentThread();
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exit_code);
// Records the priority (0-7); the host scheduler is left alone.
BOOL SetThreadPriority(HANDLE thread, int priority);
// A running thread cannot be cut off safely on this platform (its locks and heap would be
// left torn), so this waits for the thread to end on its own (every caller has asked it to
// stop before) and then reports exit_code as the thread's exit code.
BOOL TerminateThread(HANDLE thread, DWORD exit_code);
