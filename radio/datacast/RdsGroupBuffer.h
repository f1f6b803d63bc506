#pragma once
// CRdsGroupBuffer: the ring of complete groups between the decoder (the only writer) and
// the parser (the only reader). A full ring drops the newest group, so the parser still
// finds the groups it fell behind on.
#include <array>
#include <atomic>

#include "ce/types.h"

struct T_RDS_GROUP {
    WORD awBlock[4];  // A, B, C, D
};

class CRdsGroupBuffer {
public:
    static constexpr WORD kGroups = 100;

    CRdsGroupBuffer();
    ~CRdsGroupBuffer();
    CRdsGroupBuffer(const CRdsGroupBuffer&) = delete;
    CRdsGroupBuffer& operator=(const CRdsGroupBuffer&) = delete;

    void Empty();
    bool IsNotEmpty() const;
    // Waits on hEventBufferNotEmpty up to the time-out (sleeps that long without the event).
    void WaitGroup(DWORD dwTimeoutMs);
    // The group at the read index, four zero words when the ring is empty.
    T_RDS_GROUP Pop();

    void StoreA(WORD w) { m_pending.awBlock[0] = w; }
    void StoreB(WORD w) { m_pending.awBlock[1] = w; }
    void StoreC(WORD w) { m_pending.awBlock[2] = w; }
    void StoreDAndCommit(WORD w);

    // Wakes a waiting reader (used to stop the parser).
    void Wake();
    HANDLE EventHandle() const { return m_hEventBufferNotEmpty; }
    DWORD Dropped() const { return m_dwDropped.load(); }

private:
    std::atomic<WORD> m_wWrite{0};
    std::atomic<WORD> m_wRead{0};
    std::array<T_RDS_GROUP, kGroups> m_groups{};
    T_RDS_GROUP m_pending{};
    std::atomic<DWORD> m_dwDropped{0};
    HANDLE m_hEventBufferNotEmpty = nullptr;
};
