/*
 * Builds the RDS decoding chain, starts and stops it for a tuned frequency, and takes it down
 * again. Groups pass from the decoder through the ring to the parser, which hands their fields to
 * the filters, the AF manager and the other-networks table. Init has to come before Start, and
 * DeInit ends the threads before it frees what they use. In threaded mode ThreadProc calls Tick;
 * in caller-thread mode RunDue does this and the other parts' work inside the host's call.
 */
#include "RdsManager.h"

#include "DatacastLog.h"
#include "ce/clock.h"
#include "ce/hub.h"
#include "ce/kernel.h"

namespace {
constexpr DWORD kTickMs = 100;
constexpr DWORD kJoinMs = 5000;
constexpr DWORD kIdleWaitMs = 100;  // 10 x 10 ms
constexpr DWORD kCallbackWaitMs = 5000;
std::atomic<int> g_nFailStep{0};

// Creation step n of Init, or nothing when the test seam makes it fail.
template <class T, class... Args>
std::unique_ptr<T> Create(int n, Args&&... args) {
    if (g_nFailStep.load() == n) return nullptr;
    return std::make_unique<T>(std::forward<Args>(args)...);
}
}  // namespace

// The number is shared by every manager in the process and stays until changed, so a test has to
// put it back to 0. Steps 1 to 11 are the parts made by Create, step 12 is the housekeeping
// thread.
void CRdsManager::FailCreationStep(int n) {
    g_nFailStep = n;
}

CRdsManager::CRdsManager(HANDLE hDataEvent, bool bCallerThread)
    : m_hDataEvent(hDataEvent), m_bCallerThread(bCallerThread) {}

CRdsManager::~CRdsManager() {
    if (m_bInitialised) DeInit();
    if (m_bKeepAlive) ReleaseParts();  // a thread that did not end may still use them
    if (m_hEventKillThrdRdsMan) CloseHandle(m_hEventKillThrdRdsMan);
}

// release() gives up each pointer without deleting it, so the parts outlive this object instead of
// going with the unique_ptrs.
void CRdsManager::ReleaseParts() {
    (void)m_pRing.release();
    (void)m_pRdsDec.release();
    (void)m_pRdsParser.release();
    (void)m_pAfMan.release();
    (void)m_pPty.release();
    (void)m_pTp.release();
    (void)m_pTa.release();
    (void)m_pMs.release();
    (void)m_pRt.release();
    (void)m_pCt.release();
    (void)m_pEon.release();
}

int CRdsManager::Init(DWORD dwSpec32) {
    if (m_bInitialised) return 1;
    m_dwSpec32 = dwSpec32;
    // On failure the parts made so far stay for DeInit, which the caller runs to end them.
    auto fail = [this](const char* msg) {
        DcLog("%s", msg);
        // DeInit returns at once while this flag is false, so it is set on failure too. Parts not
        // reached stay null, which is why Start and Stop test the pointers.
        m_bInitialised = true;
        return 0;
    };
    if (!(m_pRing = Create<CRdsGroupBuffer>(1)))
        return fail("ERROR: Can't allocate RdsGroupBuffer!\r\n");
    if (!(m_pRdsDec = Create<CRdsDecoder>(2, m_pRing.get(), m_hDataEvent)))
        return fail("ERROR: Can't allocate RdsDecoder!\r\n");
    if (m_bCallerThread)
        m_pRdsDec->UseCallerThread();
    else
        m_pRdsDec->CreateThread();
    if (!(m_pAfMan = Create<CAfManager>(3, this)))
        return fail("ERROR: Can't create Manager Af!\r\n");
    if (!m_bCallerThread) m_pAfMan->CreateThread();
    if (!(m_pPty = Create<CTransactorPty>(4)))
        return fail("ERROR: Can't create Transactor Pty!\r\n");
    if (!(m_pTp = Create<CTransactorTp>(5, 2, 5)))
        return fail("ERROR: Can't create Transactor Tp!\r\n");
    if (!(m_pTa = Create<CTransactorTa>(6, 2, 5)))
        return fail("ERROR: Can't create Transactor Ta!\r\n");
    if (!(m_pMs = Create<CTransactorMS>(7, 2, 5)))
        return fail("ERROR: Can't create Transactor MS!\r\n");
    if (!(m_pRt = Create<CTransactorRt>(8))) return fail("ERROR: Can't create Transactor Rt!\r\n");
    if (!(m_pCt = Create<CTransactorCt>(9))) return fail("ERROR: Can't create Transactor Ct!\r\n");
    if (!(m_pEon = Create<CTransactorEon>(10, m_pAfMan.get(), this)))
        return fail("ERROR: Can't create Transactor Eon!\r\n");
    if (!(m_pRdsParser = Create<CRdsParser>(11)))
        return fail("ERROR: Can't allocate RdsParser!\r\n");
    // The receivers go in before Init starts the parser thread, as Dispatch reads them without a
    // lock.
    m_pRdsParser->SetReceivers(T_RDS_RECEIVERS{m_pAfMan.get(), m_pPty.get(), m_pTp.get(),
                                               m_pTa.get(), m_pMs.get(), m_pRt.get(), m_pCt.get(),
                                               m_pEon.get()});
    if (m_bCallerThread) {
        m_pRdsParser->UseCallerThread(m_pRing.get());
        m_qwNextTick = ce::clock::now_ms() + kTickMs;
        m_bInitialised = true;
        return 1;
    }
    m_pRdsParser->Init(m_pRing.get());
    m_hEventKillThrdRdsMan = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!m_hEventKillThrdRdsMan)
        DcLog("ERROR: Can't CreateEvent CRdsManager::m_hEventKillThrdRdsMan!\r\n");
    if (g_nFailStep.load() != 12)
        m_hThrdRdsManager = CreateThread(nullptr, 0, &CRdsManager::ThreadEntry, this, 0, nullptr);
    m_bInitialised = true;
    if (!m_hThrdRdsManager) return fail("Error: Can't CreateThread Thrd_RdsManager! \r\n");
    return 1;
}

// The decoder starts last, so the groups it writes meet a parser that has reset its station data
// and is accepting. m_bStarted is set only when all three have started.
int CRdsManager::Start(DWORD dwFreq, int nFlag) {
    if (!m_bInitialised || !m_pRdsParser || !m_pAfMan || !m_pRdsDec) return 0;
    if (m_bStarted) return 1;
    m_pRing->Empty();
    if (!m_pRdsParser->Start()) {
        DcLog("ERROR: CRdsManager::Start: m_pRdsParser->Start Failed!\r\n");
        return 0;
    }
    if (!m_pAfMan->Start(dwFreq, nFlag)) {
        DcLog("ERROR: CRdsManager::Start: m_pAfMan->Start Failed!\r\n");
        return 0;
    }
    if (!m_pRdsDec->Start()) {
        DcLog("ERROR: CRdsManager::Start: m_pRdsDec->Start Failed!\r\n");
        return 0;
    }
    m_bStarted = true;
    m_dwTicks = 0;
    m_dwStartFreq = dwFreq;
    return 1;
}

// The parser stops accepting first, so groups that still arrive while the rest shuts down are
// thrown away. If one of the three parts refuses, m_bStarted stays set and a later Stop begins
// again with the parser.
int CRdsManager::Stop() {
    if (!m_bInitialised || !m_pRdsParser || !m_pAfMan || !m_pRdsDec) return 0;
    if (!m_bStarted) return 1;
    if (!m_pRdsParser->Stop()) {
        DcLog("ERROR: CRdsManager::Stop: m_pRdsParser->Stop Failed!\r\n");
        return 0;
    }
    if (!m_pAfMan->Stop()) {
        DcLog("ERROR: CRdsManager::Stop: m_pAfMan->Stop Failed!\r\n");
        return 0;
    }
    if (!m_pRdsDec->Stop()) {
        DcLog("ERROR: CRdsManager::Stop: m_pRdsDec->Stop Failed!\r\n");
        return 0;
    }
    m_pRing->Empty();
    m_bStarted = false;
    m_dwStartFreq = 0;
    m_dwTicks = 0;
    CAfManager* pAf = m_pAfMan.get();
    if (m_bCallerThread) pAf->RunDue();  // the AF thread's turn, which takes the stop
    // In caller-thread mode the deadline is the present time, as no other thread would make the AF
    // manager idle. Running out of time is only logged; CloseCallbacks below decides the result.
    if (!ce::hub::wait_until(
            ce::hub::key_of(pAf), [pAf] { return pAf->Idle(); },
            m_bCallerThread ? ce::clock::now_ms() : ce::clock::deadline_after(kIdleWaitMs)))
        DcLog("CRdsManager::Stop NG!: i=%d\r\n", 10);
    // Whatever state the AF thread is in, it makes no tuner call after this.
    if (!m_pAfMan->CloseCallbacks(kCallbackWaitMs)) {
        DcLog("ERROR: CRdsManager::Stop: a tuner callback did not return!\r\n");
        return 0;
    }
    return 1;
}

int CRdsManager::PauseDecoder() {
    if (!m_bInitialised) return 0;
    if (!m_bStarted) return 1;
    if (!m_pRdsDec || !m_pRdsDec->Pause()) {
        DcLog("ERROR: CRdsManager::Stop: m_pRdsDec->Stop Failed!\r\n");
        return 0;
    }
    // Emptied after the pause: the other way round, the decoder could still add a group from the
    // old frequency.
    m_pRing->Empty();
    return 1;
}

int CRdsManager::ResumeDecoder() {
    if (!m_bInitialised) return 0;
    if (!m_bStarted) return 1;
    // Emptied before the decoder runs again, so that its first groups after the retune are kept.
    m_pRing->Empty();
    if (!m_pRdsDec || !m_pRdsDec->Resume()) {
        DcLog("ERROR: CRdsManager::Start: m_pRdsDec->Start Failed!\r\n");
        return 0;
    }
    return 1;
}

// False both when GetFast has no value to give and when the value is 0.
bool CRdsManager::FastTp() {
    BYTE v = 0;
    return m_pTp && m_pTp->GetFast(&v) && v == 1;
}

bool CRdsManager::FastTa() {
    BYTE v = 0;
    return m_pTa && m_pTa->GetFast(&v) && v == 1;
}

void CRdsManager::ResetTpTa() {
    if (m_pTp) m_pTp->Reset();
    if (m_pTa) m_pTa->Reset();
}

void CRdsManager::EnableEon(bool bEnable) {
    if (m_pEon) m_pEon->Enable(bEnable);
}

// Ten ticks of 100 ms make a second: ticks 10, 20 and 30 each add one and age the radio text by a
// step. Start clears m_dwTicks but not m_dwSeconds, so the seconds run on across a retune and
// stand still while decoding is stopped.
void CRdsManager::Tick() {
    if (!m_bStarted) return;
    if (++m_dwTicks % 10 == 0) {
        m_dwSeconds.fetch_add(1);
        if (m_pRt) m_pRt->AgeStep();
    }
}

void CRdsManager::RunDue() {
    if (!m_bCallerThread || !m_bInitialised) return;
    // Whatever one of them does may give another work (a group for the parser, a message
    // for the AF manager): round again until none ran, as the threads would have before
    // the clock moves on.
    constexpr int kMostRounds = 16;
    // The cap on rounds keeps parts that go on giving each other work from holding the host's call
    // for ever.
    for (int round = 0; round < kMostRounds; ++round) {
        bool bRan = false;
        if (const uint64_t now = ce::clock::now_ms(); now >= m_qwNextTick) {
            Tick();
            // Counted from now, not from the time that was due, so a late call does not catch up:
            // due at 1000 and called at 1350, it ticks once and is next due at 1450.
            m_qwNextTick = now + kTickMs;
            bRan = true;
        }
        if (m_pAfMan && m_pAfMan->RunDue() > 0) bRan = true;
        if (m_pRdsDec && m_pRdsDec->RunDue()) bRan = true;
        if (m_pRdsParser && m_pRdsParser->DispatchQueued() > 0) bRan = true;
        if (!bRan) break;
    }
}

DWORD CRdsManager::ThreadEntry(LPVOID pThis) {
    return static_cast<CRdsManager*>(pThis)->ThreadProc();
}

DWORD CRdsManager::ThreadProc() {
    for (;;) {
        if (m_hEventKillThrdRdsMan) {
            // The wait is also the clock: a time-out means a tick is due, the event means that
            // DeInit wants the thread to end.
            if (WaitForSingleObject(m_hEventKillThrdRdsMan, kTickMs) == WAIT_OBJECT_0) break;
        } else {
            Sleep(kTickMs);
        }
        Tick();
    }
    return 0;
}

// A failed step does not cut the rest short: the other threads are still asked to end, and nResult
// keeps the failure. One failure keeps all the parts, because they hold pointers to one another.
int CRdsManager::DeInit() {
    if (!m_bInitialised) return 1;
    int nResult = 1;
    if (m_bStarted && !Stop()) nResult = 0;
    // Every thread ends before any part goes: first the ones that feed or read the parts.
    if (m_hThrdRdsManager) {
        if (m_hEventKillThrdRdsMan) SetEvent(m_hEventKillThrdRdsMan);
        if (WaitForSingleObject(m_hThrdRdsManager, kJoinMs) == WAIT_OBJECT_0) {
            CloseHandle(m_hThrdRdsManager);
            m_hThrdRdsManager = nullptr;
        } else {
            DcLog("ERROR: CRdsManager::DeInit: Can't kill the thread RdsManager!\r\n");
            nResult = 0;
        }
    }
    if (m_pRdsParser && !m_pRdsParser->DeInit()) nResult = 0;
    if (m_pAfMan && !m_pAfMan->EndThread()) nResult = 0;
    if (m_pRdsDec && !m_pRdsDec->DeInit()) nResult = 0;
    // Cleared on failure too, so the destructor does not run DeInit again and goes by
    // m_bKeepAlive.
    m_bInitialised = false;
    if (!nResult) {
        m_bKeepAlive = true;
        return 0;
    }
    m_pRdsParser.reset();
    m_pRdsDec.reset();
    m_pRing.reset();
    m_pAfMan.reset();
    m_pPty.reset();
    m_pTp.reset();
    m_pTa.reset();
    m_pMs.reset();
    m_pRt.reset();
    m_pCt.reset();
    m_pEon.reset();
    return 1;
}
