#pragma once
// CRdsManager: owns the group ring, the decoder, the parser, the AF manager, the filters
// and the other-networks table; starts and stops decoding around every retune and runs the
// 100 ms housekeeping thread Thrd_RdsManager (the seconds counter, radio-text ageing).
#include <atomic>
#include <memory>

#include "AfManager.h"
#include "RdsDecoder.h"
#include "RdsGroupBuffer.h"
#include "RdsParser.h"
#include "TransactorCt.h"
#include "TransactorEon.h"
#include "TransactorFlag.h"
#include "TransactorRt.h"

class CRdsManager final : public IRdsManagerLink, public IEonContext {
public:
    // hDataEvent: the driver's event, owned by the library (may be null). bCallerThread: no
    // thread of the library is started; the host's RunDue does their work.
    explicit CRdsManager(HANDLE hDataEvent, bool bCallerThread = false);
    ~CRdsManager() override;
    CRdsManager(const CRdsManager&) = delete;
    CRdsManager& operator=(const CRdsManager&) = delete;

    int Init(DWORD dwSpec32);
    int Start(DWORD dwFreq, int nFlag);
    int Stop();
    // Stops everything and frees the parts: 1, or 0 when a thread did not end in time; the
    // parts are then kept, as is this object, since that thread may still use them.
    int DeInit();
    bool KeepAlive() const { return m_bKeepAlive; }

    // Decoder pause and resume around a retune of the AF manager.
    int PauseDecoder() override;
    int ResumeDecoder() override;

    DWORD Seconds() const override { return m_dwSeconds.load(); }
    BYTE Quality() const override { return m_pRdsDec ? m_pRdsDec->Quality() : 0; }
    bool FastTp() override;
    bool FastTa() override;
    void ResetTpTa() override;
    void EnableEon(bool bEnable) override;
    bool TaOn() const override { return m_bTaOn.load(); }
    bool EonOn() const override { return m_bEonOn.load(); }
    void SetTaOn(BOOL b) { m_bTaOn = b != 0; }
    void SetEonOn(BOOL b) { m_bEonOn = b != 0; }

    bool Initialised() const { return m_bInitialised.load(); }
    bool Started() const { return m_bStarted.load(); }
    // One 100 ms tick of Thrd_RdsManager.
    void Tick();
    bool CallerThread() const { return m_bCallerThread; }
    // Caller-thread mode: what the library's threads do by the platform clock's present time,
    // in turn until none has more to do: the housekeeping tick when its time came, the AF
    // manager's turns, the decoder's pass over the driver's ring, the parser's dispatch.
    void RunDue();

    CRdsGroupBuffer* Ring() { return m_pRing.get(); }
    CRdsDecoder* Decoder() { return m_pRdsDec.get(); }
    CRdsParser* Parser() { return m_pRdsParser.get(); }
    CAfManager* AfMan() { return m_pAfMan.get(); }
    CTransactorPty* Pty() { return m_pPty.get(); }
    CTransactorTp* Tp() { return m_pTp.get(); }
    CTransactorTa* Ta() { return m_pTa.get(); }
    CTransactorMS* Ms() { return m_pMs.get(); }
    CTransactorRt* Rt() { return m_pRt.get(); }
    CTransactorCt* Ct() { return m_pCt.get(); }
    CTransactorEon* Eon() { return m_pEon.get(); }

    // Test seam: the n-th creation step of Init (1-based) fails; 0 for none.
    static void FailCreationStep(int n);

private:
    static DWORD ThreadEntry(LPVOID pThis);
    DWORD ThreadProc();
    void ReleaseParts();

    std::unique_ptr<CRdsGroupBuffer> m_pRing;
    std::unique_ptr<CRdsDecoder> m_pRdsDec;
    std::unique_ptr<CRdsParser> m_pRdsParser;
    std::unique_ptr<CAfManager> m_pAfMan;
    std::unique_ptr<CTransactorPty> m_pPty;
    std::unique_ptr<CTransactorTp> m_pTp;
    std::unique_ptr<CTransactorTa> m_pTa;
    std::unique_ptr<CTransactorMS> m_pMs;
    std::unique_ptr<CTransactorRt> m_pRt;
    std::unique_ptr<CTransactorCt> m_pCt;
    std::unique_ptr<CTransactorEon> m_pEon;
    HANDLE m_hThrdRdsManager = nullptr;
    HANDLE m_hEventKillThrdRdsMan = nullptr;
    HANDLE m_hDataEvent;
    std::atomic<bool> m_bInitialised{false};
    std::atomic<bool> m_bStarted{false};
    DWORD m_dwStartFreq = 0;
    std::atomic<DWORD> m_dwTicks{0};
    std::atomic<DWORD> m_dwSeconds{0};
    std::atomic<bool> m_bTaOn{false};
    std::atomic<bool> m_bEonOn{false};
    DWORD m_dwSpec32 = 0;
    bool m_bKeepAlive = false;
    const bool m_bCallerThread;
    uint64_t m_qwNextTick = 0;  // caller-thread mode: when Thrd_RdsManager's wait would end
};
