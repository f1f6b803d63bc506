#pragma once
// The rules of the seek, scan and auto-store threads, without the threads: what to do at
// each stop of the tuner's seek, and whether the station there is acceptable under the
// RDS rules of the running mode.
#include "Tunerlink.h"
#include "ce/types.h"

// CRadioMan's running operation and seek mode.
enum : DWORD {
    RADIO_RUN_NONE = 0,
    RADIO_RUN_SEEK = 1,
    RADIO_RUN_SCAN = 2,
    RADIO_RUN_AUTOSTORE = 4,
};
enum : DWORD {
    SEEK_MODE_NORMAL = 0,
    SEEK_MODE_TP = 2,
    SEEK_MODE_PTY = 3,
};

// Results of the station check.
enum : int {
    STATION_REJECT = 0,
    STATION_ACCEPT = 1,
    STATION_CANCELLED = 8,
};

enum SEEK_STEP : DWORD {
    SEEK_STEP_CONTINUE,       // Tunerlink_SeekContinue
    SEEK_STEP_CHECK,          // a station: run the station check
    SEEK_STEP_STOP_END,       // Tunerlink_SeekStop, the thread ends
    SEEK_STEP_NOT_FOUND,      // Tunerlink_SeekStop, "Not Found!", the thread ends
    SEEK_STEP_NEXT_TURN,      // the check was cancelled: back to the kill-event wait
    SEEK_STEP_DWELL,          // scan: stop here and play the station for 8 seconds
    SEEK_STEP_RANK_CONTINUE,  // auto-store: rank the station, seek on
    SEEK_STEP_RANK_END,       // auto-store: stop, rank the station, the thread ends
};

// At a stop that GetSeekOK reported as r.
SEEK_STEP SeekStepOnResult(DWORD dwRunning, DWORD dwMode, DWORD r);
// After the station check of a stop with result r.
SEEK_STEP SeekStepOnCheck(DWORD dwRunning, DWORD dwMode, DWORD r, int nCheck);

// What the station check asks of the RDS library, and its cancellable 100 ms wait.
class IStationProbe {
public:
    virtual ~IStationProbe() = default;
    virtual BOOL GetConfig(T_RDS_FUNC_CONFIG* pCfg) = 0;
    virtual BOOL GetFastTp(BYTE* pTp) = 0;
    virtual BOOL GetFastPty(BYTE* pPty) = 0;
    virtual BOOL GetFastPi(WORD* pPi) = 0;
    // true when the cancel event was set during the wait.
    virtual bool WaitCancel(DWORD dwMs) = 0;
};

struct T_STATION_CHECK {
    BOOL bFmBand;
    BOOL bRdsOn;
    DWORD dwMode;
    DWORD dwWantedPty;
};

// STATION_ACCEPT, STATION_REJECT or STATION_CANCELLED; *pPi (optional, cleared first)
// receives the PI of a station accepted for its PI.
int CheckStation(const T_STATION_CHECK& in, IStationProbe& probe, WORD* pPi);
