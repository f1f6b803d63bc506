// Datacast's exports for the radio under Tunerlink's names; they work also while the
// library is not open.
#include "Tunerlink.h"

// The name is pasted behind both prefixes, and the parentheses around params and args keep their
// commas inside one macro argument. SetConfigAfOn becomes Tunerlink_Datacast_SetConfigAfOn(BOOL
// bOn) returning Datacast_SetConfigAfOn(bOn). List args in the order of params: two swapped BYTE
// values, such as nBand and nPreset, would still compile. The result and the pointers pass through
// unchanged, with no check here.
#define TUNERLINK_FORWARD(name, params, args)            \
    TUNERLINK_API int Tunerlink_Datacast_##name params { \
        return Datacast_##name args;                     \
    }

// The lines take no closing semicolon, since each expands to a whole function definition. They
// call Datacast directly and not through DatacastLink(), so a table set with SetDatacastLink does
// not see these calls. None asks for TheTunerlink() first, which is why a closed library does not
// stop them.
TUNERLINK_FORWARD(SetConfigDefault, (), ())
TUNERLINK_FORWARD(SaveConfig, (), ())
TUNERLINK_FORWARD(SetConfigAfOn, (BOOL bOn), (bOn))
TUNERLINK_FORWARD(SetConfigRegOn, (BOOL bOn), (bOn))
TUNERLINK_FORWARD(SetConfigTaOn, (BOOL bOn), (bOn))
TUNERLINK_FORWARD(SetConfigTaModeTpSeek, (BOOL bOn), (bOn))
TUNERLINK_FORWARD(SetConfigTaVolume, (BYTE byVol), (byVol))
TUNERLINK_FORWARD(SetConfigEonOn, (BOOL bOn), (bOn))
TUNERLINK_FORWARD(SetConfigRtOn, (BOOL bOn), (bOn))
TUNERLINK_FORWARD(SetConfigNewsOn, (BOOL bOn), (bOn))
TUNERLINK_FORWARD(GetConfig, (T_RDS_FUNC_CONFIG * pCfg), (pCfg))
TUNERLINK_FORWARD(GetConfigTaVolume, (BYTE * pVol), (pVol))
TUNERLINK_FORWARD(GetFastPi, (WORD * pPi), (pPi))
TUNERLINK_FORWARD(CheckNewPsReady, (), ())
TUNERLINK_FORWARD(GetPs, (char* pBuf, BYTE byLen), (pBuf, byLen))
TUNERLINK_FORWARD(CheckNewRtReady, (), ())
TUNERLINK_FORWARD(GetRt, (char* pBuf, BYTE byLen), (pBuf, byLen))
TUNERLINK_FORWARD(GetMS, (BYTE * pMs), (pMs))
TUNERLINK_FORWARD(GetTp, (BYTE * pTp), (pTp))
TUNERLINK_FORWARD(GetFastTp, (BYTE * pTp), (pTp))
TUNERLINK_FORWARD(GetTa, (BYTE * pTa, BYTE* pQuality), (pTa, pQuality))
TUNERLINK_FORWARD(GetPtyName, (char* pBuf, BYTE byLen, BYTE* pQuality), (pBuf, byLen, pQuality))
TUNERLINK_FORWARD(GetFastPty, (BYTE * pPty), (pPty))
TUNERLINK_FORWARD(CheckEonTaActive, (), ())
TUNERLINK_FORWARD(QuitEonTa, (), ())
TUNERLINK_FORWARD(LoadNetworkPool, (BYTE nBand, BYTE nPreset, BOOL bReset),
                  (nBand, nPreset, bReset))
TUNERLINK_FORWARD(SaveNetworkPool, (), ())
TUNERLINK_FORWARD(ReleaseNetwork, (), ())
TUNERLINK_FORWARD(LoadBandNetwork, (DWORD dwBand, DWORD* pFreq, char* pPs), (dwBand, pFreq, pPs))
TUNERLINK_FORWARD(SaveBandNetwork, (DWORD dwBand), (dwBand))
TUNERLINK_FORWARD(LoadPresetNetwork, (DWORD dwIndex, DWORD* pFreq, char* pPs),
                  (dwIndex, pFreq, pPs))
TUNERLINK_FORWARD(SavePresetNetwork, (DWORD dwIndex), (dwIndex))
TUNERLINK_FORWARD(GetPresetNetworkInfo, (DWORD dwIndex, DWORD* pFreq, char* pPs),
                  (dwIndex, pFreq, pPs))
TUNERLINK_FORWARD(ResetPresetNetwork, (DWORD dwIndex), (dwIndex))
