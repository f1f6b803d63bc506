#include "CWorkThread.h"

CWorkThread::~CWorkThread() {
    // An owner that forgot to join is not waited for here: Run would call a half-destroyed
    // object. The handle is let go.
    if (m_hThread) CloseHandle(m_hThread);
}

BOOL CWorkThread::Start(DWORD creationFlags, DWORD stackSize, LPSECURITY_ATTRIBUTES security) {
    if (m_hThread) return FALSE;
    m_hThread = CreateThread(security, stackSize, &CWorkThread::ThreadProc, this, creationFlags,
                             &m_dwThreadId);
    return m_hThread != nullptr;
}

BOOL CWorkThread::Join(DWORD milliseconds) {
    if (!m_hThread) return TRUE;
    if (WaitForSingleObject(m_hThread, milliseconds) != WAIT_OBJECT_0) return FALSE;
    CloseHandle(m_hThread);
    m_hThread = nullptr;
    m_dwThreadId = 0;
    return TRUE;
}

DWORD WINAPI CWorkThread::ThreadProc(LPVOID self) {
    return static_cast<CWorkThread*>(self)->Run();
}
