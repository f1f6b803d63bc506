#pragma once
// CAfManager: keeps the receiver on the best frequency of the tuned programme. A state
// machine on its own thread Thrd_AfManager, driven by a message queue and a cycle time;
// the tuner is reached only through the registered callbacks. It also holds the PI filter,
// the PS assembly, the current network record and the network pool.
//
// The thread only drives the stages: HandleMessage, Transition and RunCycle are plain
// calls, so tests step the machine with fake tuner callbacks and no thread.
#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "Datacast.h"
#include "NetworkPool.h"
#include "NetworkRecord.h"
#include "PiPsFilter.h"

// What the AF manager needs of the RDS manager.
class IRdsManagerLink {
public:
    virtual ~IRdsManagerLink() = default;
    virtual DWORD Seconds() const = 0;
    virtual BYTE Quality() const = 0;
    virtual int PauseDecoder() = 0;
    virtual int ResumeDecoder() = 0;
    virtual bool FastTp() = 0;  // fast TP and TA of the tuned station
    virtual bool FastTa() = 0;
    virtual void ResetTpTa() = 0;
    virtual void EnableEon(bool bEnable) = 0;
};

struct T_AF_MSG {
    DWORD dwType;
    BYTE abyPayload[108];
};
static_assert(sizeof(T_AF_MSG) == 112);

class CAfManager {
public:
    enum : DWORD { kMsgStart = 0, kMsgStop = 1, kMsgOtherNetwork = 2, kMsgQuit = 3, kMsgEnd = 4 };
    enum Action { kStay = 0, kDone = 1, kOther = 2, kAborted = 3 };
    struct Result {
        Action action = kStay;
        DWORD dwHint = 0;
        DWORD dwParam = 0;
    };
    static constexpr DWORD kQueueSize = 10;
    static constexpr DWORD kMaxOnFreqs = 25;
    static constexpr int kWaitForever = -1;

    explicit CAfManager(IRdsManagerLink* pLink);
    ~CAfManager();
    CAfManager(const CAfManager&) = delete;
    CAfManager& operator=(const CAfManager&) = delete;

    int CreateThread();
    // Message 4 and up to 5000 ms for the thread: 1 when it ended (or never ran), else 0.
    int EndThread();

    int Start(DWORD dwFreq, int nFlag);
    int Stop();
    bool Idle() const { return m_dwRunMode.load() == 0 && m_dwState.load() == 0; }
    int QuitEonTa();
    int RequestOtherNetwork(WORD wPi, const DWORD* pFreqs, BYTE byCount);
    DWORD EonTaActive() const { return m_bAnnouncementOn.load() ? 1 : 0; }

    // Tuner callbacks stop for good: waits up to the time-out for a callback under way to
    // return. 1 when none runs any more, else 0.
    int CloseCallbacks(DWORD dwTimeoutMs);
    void OpenCallbacks();

    void SetSwitches(BOOL bAfOn, BOOL bRegOn, BOOL bAfModeRateHigh, BOOL bAfModePiMute);
    void SetAfRefLevel(BYTE byLevel) { m_byAfRefLevel = byLevel; }

    int InputPi(WORD wPi);
    void InputPs(DWORD dwSegment, BYTE c1, BYTE c2);
    void InputAfPair(BYTE c1, BYTE c2);
    void ResetStation();  // the PI filter and the PS assembly

    CPiFilter& PiFilter() { return m_piFilter; }
    CPsAssembly& PsAssembly() { return m_psAssembly; }
    CNetworkRecord& Record() { return *m_pRecord; }

    // Network operations of the exports.
    int LoadNetworkPool(BYTE nBand, BYTE nPreset, BOOL bReset);
    int SaveNetworkPool();
    int ReleaseNetwork();
    int LoadBandNetwork(DWORD dwBand, DWORD* pFreq, char* pPs);
    int SaveBandNetwork(DWORD dwBand);
    int LoadPresetNetwork(DWORD dwIndex, DWORD* pFreq, char* pPs);
    int SavePresetNetwork(DWORD dwIndex);
    int GetPresetNetworkInfo(DWORD dwIndex, DWORD* pFreq, char* pPs);
    int ResetPresetNetwork(DWORD dwIndex);
    bool HasPool();
    int PoolOtherNetworkAf(WORD wPi, DWORD dwFreq);
    // Runs f(pool) under the pool lock; 0 without a pool.
    template <class F>
    int WithPool(F f) {
        std::lock_guard guard(m_poolLock);
        return m_pPool ? f(*m_pPool) : 0;
    }

    void SetLevelChk(T_TUNER_FUNC_LEVEL_CHK fn) { m_pfnLevelChk = fn; }
    void SetAfChk(T_TUNER_FUNC_AF_CHK fn) { m_pfnAfChk = fn; }
    void SetAfSearch(T_TUNER_FUNC_AF_SEARCH fn) { m_pfnAfSearch = fn; }
    void SetAfChg(T_TUNER_FUNC_AF_CHG fn) { m_pfnAfChg = fn; }
    void SetAfChgEnd(T_TUNER_FUNC_AF_CHG_END fn) { m_pfnAfChgEnd = fn; }
    void SetPiSearchStart(T_TUNER_FUNC_PI_SEARCH_START fn) { m_pfnPiSearch = fn; }

    // The stages the thread drives.
    bool NextMessage(T_AF_MSG* pMsg);
    void HandleMessage(const T_AF_MSG& msg);
    void Transition();
    void RunCycle();
    // One pass of the thread without waiting: a queued message, the transition, a cycle.
    // false when the message was the end message.
    bool Pass();
    // On the caller's thread, what the thread does by now: its turns round the loop while
    // its wait for a message or for the cycle would end at once. How many it took.
    int RunDue();

    DWORD State() const { return m_dwState.load(); }
    DWORD RunMode() const { return m_dwRunMode.load(); }
    int CycleTime() const { return m_nCycle; }
    DWORD SubState4() const { return m_bySub4; }
    DWORD SubState6() const { return m_bySub6; }

private:
    enum class Turn { kTaken, kWaiting, kEnded };
    // Once round the thread's loop: the next message, else the wait for one or for the end
    // of the cycle (slept through when `bBlock`; else kWaiting while it would not end yet),
    // then the transition and the cycle's work. kEnded: the end message came.
    Turn TakeTurn(bool bBlock);
    static DWORD ThreadEntry(LPVOID pThis);
    DWORD ThreadProc();
    int Post(DWORD dwType, const void* pPayload, size_t nBytes);
    void Pause(DWORD dwMs, DWORD dwNext);
    void GoIdle();

    Result State0(bool bInterrupted);
    Result State1(bool bInterrupted);
    Result State2(bool bInterrupted);
    Result State3(bool bInterrupted);
    Result State4(bool bInterrupted);
    Result State5(bool bInterrupted);
    Result State6(bool bInterrupted);
    int EndVisit(Result* pResult);

    // Tuner callbacks through the gate; a closed gate answers as the defaults do.
    int LevelChk(BYTE* pLevel);
    int AfChk(DWORD dwFreq, BYTE* pLevel);
    int AfSearch(DWORD* pFreqs, BYTE byCount, BYTE* pLevels);
    int AfChg(DWORD dwFreq, int nMode);
    int AfChgEnd(int nKind);
    int PiSearchStart(WORD wPi);
    bool EnterCallback();
    void LeaveCallback();
    BYTE AddLevel(BYTE byLevel);

    IRdsManagerLink* m_pLink;
    HANDLE m_hThread = nullptr;
    HANDLE m_hEventNewMsg = nullptr;
    // RunDue: the thread's wait under way, and when its cycle would end it.
    bool m_bInWait = false;
    uint64_t m_qwWaitEnd = 0;

    std::atomic<BOOL> m_bAfOn{0};
    std::atomic<BOOL> m_bSeekCheck{0};
    std::atomic<BOOL> m_bRegOn{0};
    std::atomic<BYTE> m_byAfRefLevel{0};
    std::atomic<BOOL> m_bAfModeRateHigh{0};
    std::atomic<DWORD> m_dwDivisor{4};
    std::atomic<BOOL> m_bAfModePiMute{0};
    BYTE m_byCheckIndex = 0;

    std::mutex m_queueLock;
    std::array<T_AF_MSG, kQueueSize> m_queue{};
    DWORD m_dwQueueWrite = 0;
    DWORD m_dwQueueRead = 0;

    DWORD m_dwPending = 0;  // 0 none, 1 start, 2 stop
    DWORD m_dwPendingFreq = 0;
    std::atomic<DWORD> m_dwRunMode{0};
    std::atomic<DWORD> m_dwState{0};
    int m_nCycle = kWaitForever;
    bool m_bInterrupt = false;
    DWORD m_dwStartFreq = 0;
    DWORD m_dwPauseMs = 0;
    DWORD m_dwAfIndex = 0;
    Result m_result;
    bool m_bHaveResult = false;

    WORD m_wOnPi = 0;
    std::array<DWORD, kMaxOnFreqs> m_adwOnFreqs{};
    BYTE m_byOnCount = 0;
    std::atomic<bool> m_bRequestPending{false};
    std::atomic<bool> m_bAnnouncementWanted{false};
    std::atomic<bool> m_bAnnouncementOn{false};

    std::array<BYTE, 5> m_abyLevels{};
    BYTE m_byLevelFill = 0;

    std::atomic<bool> m_bAfFollowing{false};
    DWORD m_dwGoodMs = 0;
    DWORD m_dwNoRdsMs = 0;

    CPiFilter m_piFilter;
    CPsAssembly m_psAssembly;
    std::atomic<WORD> m_wCapturedPi{0xFFFF};
    std::atomic<bool> m_bCapture{false};
    std::unique_ptr<CNetworkRecord> m_pRecord;
    std::mutex m_poolLock;
    std::unique_ptr<CNetworkPool> m_pPool;
    // The stored network selected; under m_poolLock with the pool.
    bool m_bBandSelected = false;
    bool m_bPresetSelected = false;
    BYTE m_byBandIndex = 255;
    BYTE m_byPresetIndex = 255;

    std::atomic<T_TUNER_FUNC_LEVEL_CHK> m_pfnLevelChk{nullptr};
    std::atomic<T_TUNER_FUNC_AF_CHK> m_pfnAfChk{nullptr};
    std::atomic<T_TUNER_FUNC_AF_SEARCH> m_pfnAfSearch{nullptr};
    std::atomic<T_TUNER_FUNC_AF_CHG> m_pfnAfChg{nullptr};
    std::atomic<T_TUNER_FUNC_AF_CHG_END> m_pfnAfChgEnd{nullptr};
    std::atomic<T_TUNER_FUNC_PI_SEARCH_START> m_pfnPiSearch{nullptr};
    std::mutex m_gateLock;
    bool m_bGateOpen = false;
    int m_nInCallback = 0;

    // Working variables of the states (one manager per library).
    BYTE m_byDivisorCounter = 0;
    BYTE m_bySub4 = 0;
    BYTE m_byIndex4 = 0;
    BYTE m_byPiWait4 = 0;
    BYTE m_byPausePhase = 0;
    DWORD m_dwPauseNext = 0;
    BYTE m_bySub6 = 0;
    BYTE m_byIndex6 = 0;
    BYTE m_byPiWait6 = 0;
};
