#pragma once
// CRdsDecoder: reads the driver's block ring on its thread Thrd_RdsDecoder, checks each
// block word and hands complete groups A-B-C-D to the group ring. The examination and the
// pass over new slots are plain calls, so they run without the thread in tests.
#include <atomic>
#include <cstdint>

#include "system/RdsBlockRing.h"
#include "ce/types.h"

class CRdsGroupBuffer;

class CRdsDecoder {
public:
    // hDataEvent: the driver's event, not owned (may be null: the thread then polls).
    CRdsDecoder(CRdsGroupBuffer* pRing, HANDLE hDataEvent);
    ~CRdsDecoder();
    CRdsDecoder(const CRdsDecoder&) = delete;
    CRdsDecoder& operator=(const CRdsDecoder&) = delete;

    // Starts Thrd_RdsDecoder; 0 when it cannot start.
    int CreateThread();
    // The stages are driven by the caller instead of the thread (tests, tools).
    int UseCallerThread() {
        m_bCreated = true;
        return 1;
    }
    // On the caller's thread, what the thread does by now: the pass over the driver's ring
    // that its wait for the driver's event (or its time-out) would end with; false when that
    // wait would not end yet.
    bool RunDue();
    int Start();  // accept on, quality history 0
    int Stop();   // accept off, quality history 0
    // Around a retune: accept off / on, the quality history kept (the new station's blocks
    // go on counting into it).
    int Pause();
    int Resume();
    // Ends the thread: 1 when it ended within 5000 ms, else 0 (the object must then stay).
    int DeInit();

    // One block word; true when it was valid in sequence.
    bool Examine(DWORD dwWord);
    // The slots from the read index up to writeIndex, as one wake-up of the thread does.
    void Pump(const T_RDS_BLOCK_RING& ring, DWORD dwWriteIndex);

    BYTE Quality() const;
    bool Accepting() const { return m_bAccept.load(); }
    DWORD ReadIndex() const { return m_dwReadIndex; }

private:
    static DWORD ThreadEntry(LPVOID pThis);
    DWORD ThreadProc();
    // The driver's ring, mapped read-only; null (logged) when it cannot be.
    static const T_RDS_BLOCK_RING* MapRing(HANDLE* phMap);

    CRdsGroupBuffer* m_pRing;
    HANDLE m_hDataEvent;
    DWORD m_dwReadIndex = 0;
    DWORD m_dwLastWriteIndex = 0;
    HANDLE m_hThread = nullptr;
    std::atomic<bool> m_bStop{false};
    bool m_bCreated = false;
    std::atomic<bool> m_bAccept{false};
    bool m_bLastAccept = false;
    std::atomic<DWORD> m_dwQuality{0};
    std::atomic<DWORD> m_dwSampleCount{0};  // reset by Start and Stop from the radio's threads
    int m_nExpected = 0;
    // RunDue: the ring it reads, and when the thread's wait would time out (0: not begun).
    const T_RDS_BLOCK_RING* m_pCallerRing = nullptr;
    HANDLE m_hCallerMap = nullptr;
    bool m_bCallerMapTried = false;
    uint64_t m_qwWaitEnd = 0;
};
