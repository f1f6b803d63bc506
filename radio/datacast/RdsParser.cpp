/*
 * Drains the group ring and passes the groups to Dispatch. Init starts the thread and DeInit joins
 * it, while Start and Stop only switch m_bAccept, so the thread lives on from one station to the
 * next. In caller-thread mode there is no thread, and the host's call reaches DispatchQueued
 * directly.
 */
#include "RdsParser.h"

#include "AfManager.h"
#include "DatacastLog.h"
#include "TransactorCt.h"
#include "TransactorEon.h"
#include "TransactorFlag.h"
#include "TransactorRt.h"
#include "ce/clock.h"
#include "ce/kernel.h"

namespace {
constexpr DWORD kWaitMs = 500;
constexpr DWORD kJoinMs = 5000;
}  // namespace

CRdsParser::~CRdsParser() {
    if (m_hThread) CloseHandle(m_hThread);
}

int CRdsParser::Init(CRdsGroupBuffer* pRing) {
    m_pRing = pRing;
    m_hThread = ::CreateThread(nullptr, 0, &CRdsParser::ThreadEntry, this, 0, nullptr);
    if (!m_hThread) {
        DcLog("Error: Can't CreateThread Thrd_RdsParser! \r\n");
        return 0;
    }
    m_bCreated = true;
    return 1;
}

int CRdsParser::Start() {
    if (!m_bCreated) return 0;
    if (m_rx.pAfMan) m_rx.pAfMan->ResetStation();
    if (m_rx.pTp) m_rx.pTp->Reset();
    if (m_rx.pTa) m_rx.pTa->Reset();
    if (m_rx.pMs) m_rx.pMs->Reset();
    if (m_rx.pPty) m_rx.pPty->Reset();
    if (m_rx.pRt) m_rx.pRt->Reset();
    if (m_rx.pCt) m_rx.pCt->Reset();
    if (m_rx.pEon) m_rx.pEon->Reset();
    if (m_pRing) m_pRing->Empty();
    // Set last: after a Stop, groups are thrown away until here, so none reaches a receiver that
    // is still to be reset.
    m_bAccept = true;
    return 1;
}

int CRdsParser::Stop() {
    if (!m_bCreated) return 0;
    m_bAccept = false;
    return 1;
}

int CRdsParser::DeInit() {
    if (!m_hThread) return 1;
    // The flag goes up before the wake, so the woken thread sees it and leaves instead of waiting
    // again.
    m_bStop = true;
    if (m_pRing) m_pRing->Wake();
    if (WaitForSingleObject(m_hThread, kJoinMs) != WAIT_OBJECT_0) {
        DcLog("ERROR: CRdsParser::DeInit: Can't kill the thread RdsParser!\r\n");
        return 0;
    }
    CloseHandle(m_hThread);
    m_hThread = nullptr;
    m_bCreated = false;
    return 1;
}

DWORD CRdsParser::ThreadEntry(LPVOID pThis) {
    return static_cast<CRdsParser*>(pThis)->ThreadProc();
}

DWORD CRdsParser::ThreadProc() {
    for (;;) {
        if (m_bStop) break;
        if (!m_pRing) {
            Sleep(100);
            continue;
        }
        m_pRing->WaitGroup(kWaitMs);
        if (m_bStop) break;
        DispatchQueued();
    }
    return 0;
}

// Groups are popped even while not accepting, so stale ones do not pile up; n counts those too.
size_t CRdsParser::DispatchQueued() {
    size_t n = 0;
    for (; m_pRing && m_pRing->IsNotEmpty(); ++n) {
        T_RDS_GROUP g = m_pRing->Pop();
        if (m_bAccept) Dispatch(g);
    }
    return n;
}
