#pragma once
// Tunerlink: the tuner-control library of the radio. It opens the I2C bus driver, drives
// the TDA7705 tuner (band, frequency, mute, seek, stereo), starts and stops RDS decoding in
// Datacast and forwards Datacast's exports to the radio under its own names.
//
// Units: FM and OIRT frequencies in 10 kHz (8750 = 87.50 MHz), AM and LW in kHz; levels are
// the tuner's 8-bit field strength. Exports return 1 on success and 0 on failure unless
// noted; every tuner export returns 0 while the library is not open.
#include "ce/types.h"
#include "Datacast.h"
#include "system/UnitProtocol.h"

#define TUNERLINK_API extern "C" __attribute__((visibility("default")))

// What GetSeekOK reports about the stop the chip's seek stands on.
enum _SEEK_RESULT : uint32_t {
    SEEK_RESULT_NONE = 0,         // no acceptable station here; let the seek go on
    SEEK_RESULT_FOUND = 1,        // station found
    SEEK_RESULT_BAND_EDGE = 2,    // the band edge was passed without a station
    SEEK_RESULT_FOUND_CYCLE = 4,  // station found at the end of a full band cycle
};

// Chip ids of TunerlinkOpen.
enum : DWORD {
    TUNER_CHIP_TDA7705 = 2,
    TUNER_CHIP_NONE = 3,  // units without this tuner: the library stays closed
};
inline constexpr DWORD TUNER_DEVICE_ID_ALT = 4;  // "I2G1:", all tuner I/O becomes a no-op

// Life cycle.
TUNERLINK_API void TunerlinkGetVersion(WCHAR* pBuf);
TUNERLINK_API int TunerlinkOpen(DWORD dwRegion, DWORD dwRdsOption, DWORD dwCustomer, DWORD dwChipId,
                                DWORD dwDeviceId);
TUNERLINK_API int Tunerlink_Init();
TUNERLINK_API int Tunerlink_Reset();
TUNERLINK_API int Tunerlink_DeInit();
TUNERLINK_API void TunerlinkClose();

// Tuning and seek.
TUNERLINK_API int Tunerlink_SetBand(const DWORD& band, const DWORD& min, const DWORD& max,
                                    const DWORD& freq);
TUNERLINK_API int Tunerlink_SetFreq(const DWORD& freq);
TUNERLINK_API int Tunerlink_SetMute(const DWORD& mute);
TUNERLINK_API int Tunerlink_SeekStart(const DWORD& up, const DWORD& step);
TUNERLINK_API int Tunerlink_SeekContinue();
TUNERLINK_API int Tunerlink_SeekStop();
TUNERLINK_API int Tunerlink_SeekCancel(DWORD* pFreq);
TUNERLINK_API _SEEK_RESULT GetSeekOK(DWORD* pFreq, BYTE* pLevel);
TUNERLINK_API int Tunerlink_GetStereo();
TUNERLINK_API int Tunerlink_GetLevel(DWORD* pLevel);

// Test operations of the hidden test mode (bit 7 of op set: read).
TUNERLINK_API void TunerLink_DebugIn(DWORD dwOp, DWORD* pIn, DWORD dwLen);
TUNERLINK_API void TunerLink_DebugOut(DWORD dwOp, DWORD* pOut, DWORD dwLen);

// RDS decoding on the tuned station.
TUNERLINK_API int Tunerlink_RdsStart(DWORD dwFreq, int nFlag);
TUNERLINK_API int Tunerlink_RdsStop();

// Datacast's exports for the radio; each passes straight to the Datacast_ export of the
// same name and works also while the library is not open.
TUNERLINK_API int Tunerlink_Datacast_SetConfigDefault();
TUNERLINK_API int Tunerlink_Datacast_SaveConfig();
TUNERLINK_API int Tunerlink_Datacast_SetConfigAfOn(BOOL bOn);
TUNERLINK_API int Tunerlink_Datacast_SetConfigRegOn(BOOL bOn);
TUNERLINK_API int Tunerlink_Datacast_SetConfigTaOn(BOOL bOn);
TUNERLINK_API int Tunerlink_Datacast_SetConfigTaModeTpSeek(BOOL bOn);
TUNERLINK_API int Tunerlink_Datacast_SetConfigTaVolume(BYTE byVol);
TUNERLINK_API int Tunerlink_Datacast_SetConfigEonOn(BOOL bOn);
TUNERLINK_API int Tunerlink_Datacast_SetConfigRtOn(BOOL bOn);
TUNERLINK_API int Tunerlink_Datacast_SetConfigNewsOn(BOOL bOn);
TUNERLINK_API int Tunerlink_Datacast_GetConfig(T_RDS_FUNC_CONFIG* pCfg);
TUNERLINK_API int Tunerlink_Datacast_GetConfigTaVolume(BYTE* pVol);
TUNERLINK_API int Tunerlink_Datacast_GetFastPi(WORD* pPi);
TUNERLINK_API int Tunerlink_Datacast_CheckNewPsReady();
TUNERLINK_API int Tunerlink_Datacast_GetPs(char* pBuf, BYTE byLen);
TUNERLINK_API int Tunerlink_Datacast_CheckNewRtReady();
TUNERLINK_API int Tunerlink_Datacast_GetRt(char* pBuf, BYTE byLen);
TUNERLINK_API int Tunerlink_Datacast_GetMS(BYTE* pMs);
TUNERLINK_API int Tunerlink_Datacast_GetTp(BYTE* pTp);
TUNERLINK_API int Tunerlink_Datacast_GetFastTp(BYTE* pTp);
TUNERLINK_API int Tunerlink_Datacast_GetTa(BYTE* pTa, BYTE* pQuality);
TUNERLINK_API int Tunerlink_Datacast_GetPtyName(char* pBuf, BYTE byLen, BYTE* pQuality);
TUNERLINK_API int Tunerlink_Datacast_GetFastPty(BYTE* pPty);
TUNERLINK_API int Tunerlink_Datacast_CheckEonTaActive();
TUNERLINK_API int Tunerlink_Datacast_QuitEonTa();
TUNERLINK_API int Tunerlink_Datacast_LoadNetworkPool(BYTE nBand, BYTE nPreset, BOOL bReset);
TUNERLINK_API int Tunerlink_Datacast_SaveNetworkPool();
TUNERLINK_API int Tunerlink_Datacast_ReleaseNetwork();
TUNERLINK_API int Tunerlink_Datacast_LoadBandNetwork(DWORD dwBand, DWORD* pFreq, char* pPs);
TUNERLINK_API int Tunerlink_Datacast_SaveBandNetwork(DWORD dwBand);
TUNERLINK_API int Tunerlink_Datacast_LoadPresetNetwork(DWORD dwIndex, DWORD* pFreq, char* pPs);
TUNERLINK_API int Tunerlink_Datacast_SavePresetNetwork(DWORD dwIndex);
TUNERLINK_API int Tunerlink_Datacast_GetPresetNetworkInfo(DWORD dwIndex, DWORD* pFreq, char* pPs);
TUNERLINK_API int Tunerlink_Datacast_ResetPresetNetwork(DWORD dwIndex);
