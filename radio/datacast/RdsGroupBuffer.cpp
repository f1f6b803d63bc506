/*
 * Queues complete groups between one writer and one reader without a lock: the writer advances
 * m_wWrite, the reader m_wRead. Equal indexes mean empty, so one slot always stays free. The event
 * only wakes the reader, which must check the indexes itself.
 */
#include "RdsGroupBuffer.h"

#include "DatacastLog.h"
#include "ce/clock.h"
#include "ce/kernel.h"

CRdsGroupBuffer::CRdsGroupBuffer() {
    // Auto-reset: several commits before a wait leave a single signal, so one wake-up may stand
    // for many groups.
    m_hEventBufferNotEmpty = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!m_hEventBufferNotEmpty)
        DcLog("ERROR: Can't CreateEvent CRdsGroupBuffer::hEventBufferNotEmpty!\r\n");
}

CRdsGroupBuffer::~CRdsGroupBuffer() {
    if (m_hEventBufferNotEmpty) CloseHandle(m_hEventBufferNotEmpty);
}

void CRdsGroupBuffer::Empty() {
    m_wRead.store(m_wWrite.load(std::memory_order_acquire));
}

bool CRdsGroupBuffer::IsNotEmpty() const {
    return m_wRead.load(std::memory_order_acquire) != m_wWrite.load(std::memory_order_acquire);
}

void CRdsGroupBuffer::WaitGroup(DWORD dwTimeoutMs) {
    if (m_hEventBufferNotEmpty)
        WaitForSingleObject(m_hEventBufferNotEmpty, dwTimeoutMs);
    else
        Sleep(dwTimeoutMs);
}

T_RDS_GROUP CRdsGroupBuffer::Pop() {
    WORD r = m_wRead.load(std::memory_order_relaxed);
    // An empty ring gives an all-zero group; IsNotEmpty tells the two cases apart.
    if (r == m_wWrite.load(std::memory_order_acquire)) return T_RDS_GROUP{};
    T_RDS_GROUP g = m_groups[r];
    // Released only after the copy, because the writer may then reuse the slot.
    m_wRead.store(static_cast<WORD>((r + 1) % kGroups), std::memory_order_release);
    return g;
}

void CRdsGroupBuffer::StoreDAndCommit(WORD w) {
    m_pending.awBlock[3] = w;
    WORD wr = m_wWrite.load(std::memory_order_relaxed);
    WORD next = static_cast<WORD>((wr + 1) % kGroups);
    if (next == m_wRead.load(std::memory_order_acquire)) {
        // Full: keep what is queued and lose this group.
        m_dwDropped.fetch_add(1);
    } else {
        m_groups[wr] = m_pending;
        // Published after the group is copied, so the reader never sees a half-written slot.
        m_wWrite.store(next, std::memory_order_release);
    }
    if (m_hEventBufferNotEmpty) SetEvent(m_hEventBufferNotEmpty);
}

void CRdsGroupBuffer::Wake() {
    if (m_hEventBufferNotEmpty) SetEvent(m_hEventBufferNotEmpty);
}
