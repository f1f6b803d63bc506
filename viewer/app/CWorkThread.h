#pragma once
// The viewer's thread base: Start runs Run on a thread of its own. Stopping is the owner's
// business (Run returns when the owner signals it); the owner joins the thread before the
// object ends.
#include "ce/kernel.h"

class CWorkThread {
public:
    CWorkThread() = default;
    CWorkThread(const CWorkThread&) = delete;
    CWorkThread& operator=(const CWorkThread&) = delete;
    virtual ~CWorkThread();

    virtual DWORD Run() = 0;

    // Non-zero when the thread was created; 0 when one was started already or creation failed.
    BOOL Start(DWORD creationFlags = 0, DWORD stackSize = 0,
               LPSECURITY_ATTRIBUTES security = nullptr);
    // Waits for the thread to end and lets its handle go; TRUE when no thread is left.
    BOOL Join(DWORD milliseconds = INFINITE);

    HANDLE GetThreadHandle() const { return m_hThread; }
    DWORD GetThreadId() const { return m_dwThreadId; }

private:
    static DWORD WINAPI ThreadProc(LPVOID self);

    HANDLE m_hThread = nullptr;
    DWORD m_dwThreadId = 0;
};
