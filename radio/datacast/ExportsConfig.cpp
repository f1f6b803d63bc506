// The switch exports: Datacast_GetConfig ... Datacast_SetConfigNewsOn.
#include <cstring>

#include "ExportsCommon.h"

namespace {
// Stores a switch and, for the AF switches, hands all four to the AF manager.
int SetAfSwitch(DWORD T_RDS_CFG_FILE::*field, DWORD dwValue) {
    CExportScope x;
    if (x.RdsOff()) return 1;
    x.State().config.File().*field = dwValue;
    return DcPushAfSwitches(x.State());
}
DWORD OneOrZero(BOOL b) {
    return b ? 1 : 0;
}
}  // namespace

int Datacast_GetConfig(T_RDS_FUNC_CONFIG* pCfg) {
    if (!pCfg) return 0;
    CExportScope x;
    std::memset(pCfg, 0, sizeof *pCfg);
    if (x.RdsOff()) return 1;
    const T_RDS_CFG_FILE& f = x.State().config.File();
    pCfg->bAfOn = static_cast<BOOL>(f.dwAfOn);
    pCfg->bRegOn = static_cast<BOOL>(f.dwRegOn);
    pCfg->bAfModeRateHigh = f.dwAfModeRateHigh == 1;
    pCfg->bAfModePiMute = f.dwAfModePiMute == 1;
    pCfg->bTaOn = static_cast<BOOL>(f.dwTaOn);
    pCfg->bTaModeTpSeek = f.dwTaModeTpSeek == 1;
    pCfg->byTaVolume = f.byTaVolume;
    pCfg->bEonOn = static_cast<BOOL>(f.dwEonOn);
    pCfg->bRtOn = static_cast<BOOL>(f.dwRtOn);
    pCfg->bNewsOn = static_cast<BOOL>(f.dwNewsOn);
    return 1;
}

int Datacast_GetConfigTaVolume(BYTE* pVol) {
    if (!pVol) return 0;
    CExportScope x;
    if (x.RdsOff()) return 1;
    *pVol = x.State().config.File().byTaVolume;
    return 1;
}

int Datacast_SetConfigDefault() {
    CExportScope x;
    if (x.RdsOff()) return 1;
    T_DATACAST_STATE& s = x.State();
    s.config.SetDefault();
    int r = DcPushAfSwitches(s);
    CRdsManager* m = x.Manager();
    if (!m || !m->Initialised()) return 0;
    m->SetTaOn(s.config.File().dwTaOn);
    m->SetEonOn(s.config.File().dwEonOn);
    return r;
}

int Datacast_SaveConfig() {
    CExportScope x;
    if (x.RdsOff()) return 1;
    return x.State().config.Save();
}

int Datacast_SetConfigAfOn(BOOL bOn) {
    return SetAfSwitch(&T_RDS_CFG_FILE::dwAfOn, static_cast<DWORD>(bOn));
}
int Datacast_SetConfigRegOn(BOOL bOn) {
    return SetAfSwitch(&T_RDS_CFG_FILE::dwRegOn, static_cast<DWORD>(bOn));
}
int Datacast_SetConfigAfModeRateHigh(BOOL bOn) {
    return SetAfSwitch(&T_RDS_CFG_FILE::dwAfModeRateHigh, OneOrZero(bOn));
}
int Datacast_SetConfigAfModePiMute(BOOL bOn) {
    return SetAfSwitch(&T_RDS_CFG_FILE::dwAfModePiMute, OneOrZero(bOn));
}

int Datacast_SetConfigTaOn(BOOL bOn) {
    CExportScope x;
    if (x.RdsOff()) return 1;
    x.State().config.File().dwTaOn = static_cast<DWORD>(bOn);
    CRdsManager* m = x.Manager();
    if (!m || !m->Initialised()) return 0;
    m->SetTaOn(bOn);
    return 1;
}

int Datacast_SetConfigEonOn(BOOL bOn) {
    CExportScope x;
    if (x.RdsOff()) return 1;
    x.State().config.File().dwEonOn = static_cast<DWORD>(bOn);
    CRdsManager* m = x.Manager();
    if (!m || !m->Initialised()) return 0;
    m->SetEonOn(bOn);
    return 1;
}

namespace {
int SetPlain(DWORD T_RDS_CFG_FILE::*field, DWORD dwValue) {
    CExportScope x;
    if (!x.RdsOff()) x.State().config.File().*field = dwValue;
    return 1;
}
}  // namespace

int Datacast_SetConfigTaModeTpSeek(BOOL bOn) {
    return SetPlain(&T_RDS_CFG_FILE::dwTaModeTpSeek, OneOrZero(bOn));
}
int Datacast_SetConfigRtOn(BOOL bOn) {
    return SetPlain(&T_RDS_CFG_FILE::dwRtOn, static_cast<DWORD>(bOn));
}
int Datacast_SetConfigNewsOn(BOOL bOn) {
    return SetPlain(&T_RDS_CFG_FILE::dwNewsOn, static_cast<DWORD>(bOn));
}

int Datacast_SetConfigTaVolume(BYTE byVol) {
    CExportScope x;
    if (!x.RdsOff()) x.State().config.File().byTaVolume = byVol;
    return 1;
}
