#pragma once
// Datacast: the RDS/RBDS decoding library. It starts the RDS driver, reads its block ring,
// assembles and decodes groups into station data (PI, PS, TP, TA, MS, PTY, RT, CT), follows
// alternative frequencies through the tuner functions that Tunerlink registers, and keeps
// the RDS switches in "\NAND Flash\Rds.cfg" and the learned networks in "\NAND Flash\Rds.DB".
//
// Exports return 1 for success and 0 for failure unless noted. While RDS is off (also
// before Datacast_Init) the getters zero their outputs and return 1 and the setters return 1.
#include "ce/types.h"

#define DATACAST_API extern "C" __attribute__((visibility("default")))

// First argument of Datacast_Init: which RDS switch set the unit ships with.
enum RDS_SPEC_OPTION : uint32_t {
    RDS_SPEC_NONE = 0,
    RDS_SPEC_16 = 16,
    RDS_SPEC_17 = 17,
    RDS_SPEC_18 = 18,
    RDS_SPEC_32 = 32,
};

// Second argument of Datacast_Init: RDS (Europe) or RBDS (North America) programme types.
enum PTY_LANG_OPTION : uint32_t {
    PTY_LANG_RDS = 0,
    PTY_LANG_RBDS = 1,
};

// The RDS switches as the radio shows and sets them (Datacast_GetConfig).
struct T_RDS_FUNC_CONFIG {
    BOOL bAfOn;
    BOOL bRegOn;
    BOOL bAfModeRateHigh;
    BOOL bAfModePiMute;
    BOOL bTaOn;
    BOOL bTaModeTpSeek;
    BYTE byTaVolume;
    BOOL bEonOn;
    BOOL bRtOn;
    BOOL bNewsOn;
};
static_assert(sizeof(T_RDS_FUNC_CONFIG) == 40);

// One entry of the programme-type list.
struct T_RDS_PTY_LIST_ITEM {
    WCHAR szName[9];
    BYTE byPty;
};

// Local time and date from the RDS clock-time group.
struct CT_TIME {
    BYTE byHour;
    BYTE byMinute;
};
struct CT_DATE {
    BYTE byYear;  // years since 1900
    BYTE byMonth;
    BYTE byDay;
    BYTE byWeekday;  // 1 Monday .. 7 Sunday
};

// The tuner services that Tunerlink registers; frequencies in 10 kHz units.
using T_TUNER_FUNC_LEVEL_CHK = int (*)(BYTE* pLevel);
using T_TUNER_FUNC_AF_CHK = int (*)(DWORD dwFreq, BYTE* pLevel);
using T_TUNER_FUNC_AF_SEARCH = int (*)(DWORD* pFreqs, BYTE byCount, BYTE* pLevels, int nReserved);
using T_TUNER_FUNC_AF_CHG = int (*)(DWORD dwFreq, int nMode);
using T_TUNER_FUNC_AF_CHG_END = int (*)(int nKind);
using T_TUNER_FUNC_PI_SEARCH_START = int (*)(WORD wPi);
using T_CALLBACK_FUNC_CT_NOTIFICATION = int (*)(CT_TIME time, CT_DATE date);

// Life cycle.
DATACAST_API int Datacast_Init(RDS_SPEC_OPTION spec, PTY_LANG_OPTION ptyLang, DWORD dwCustomer);
DATACAST_API int Datacast_DeInit();
DATACAST_API int Datacast_RdsStart(DWORD dwFreq, int nFlag);
DATACAST_API int Datacast_RdsStop();

// For a host that runs the decoding on its own thread instead of the library's threads (the
// replay of recorded broadcasts on a simulated clock, where each hand-over between threads
// would cost more than the decoding). Given before Datacast_Init, that Init starts none of
// them; Datacast_RunDue then does on the calling thread what they would do by the platform
// clock's present time, in the order the data takes: the housekeeping tick, the AF
// manager's turns, the decoder's pass over the driver's ring, the parser's dispatch. 0 while
// initialised (the mode holds from one Init to its DeInit).
DATACAST_API int Datacast_UseCallerThread(BOOL bOn);
DATACAST_API int Datacast_RunDue();

// Switches.
DATACAST_API int Datacast_GetConfig(T_RDS_FUNC_CONFIG* pCfg);
DATACAST_API int Datacast_GetConfigTaVolume(BYTE* pVol);
DATACAST_API int Datacast_SetConfigDefault();
DATACAST_API int Datacast_SaveConfig();
DATACAST_API int Datacast_SetConfigAfOn(BOOL bOn);
DATACAST_API int Datacast_SetConfigRegOn(BOOL bOn);
DATACAST_API int Datacast_SetConfigAfModeRateHigh(BOOL bOn);
DATACAST_API int Datacast_SetConfigAfModePiMute(BOOL bOn);
DATACAST_API int Datacast_SetConfigTaOn(BOOL bOn);
DATACAST_API int Datacast_SetConfigTaModeTpSeek(BOOL bOn);
DATACAST_API int Datacast_SetConfigTaVolume(BYTE byVol);
DATACAST_API int Datacast_SetConfigEonOn(BOOL bOn);
DATACAST_API int Datacast_SetConfigRtOn(BOOL bOn);
DATACAST_API int Datacast_SetConfigNewsOn(BOOL bOn);

// Station data.
DATACAST_API int Datacast_GetPi(WORD* pPi);
DATACAST_API int Datacast_GetFastPi(WORD* pPi);
DATACAST_API int Datacast_CheckNewPsReady();
DATACAST_API int Datacast_GetPs(char* pBuf, BYTE byLen);
DATACAST_API int Datacast_GetTp(BYTE* pTp);
DATACAST_API int Datacast_GetFastTp(BYTE* pTp);
DATACAST_API int Datacast_GetTa(BYTE* pTa, BYTE* pQuality);
DATACAST_API int Datacast_GetMS(BYTE* pMs);
DATACAST_API int Datacast_GetFastMS(BYTE* pMs);
DATACAST_API int Datacast_CheckNewRtReady();
DATACAST_API int Datacast_GetRt(char* pBuf, BYTE byLen);
DATACAST_API int Datacast_GetPty(BYTE* pPty);
DATACAST_API int Datacast_GetFastPty(BYTE* pPty);
DATACAST_API int Datacast_GetPtyName(char* pBuf, BYTE byLen, BYTE* pQuality);
DATACAST_API int Datacast_GetPtyList(BYTE byIndex, T_RDS_PTY_LIST_ITEM* pItem);
DATACAST_API int Datacast_CheckEonTaActive();
DATACAST_API int Datacast_QuitEonTa();

// Networks.
DATACAST_API int Datacast_LoadNetworkPool(BYTE nBand, BYTE nPreset, BOOL bReset);
DATACAST_API int Datacast_SaveNetworkPool();
DATACAST_API int Datacast_ReleaseNetwork();
DATACAST_API int Datacast_LoadBandNetwork(DWORD dwBand, DWORD* pFreq, char* pPs);
DATACAST_API int Datacast_SaveBandNetwork(DWORD dwBand);
DATACAST_API int Datacast_LoadPresetNetwork(DWORD dwIndex, DWORD* pFreq, char* pPs);
DATACAST_API int Datacast_SavePresetNetwork(DWORD dwIndex);
DATACAST_API int Datacast_GetPresetNetworkInfo(DWORD dwIndex, DWORD* pFreq, char* pPs);
DATACAST_API int Datacast_ResetPresetNetwork(DWORD dwIndex);

// Callbacks.
DATACAST_API int Datacast_RegisterCallBackFuncCtNotification(T_CALLBACK_FUNC_CT_NOTIFICATION fn);
DATACAST_API int Datacast_RegisterTunerFuncLevelChk(T_TUNER_FUNC_LEVEL_CHK fn);
DATACAST_API int Datacast_RegisterTunerFuncAfChk(T_TUNER_FUNC_AF_CHK fn);
DATACAST_API int Datacast_RegisterTunerFuncAfSearch(T_TUNER_FUNC_AF_SEARCH fn);
DATACAST_API int Datacast_RegisterTunerFuncAfChg(T_TUNER_FUNC_AF_CHG fn);
DATACAST_API int Datacast_RegisterTunerFuncAfChgEnd(T_TUNER_FUNC_AF_CHG_END fn);
DATACAST_API int Datacast_RegisterTunerFuncPiSearchStart(T_TUNER_FUNC_PI_SEARCH_START fn);
DATACAST_API int Datacast_SetTunerAfRefLevel(BYTE byLevel);
