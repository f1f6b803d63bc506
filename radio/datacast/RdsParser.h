#pragma once
// CRdsParser: pops complete groups on its thread Thrd_RdsParser and hands their fields to
// the station-data filters, the AF manager and the other-networks table. Dispatch is a
// plain call, so every group type is tested without the thread.
#include <atomic>

#include "RdsGroupBuffer.h"
#include "ce/types.h"

class CAfManager;
class CTransactorPty;
class CTransactorTp;
class CTransactorTa;
class CTransactorMS;
class CTransactorRt;
class CTransactorCt;
class CTransactorEon;

struct T_RDS_RECEIVERS {
    CAfManager* pAfMan = nullptr;
    CTransactorPty* pPty = nullptr;
    CTransactorTp* pTp = nullptr;
    CTransactorTa* pTa = nullptr;
    CTransactorMS* pMs = nullptr;
    CTransactorRt* pRt = nullptr;
    CTransactorCt* pCt = nullptr;
    CTransactorEon* pEon = nullptr;
};

class CRdsParser {
public:
    CRdsParser() = default;
    ~CRdsParser();
    CRdsParser(const CRdsParser&) = delete;
    CRdsParser& operator=(const CRdsParser&) = delete;

    void SetReceivers(const T_RDS_RECEIVERS& receivers) { m_rx = receivers; }
    // Hands the parser its group ring and starts Thrd_RdsParser; 0 when it cannot start.
    int Init(CRdsGroupBuffer* pRing);
    // Dispatch is driven by the caller instead of the thread (tests, tools).
    int UseCallerThread(CRdsGroupBuffer* pRing) {
        m_pRing = pRing;
        m_bCreated = true;
        return 1;
    }
    int Start();  // resets every station datum, empties the ring, accept on
    int Stop();   // accept off
    // Ends the thread: 1 when it ended within 5000 ms, else 0 (the object must then stay).
    int DeInit();

    void Dispatch(const T_RDS_GROUP& g);
    // The groups the ring holds, each handed on while accepting, as the thread does when its
    // wait ends; how many were taken.
    size_t DispatchQueued();
    DWORD Groups() const { return m_dwGroups.load(); }

private:
    static DWORD ThreadEntry(LPVOID pThis);
    DWORD ThreadProc();

    void GroupBasic(const T_RDS_GROUP& g, bool bVersionB);
    void GroupText(const T_RDS_GROUP& g, bool bVersionB);
    void GroupClock(const T_RDS_GROUP& g, bool bVersionB);
    void GroupOtherNetworks(const T_RDS_GROUP& g, bool bVersionB);
    void GroupFastTuning(const T_RDS_GROUP& g);
    void GroupOther(const T_RDS_GROUP& g, bool bVersionB);
    void CommonPiTpPty(const T_RDS_GROUP& g, bool bVersionB);
    void BlockBFlags(WORD wB, bool bTaMs);

    CRdsGroupBuffer* m_pRing = nullptr;
    T_RDS_RECEIVERS m_rx;
    HANDLE m_hThread = nullptr;
    std::atomic<bool> m_bStop{false};
    bool m_bCreated = false;
    std::atomic<bool> m_bAccept{false};
    std::atomic<DWORD> m_dwGroups{0};
};
