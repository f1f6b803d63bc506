/*
 * Runs the AF state machine in turns, on its own thread or driven from outside through RunDue.
 * Requests arrive as queued messages, and a turn takes at most one. Transition then applies the
 * previous step's result to the state, and RunCycle runs the step of the state that follows,
 * leaving a new result and, in m_nCycle, the wait before the next turn. What the parser delivers
 * goes through filters into the network record, or to the PI capture during a visit. Callbacks
 * pass a gate that Start opens and CloseCallbacks shuts.
 */
#include "AfManager.h"

#include <algorithm>
#include <cstring>

#include "DatacastLog.h"
#include "ce/clock.h"
#include "ce/hub.h"
#include "ce/kernel.h"

namespace {
constexpr DWORD kJoinMs = 5000;

// Writes a value at the offset and moves the offset on. Copying bytes avoids unaligned access, so
// T must be trivially copyable; the caller makes sure the buffer is large enough.
template <class T>
void PutPayload(BYTE* p, size_t& off, const T& v) {
    std::memcpy(p + off, &v, sizeof v);
    off += sizeof v;
}
template <class T>
T GetPayload(const BYTE* p, size_t& off) {
    T v;
    std::memcpy(&v, p + off, sizeof v);
    off += sizeof v;
    return v;
}
}  // namespace

CAfManager::CAfManager(IRdsManagerLink* pLink)
    : m_pLink(pLink),
      m_pRecord(
          std::make_unique<CNetworkRecord>([pLink] { return pLink ? pLink->Seconds() : 0; })) {
    // An auto-reset event: the wait that sees it also clears it.
    m_hEventNewMsg = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!m_hEventNewMsg) DcLog("ERROR: Can't CreateEvent CAfManager::m_hEventNewMsg!\r\n");
}

CAfManager::~CAfManager() {
    // The thread has to end first, because its loop waits on the event closed below.
    EndThread();
    if (m_hEventNewMsg) CloseHandle(m_hEventNewMsg);
}

int CAfManager::CreateThread() {
    if (!m_hEventNewMsg) return 0;
    m_hThread = ::CreateThread(nullptr, 0, &CAfManager::ThreadEntry, this, 0, nullptr);
    if (!m_hThread) {
        DcLog("Error: Can't CreateThread Thrd_AfManager! \r\n");
        return 0;
    }
    return 1;
}

// Asks the thread to end and waits for it. With no thread there is nothing to do and the call
// succeeds. After a timeout the handle is kept, so a later call can wait again.
int CAfManager::EndThread() {
    if (!m_hThread) return 1;
    Post(kMsgEnd, nullptr, 0);
    if (WaitForSingleObject(m_hThread, kJoinMs) != WAIT_OBJECT_0) {
        DcLog("ERROR: CAfManager::~CAfManager: Can't kill the thread AfManager!\r\n");
        return 0;
    }
    CloseHandle(m_hThread);
    m_hThread = nullptr;
    return 1;
}

DWORD CAfManager::ThreadEntry(LPVOID pThis) {
    return static_cast<CAfManager*>(pThis)->ThreadProc();
}

DWORD CAfManager::ThreadProc() {
    while (TakeTurn(true) != Turn::kEnded) {
    }
    return 0;
}

// One turn of the machine. A cycle of 0 means no wait, a negative one waits for a message only,
// and a positive one is in milliseconds. With bBlock the wait happens here; without it the call
// returns kWaiting until the wait is over. A message taken without waiting leaves the event set,
// so the next wait can end early, and no step may count on its full cycle having passed.
CAfManager::Turn CAfManager::TakeTurn(bool bBlock) {
    T_AF_MSG msg;
    bool bGot = false;
    if (!m_bInWait) {
        bGot = NextMessage(&msg);
        if (!bGot && m_nCycle != 0) {
            if (bBlock) {
                WaitForSingleObject(m_hEventNewMsg,
                                    m_nCycle < 0 ? INFINITE : static_cast<DWORD>(m_nCycle));
                bGot = NextMessage(&msg);
            } else {
                m_bInWait = true;
                // The end of the wait is fixed once, so repeated calls do not push it back: a
                // cycle of 100 begun at 2000 ends at 2100.
                m_qwWaitEnd = m_nCycle < 0 ? ce::clock::kForever
                                           : ce::clock::now_ms() + static_cast<DWORD>(m_nCycle);
            }
        }
    }
    if (m_bInWait) {
        // The wait ends as the thread's would: the message event set (and taken), or the cycle.
        const bool bSet = m_hEventNewMsg && WaitForSingleObject(m_hEventNewMsg, 0) == WAIT_OBJECT_0;
        if (!bSet && ce::clock::now_ms() < m_qwWaitEnd) return Turn::kWaiting;
        m_bInWait = false;
        bGot = NextMessage(&msg);
    }
    if (bGot) {
        if (msg.dwType == kMsgEnd) return Turn::kEnded;
        HandleMessage(msg);
    }
    // The order matters: the last result must move the state before the next step runs, and that
    // step overwrites the result.
    Transition();
    RunCycle();
    if (Idle()) ce::hub::notify(ce::hub::key_of(this));  // CRdsManager::Stop waits for this
    return Turn::kTaken;
}

// Takes turns until one has to wait, the machine ends or 64 are done, and returns how many were
// taken.
int CAfManager::RunDue() {
    // A cycle of 0 runs the next turn at once; a machine that stayed there would never wait.
    constexpr int kMostTurns = 64;
    int n = 0;
    while (n < kMostTurns && TakeTurn(false) == Turn::kTaken) ++n;
    return n;
}

// A single turn that neither waits nor looks at the event; false means the end message was taken.
bool CAfManager::Pass() {
    T_AF_MSG msg;
    if (NextMessage(&msg)) {
        if (msg.dwType == kMsgEnd) return false;
        HandleMessage(msg);
    }
    Transition();
    RunCycle();
    return true;
}

// Copies a message into the ring and wakes the machine. One slot stays empty, so that equal
// indices can only mean an empty queue. Returns 0 if the message was dropped.
int CAfManager::Post(DWORD dwType, const void* pPayload, size_t nBytes) {
    {
        std::lock_guard guard(m_queueLock);
        DWORD next = (m_dwQueueWrite + 1) % kQueueSize;
        if (next == m_dwQueueRead) {
            // The writers send a few messages at most; a full queue means the thread is
            // stuck, and the message is dropped rather than blocking the caller.
            DcLog("[Datacast]Warning: CAfManager queue full, message %u dropped\r\n",
                  static_cast<unsigned>(dwType));
            return 0;
        }
        T_AF_MSG& m = m_queue[m_dwQueueWrite];
        m = T_AF_MSG{};
        m.dwType = dwType;
        // A payload longer than the buffer is cut; a shorter one leaves zeros behind it.
        if (pPayload) std::memcpy(m.abyPayload, pPayload, std::min(nBytes, sizeof m.abyPayload));
        m_dwQueueWrite = next;
    }
    if (m_hEventNewMsg) SetEvent(m_hEventNewMsg);
    return 1;
}

bool CAfManager::NextMessage(T_AF_MSG* pMsg) {
    std::lock_guard guard(m_queueLock);
    if (m_dwQueueRead == m_dwQueueWrite) return false;
    *pMsg = m_queue[m_dwQueueRead];
    m_dwQueueRead = (m_dwQueueRead + 1) % kQueueSize;
    return true;
}

int CAfManager::Start(DWORD dwFreq, int nFlag) {
    m_bSeekCheck = nFlag;
    // The gate is opened before the message is queued, or the first steps could find their
    // callbacks refused.
    OpenCallbacks();
    return Post(kMsgStart, &dwFreq, sizeof dwFreq) ? 1 : 0;
}

// Returning 1 means the order is queued, not that the machine has stopped.
int CAfManager::Stop() {
    return Post(kMsgStop, nullptr, 0) ? 1 : 0;
}

int CAfManager::QuitEonTa() {
    return Post(kMsgQuit, nullptr, 0) ? 1 : 0;
}

int CAfManager::RequestOtherNetwork(WORD wPi, const DWORD* pFreqs, BYTE byCount) {
    if (!pFreqs) return 0;
    BYTE n = std::min<BYTE>(byCount, kMaxOnFreqs);
    // Layout: the PI in bytes 0 and 1, the count in byte 2, byte 3 left zero, and the frequencies
    // from byte 4. The 108 bytes have room for 26 of them, so kMaxOnFreqs must not exceed that.
    // HandleMessage reads the same layout.
    BYTE p[108] = {};
    size_t off = 0;
    PutPayload(p, off, wPi);
    PutPayload(p, off, n);
    off = 4;
    for (BYTE i = 0; i < n; ++i) PutPayload(p, off, pFreqs[i]);
    Post(kMsgOtherNetwork, p, sizeof p);
    return 1;
}

void CAfManager::HandleMessage(const T_AF_MSG& msg) {
    switch (msg.dwType) {
        case kMsgStart: {
            DWORD dwFreq;
            std::memcpy(&dwFreq, msg.abyPayload, sizeof dwFreq);
            // Repeating a start that is still pending must not interrupt the machine a second
            // time.
            if (m_dwPending == 1 && m_dwPendingFreq == dwFreq) return;
            m_dwPending = 1;
            m_dwPendingFreq = dwFreq;
            // An idle machine takes the order directly. A busy one is interrupted first, and
            // Transition loads the pending order once the state reports kAborted.
            if (m_dwState == 0)
                m_dwRunMode = 1;
            else
                m_bInterrupt = true;
            break;
        }
        case kMsgStop:
            m_dwPending = 2;
            if (m_dwState == 0)
                m_dwRunMode = 2;
            else
                m_bInterrupt = true;
            break;
        case kMsgOtherNetwork: {
            // A request counts only in states 2 and 3 and while no other is pending, so the list
            // cannot change under a visit that is using it.
            if (m_bRequestPending || m_dwRunMode != 1 || (m_dwState != 2 && m_dwState != 3)) return;
            size_t off = 0;
            m_wOnPi = GetPayload<WORD>(msg.abyPayload, off);
            m_byOnCount = std::min<BYTE>(GetPayload<BYTE>(msg.abyPayload, off), kMaxOnFreqs);
            off = 4;
            for (DWORD i = 0; i < kMaxOnFreqs; ++i)
                m_adwOnFreqs[i] = GetPayload<DWORD>(msg.abyPayload, off);
            m_bRequestPending = true;
            m_bAnnouncementWanted = true;
            break;
        }
        case kMsgQuit:
            m_bAnnouncementWanted = false;
            break;
        default:
            break;
    }
}

// Enters state 5, from which Transition goes on to dwNext when the pause is done.
void CAfManager::Pause(DWORD dwMs, DWORD dwNext) {
    m_dwPauseMs = dwMs;
    m_dwPauseNext = dwNext;
    m_byPausePhase = 0;
    m_dwState = 5;
}

void CAfManager::GoIdle() {
    m_dwState = 0;
    m_dwRunMode = 0;
}

// Chooses the next state from the result of the last step. An abort comes first, then a stop, then
// the normal path of a running machine.
void CAfManager::Transition() {
    if (!m_bHaveResult) return;  // the first pass has no result to apply
    const Result r = m_result;
    if (r.action == kAborted) {
        m_dwState = 0;
        m_dwRunMode = m_dwPending;
        return;
    }
    if (m_dwRunMode == 2) {
        if (m_dwState == 0) {
            m_dwRunMode = 0;
            m_dwPending = 0;
        } else {
            // A stop cannot just set state 0: the running state gets the interrupt so that it can
            // clean up, and its abort leads there.
            m_bInterrupt = true;
        }
        return;
    }
    if (m_dwRunMode != 1) return;
    switch (m_dwState.load()) {
        case 0:
            m_dwState = 1;
            m_dwStartFreq = m_dwPendingFreq;
            // Clearing the pending order lets the same frequency be started again later.
            m_dwPending = 0;
            break;
        case 1:
            if (r.action == kDone)
                Pause(3000, 2);
            else if (r.action == kOther)
                GoIdle();
            break;
        case 2:
            // A wanted announcement goes before the step's own result, here and in state 3.
            if (m_bAnnouncementWanted)
                m_dwState = 6;
            else if (r.action == kDone)
                m_dwState = 3;
            break;
        case 3:
            if (m_bAnnouncementWanted) {
                m_dwState = 6;
            } else if (r.action == kDone || r.action == kOther) {
                // State 3 steers by its hint: 1 goes back to state 2, 2 goes to state 4 with the
                // index from dwParam, 3 repeats state 3 after 3 seconds, and anything else ends in
                // idle.
                if (r.dwHint == 1) {
                    m_dwState = 2;
                } else if (r.dwHint == 2) {
                    m_dwState = 4;
                    m_dwAfIndex = r.dwParam;
                } else if (r.dwHint == 3) {
                    Pause(3000, 3);
                } else {
                    GoIdle();
                }
            }
            break;
        case 4:
            if (r.action == kDone || r.action == kOther) Pause(5000, 3);
            break;
        case 5:
            if (r.action == kDone) m_dwState = m_dwPauseNext;
            break;
        case 6:
            if (r.action == kDone)
                Pause(3000, 2);
            else if (r.action == kOther)
                GoIdle();
            break;
        default:
            GoIdle();
            break;
    }
}

void CAfManager::RunCycle() {
    // A step that wants to wait must set the cycle each time; otherwise the next turn follows at
    // once.
    m_nCycle = 0;
    if (m_dwState != 3) m_byLevelFill = 0;
    const bool bInt = m_bInterrupt;
    Result r;
    switch (m_dwState.load()) {
        case 0:
            r = State0(bInt);
            break;
        case 1:
            r = State1(bInt);
            break;
        case 2:
            r = State2(bInt);
            break;
        case 3:
            r = State3(bInt);
            break;
        case 4:
            r = State4(bInt);
            break;
        case 5:
            r = State5(bInt);
            break;
        case 6:
            r = State6(bInt);
            break;
        default:
            r = Result{kAborted};
            break;
    }
    m_result = r;
    m_bHaveResult = true;
    // Cleared only after the step, so an interrupt raised by Transition in this same turn still
    // reaches it.
    m_bInterrupt = false;
}

void CAfManager::SetSwitches(BOOL bAfOn, BOOL bRegOn, BOOL bAfModeRateHigh, BOOL bAfModePiMute) {
    m_bAfOn = bAfOn;
    m_bRegOn = bRegOn;
    m_bAfModeRateHigh = bAfModeRateHigh;
    // Only the exact value 1 selects the divisor 1; any other value gives 4.
    m_dwDivisor = bAfModeRateHigh == 1 ? 1 : 4;
    m_bAfModePiMute = bAfModePiMute;
}

// ---- Inputs from the parser ----

int CAfManager::InputPi(WORD wPi) {
    // During a visit the PI bypasses the filter and the record, so the other network's code does
    // not replace the station's own.
    if (m_bCapture) {
        m_wCapturedPi = wPi;
        return 1;
    }
    if (m_dwRunMode != 1 || m_dwState == 4 || !m_bAfFollowing) return 0;
    if (m_piFilter.Input(wPi)) m_pRecord->SetPi(wPi);
    return 1;
}

// Characters come in pairs; the record gets a name only when the assembly hands out all eight,
// which are not zero-terminated.
void CAfManager::InputPs(DWORD dwSegment, BYTE c1, BYTE c2) {
    char accepted[8];
    if (m_psAssembly.Input(dwSegment, static_cast<char>(c1), static_cast<char>(c2), accepted))
        m_pRecord->SetPs(accepted);
}

void CAfManager::InputAfPair(BYTE c1, BYTE c2) {
    if (!m_bAfFollowing || m_dwState == 4) return;
    // Turns a code into units of 10 kHz: code 1 gives 8760, which is 87.6 MHz, and code 204 gives
    // 10790.
    auto freq = [](BYTE c) { return (DWORD{c} + 875) * 10; };
    if (c1 == 224 || c1 == 250) return;  // no alternatives / an LF-MF frequency follows
    // Codes 225 to 249 announce 1 to 25 frequencies. The second byte of such a pair may already be
    // a frequency, so it is still looked at below.
    if (c1 >= 225 && c1 <= 249)
        m_pRecord->SetAnnouncedCount(static_cast<BYTE>(c1 - 224));
    else if (c1 >= 1 && c1 <= 204)
        m_pRecord->AddAf(freq(c1));
    if (c2 >= 1 && c2 <= 204) m_pRecord->AddAf(freq(c2));
}

void CAfManager::ResetStation() {
    m_piFilter.Reset();
    m_psAssembly.Reset();
}

// ---- The callback gate ----

bool CAfManager::EnterCallback() {
    std::lock_guard guard(m_gateLock);
    if (!m_bGateOpen) return false;
    // Counted under the same lock as the gate check, so no call can slip in unseen while the gate
    // is being shut. Each successful entry needs its LeaveCallback.
    ++m_nInCallback;
    return true;
}

void CAfManager::LeaveCallback() {
    {
        std::lock_guard guard(m_gateLock);
        --m_nInCallback;
    }
    ce::hub::notify(ce::hub::key_of(this));
}

void CAfManager::OpenCallbacks() {
    std::lock_guard guard(m_gateLock);
    m_bGateOpen = true;
}

// Shuts the gate first, so the count can only fall, and then waits for the running calls to
// return. A result of 0 means one was still running at the timeout. Called from inside a callback,
// it would wait for itself until then.
int CAfManager::CloseCallbacks(DWORD dwTimeoutMs) {
    {
        std::lock_guard guard(m_gateLock);
        m_bGateOpen = false;
    }
    bool bDone = ce::hub::wait_until(
        ce::hub::key_of(this),
        [this] {
            std::lock_guard guard(m_gateLock);
            return m_nInCallback == 0;
        },
        ce::clock::deadline_after(dwTimeoutMs));
    return bDone ? 1 : 0;
}

int CAfManager::LevelChk(BYTE* pLevel) {
    *pLevel = 0;
    // The pointer is loaded once, so the one tested is the one called. The other callbacks do the
    // same.
    auto fn = m_pfnLevelChk.load();
    if (!fn || !EnterCallback()) return 0;
    int r = fn(pLevel);
    LeaveCallback();
    return r;
}

int CAfManager::AfChk(DWORD dwFreq, BYTE* pLevel) {
    *pLevel = 0;
    auto fn = m_pfnAfChk.load();
    if (!fn || !EnterCallback()) return 0;
    int r = fn(dwFreq, pLevel);
    LeaveCallback();
    return r;
}

int CAfManager::AfSearch(DWORD* pFreqs, BYTE byCount, BYTE* pLevels) {
    // All levels start at 0, so a refused search leaves no stale values; pLevels must have room
    // for byCount entries.
    std::memset(pLevels, 0, byCount);
    auto fn = m_pfnAfSearch.load();
    if (!fn || !EnterCallback()) return 0;
    int r = fn(pFreqs, byCount, pLevels, 0);
    LeaveCallback();
    return r;
}

int CAfManager::AfChg(DWORD dwFreq, int nMode) {
    auto fn = m_pfnAfChg.load();
    // With no function set or the gate shut the answer is 0, which callers such as State6 treat as
    // a failed change.
    if (!fn || !EnterCallback()) return 0;
    int r = fn(dwFreq, nMode);
    LeaveCallback();
    return r;
}

int CAfManager::AfChgEnd(int nKind) {
    auto fn = m_pfnAfChgEnd.load();
    if (!fn || !EnterCallback()) return 0;
    int r = fn(nKind);
    LeaveCallback();
    return r;
}

int CAfManager::PiSearchStart(WORD wPi) {
    auto fn = m_pfnPiSearch.load();
    if (!fn || !EnterCallback()) return 0;
    int r = fn(wPi);
    LeaveCallback();
    return r;
}
