// The network exports and the callback registrations.
#include "ExportsCommon.h"

namespace {
// Runs f on the AF manager; RDS off answers 1, no manager 0 (logged).
template <class F>
int WithAf(const char* pszName, F f) {
    CExportScope x;
    if (x.RdsOff()) return 1;
    CRdsManager* m = x.Manager(pszName);
    if (!m || !m->AfMan()) return 0;
    return f(*m->AfMan());
}

template <class F>
int Register(const char* pszName, bool bNull, F f) {
    CExportScope x;
    if (x.RdsOff() || bNull) return 0;
    CRdsManager* m = x.Manager(pszName);
    if (!m || !m->AfMan()) return 0;
    f(*m);
    return 1;
}
}  // namespace

int Datacast_LoadNetworkPool(BYTE nBand, BYTE nPreset, BOOL bReset) {
    return WithAf("Datacast_LoadNetworkPool",
                  [&](CAfManager& af) { return af.LoadNetworkPool(nBand, nPreset, bReset); });
}
int Datacast_SaveNetworkPool() {
    return WithAf("Datacast_SaveNetworkPool", [](CAfManager& af) { return af.SaveNetworkPool(); });
}
int Datacast_ReleaseNetwork() {
    return WithAf("Datacast_ReleaseNetwork", [](CAfManager& af) { return af.ReleaseNetwork(); });
}
int Datacast_LoadBandNetwork(DWORD dwBand, DWORD* pFreq, char* pPs) {
    return WithAf("Datacast_LoadBandNetwork",
                  [&](CAfManager& af) { return af.LoadBandNetwork(dwBand, pFreq, pPs); });
}
int Datacast_SaveBandNetwork(DWORD dwBand) {
    return WithAf("Datacast_SaveBandNetwork",
                  [&](CAfManager& af) { return af.SaveBandNetwork(dwBand); });
}
int Datacast_LoadPresetNetwork(DWORD dwIndex, DWORD* pFreq, char* pPs) {
    return WithAf("Datacast_LoadPresetNetwork",
                  [&](CAfManager& af) { return af.LoadPresetNetwork(dwIndex, pFreq, pPs); });
}
int Datacast_SavePresetNetwork(DWORD dwIndex) {
    return WithAf("Datacast_SavePresetNetwork",
                  [&](CAfManager& af) { return af.SavePresetNetwork(dwIndex); });
}
int Datacast_GetPresetNetworkInfo(DWORD dwIndex, DWORD* pFreq, char* pPs) {
    return WithAf("Datacast_GetPresetNetworkInfo",
                  [&](CAfManager& af) { return af.GetPresetNetworkInfo(dwIndex, pFreq, pPs); });
}
int Datacast_ResetPresetNetwork(DWORD dwIndex) {
    return WithAf("Datacast_ResetPresetNetwork",
                  [&](CAfManager& af) { return af.ResetPresetNetwork(dwIndex); });
}

int Datacast_RegisterCallBackFuncCtNotification(T_CALLBACK_FUNC_CT_NOTIFICATION fn) {
    CExportScope x;
    if (x.RdsOff() || !fn) return 0;
    CRdsManager* m = x.Manager("Datacast_RegisterCallBackFuncCtNotification");
    if (!m || !m->Ct()) return 0;
    m->Ct()->RegisterCallback(fn);
    return 1;
}
int Datacast_RegisterTunerFuncLevelChk(T_TUNER_FUNC_LEVEL_CHK fn) {
    return Register("Datacast_RegisterTunerFuncLevelChk", !fn,
                    [fn](CRdsManager& m) { m.AfMan()->SetLevelChk(fn); });
}
int Datacast_RegisterTunerFuncAfChk(T_TUNER_FUNC_AF_CHK fn) {
    return Register("Datacast_RegisterTunerFuncAfChk", !fn,
                    [fn](CRdsManager& m) { m.AfMan()->SetAfChk(fn); });
}
int Datacast_RegisterTunerFuncAfSearch(T_TUNER_FUNC_AF_SEARCH fn) {
    return Register("Datacast_RegisterTunerFuncAfSearch", !fn,
                    [fn](CRdsManager& m) { m.AfMan()->SetAfSearch(fn); });
}
int Datacast_RegisterTunerFuncAfChg(T_TUNER_FUNC_AF_CHG fn) {
    return Register("Datacast_RegisterTunerFuncAfChg", !fn,
                    [fn](CRdsManager& m) { m.AfMan()->SetAfChg(fn); });
}
int Datacast_RegisterTunerFuncAfChgEnd(T_TUNER_FUNC_AF_CHG_END fn) {
    return Register("Datacast_RegisterTunerFuncAfChgEnd", !fn,
                    [fn](CRdsManager& m) { m.AfMan()->SetAfChgEnd(fn); });
}
int Datacast_RegisterTunerFuncPiSearchStart(T_TUNER_FUNC_PI_SEARCH_START fn) {
    return Register("Datacast_RegisterTunerFuncPiSearchStart", !fn,
                    [fn](CRdsManager& m) { m.AfMan()->SetPiSearchStart(fn); });
}

int Datacast_SetTunerAfRefLevel(BYTE byLevel) {
    CExportScope x;
    if (x.RdsOff()) return 1;
    CRdsManager* m = x.Manager();
    if (!m || !m->Initialised() || !m->AfMan()) return 0;
    m->AfMan()->SetAfRefLevel(byLevel);
    return 1;
}
