/*
 * Turns the driver's block words into groups for the group ring and keeps a reception quality
 * history. Either the thread or RunDue waits for the driver's event or a time-out, reads the write
 * index and calls Pump, which passes each new slot to Examine. CreateThread or UseCallerThread
 * must come before Start, Stop, Pause and Resume, which otherwise return 0. Those four only set
 * atomics that the next pass picks up.
 */
#include "RdsDecoder.h"

#include <bit>

#include "BitField.h"
#include "DatacastLog.h"
#include "RdsGroupBuffer.h"
#include "ce/clock.h"
#include "ce/kernel.h"

namespace {
constexpr DWORD kWaitMs = 300;
constexpr DWORD kJoinMs = 5000;

DWORD LoadWord(const DWORD* p) {
    // The acquire load keeps the reads of the slots from moving ahead of the read of the write
    // index that announces them.
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}
}  // namespace

CRdsDecoder::CRdsDecoder(CRdsGroupBuffer* pRing, HANDLE hDataEvent)
    : m_pRing(pRing), m_hDataEvent(hDataEvent) {}

// Closing the handle does not end the thread, which still uses this object, so DeInit must have
// returned 1 first.
CRdsDecoder::~CRdsDecoder() {
    if (m_hThread) CloseHandle(m_hThread);
    if (m_pCallerRing) UnmapViewOfFile(m_pCallerRing);
    if (m_hCallerMap) CloseHandle(m_hCallerMap);
}

int CRdsDecoder::CreateThread() {
    // Cleared here, not by the thread: a DeInit may come before the thread first runs.
    m_bStop = false;
    m_hThread = ::CreateThread(nullptr, 0, &CRdsDecoder::ThreadEntry, this, 0, nullptr);
    if (!m_hThread) {
        DcLog("Error: Can't CreateThread Thrd_RdsDecoder! \r\n");
        return 0;
    }
    m_bCreated = true;
    return 1;
}

int CRdsDecoder::Start() {
    if (!m_bCreated) return 0;
    m_dwQuality = 0;
    m_dwSampleCount = 0;
    m_bAccept = true;
    return 1;
}

int CRdsDecoder::Stop() {
    if (!m_bCreated) return 0;
    m_bAccept = false;
    m_dwQuality = 0;
    m_dwSampleCount = 0;
    return 1;
}

int CRdsDecoder::Pause() {
    if (!m_bCreated) return 0;
    m_bAccept = false;
    return 1;
}

int CRdsDecoder::Resume() {
    if (!m_bCreated) return 0;
    m_bAccept = true;
    return 1;
}

int CRdsDecoder::DeInit() {
    if (!m_hThread) return 1;
    // The flag is set before the event, so that the woken thread finds it. Without an event the
    // thread sees it after its current wait, at most about 300 ms later.
    m_bStop = true;
    if (m_hDataEvent) SetEvent(m_hDataEvent);
    // On a time-out the handle is kept, so DeInit can be called again.
    if (WaitForSingleObject(m_hThread, kJoinMs) != WAIT_OBJECT_0) {
        DcLog("ERROR: RdsIST_DeInit: Can't kill the thread RdsDec!\r\n");
        return 0;
    }
    CloseHandle(m_hThread);
    m_hThread = nullptr;
    m_bCreated = false;
    return 1;
}

// Accepts a word only if all status bits are set, the zero bits are clear and its block number is
// the expected one. After 0, 1, 3 the 3 is refused and the next word must be block 0, so a group
// with a gap is never committed.
bool CRdsDecoder::Examine(DWORD dwWord) {
    int nId = static_cast<int>(GetBits<20, 2>(dwWord));
    bool bBad = (dwWord & kRdsBlockStatusMask) != kRdsBlockStatusMask ||
                (dwWord & kRdsBlockZeroMask) != 0 || nId != m_nExpected || !m_pRing;
    if (bBad) {
        m_nExpected = 0;
        return false;
    }
    WORD wInfo = static_cast<WORD>(GetBits<0, 16>(dwWord));
    bool bAccept = m_bAccept.load();
    switch (nId) {
        case 0:
            if (bAccept) m_pRing->StoreA(wInfo);
            break;
        case 1:
            if (bAccept) m_pRing->StoreB(wInfo);
            break;
        case 2:
            if (bAccept) m_pRing->StoreC(wInfo);
            break;
        default:
            if (bAccept) m_pRing->StoreDAndCommit(wInfo);
            break;
    }
    // The sequence advances even when accept is off; only the storing depends on it.
    m_nExpected = (nId + 1) & 3;
    return true;
}

void CRdsDecoder::Pump(const T_RDS_BLOCK_RING& ring, DWORD dwWriteIndex) {
    // A write index out of range is no new data; it must not move the read index either.
    if (dwWriteIndex >= kRdsRingSlots) return;
    m_dwLastWriteIndex = dwWriteIndex;
    bool bAccept = m_bAccept.load();
    if (bAccept != m_bLastAccept) {
        m_bLastAccept = bAccept;
        m_dwReadIndex = dwWriteIndex;  // blocks queued before a start or stop are skipped
    }
    while (bAccept && m_dwReadIndex != dwWriteIndex) {
        bool bValid = Examine(LoadWord(&ring.adwBlock[m_dwReadIndex]));
        // Every fourth block shifts its result into the 32-bit history, which thus spans 128
        // blocks. Quality counts the set bits, giving 0 to 32.
        if (++m_dwSampleCount % 4 == 0) m_dwQuality = (m_dwQuality.load() << 1) | (bValid ? 1 : 0);
        m_dwReadIndex = (m_dwReadIndex + 1) % kRdsRingSlots;
    }
}

BYTE CRdsDecoder::Quality() const {
    return static_cast<BYTE>(std::popcount(m_dwQuality.load()));
}

DWORD CRdsDecoder::ThreadEntry(LPVOID pThis) {
    return static_cast<CRdsDecoder*>(pThis)->ThreadProc();
}

const T_RDS_BLOCK_RING* CRdsDecoder::MapRing(HANDLE* phMap) {
    // Creates the named mapping or opens the one that exists, so driver and decoder may start in
    // either order. The handle is passed out only on success; the caller then unmaps the view and
    // closes it.
    HANDLE hMap = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                     sizeof(T_RDS_BLOCK_RING), kRdsRingName);
    if (!hMap) {
        DcLog("ERROR: CRdsDecoder::Thrd_RdsDecoder> CreateFileMapping ec=%d\r\n",
              static_cast<int>(GetLastError()));
        return nullptr;
    }
    // The whole ring must lie inside the mapping, whoever created it.
    auto* pRing = static_cast<const T_RDS_BLOCK_RING*>(
        MapViewOfFile(hMap, FILE_MAP_READ, 0, 0, sizeof(T_RDS_BLOCK_RING)));
    if (!pRing) {
        DcLog("ERROR: CRdsDecoder::Thrd_RdsDecoder> MapViewOfFile ec=%d\r\n",
              static_cast<int>(GetLastError()));
        CloseHandle(hMap);
        return nullptr;
    }
    *phMap = hMap;
    return pRing;
}

DWORD CRdsDecoder::ThreadProc() {
    HANDLE hMap = nullptr;
    const T_RDS_BLOCK_RING* pRing = MapRing(&hMap);
    if (!pRing) return 0;
    for (;;) {
        if (m_hDataEvent)
            WaitForSingleObject(m_hDataEvent, kWaitMs);
        else
            Sleep(kWaitMs);
        DWORD dwWrite = LoadWord(&pRing->dwWriteIndex);
        // Checked after the wait and before Pump, so no more groups are stored once a stop is
        // seen.
        if (m_bStop) break;
        Pump(*pRing, dwWrite);
    }
    UnmapViewOfFile(pRing);
    CloseHandle(hMap);
    return 0;
}

bool CRdsDecoder::RunDue() {
    // Mapping is tried once; after a failure every later call returns false.
    if (!m_bCallerMapTried) {
        m_bCallerMapTried = true;
        m_pCallerRing = MapRing(&m_hCallerMap);
    }
    if (!m_pCallerRing) return false;
    // The thread's wait: it ends when the driver's event is set (and takes it) or times out.
    const uint64_t now = ce::clock::now_ms();
    if (m_qwWaitEnd == 0) m_qwWaitEnd = now + kWaitMs;
    // A zero time-out only polls the event. Without it, a first call at 1000 ms sets the end to
    // 1300, a call at 1200 returns false, and one at 1300 pumps and sets 1600.
    const bool bSet = m_hDataEvent && WaitForSingleObject(m_hDataEvent, 0) == WAIT_OBJECT_0;
    if (!bSet && now < m_qwWaitEnd) return false;
    m_qwWaitEnd = now + kWaitMs;
    Pump(*m_pCallerRing, LoadWord(&m_pCallerRing->dwWriteIndex));
    return true;
}
