// The station-data getters: PI, PS, TP, TA, MS, RT, PTY, and the other network's TA.
#include <algorithm>
#include <cstring>

#include "ExportsCommon.h"
#include "PtyNames.h"

namespace {

// A flag getter: null 0; *out = 0; running and the filter's (fast or stable) flag fresh: 1.
template <class Get>
int FlagGetter(const char* pszName, BYTE* pOut, Get get) {
    CExportScope x;
    if (x.RdsOff()) {
        if (pOut) *pOut = 0;
        return 1;
    }
    if (!pOut) return 0;
    *pOut = 0;
    CRdsManager* m = x.Manager(pszName);
    if (!m || !m->Initialised() || !m->Started()) return 0;
    return get(*m, pOut);
}

void CopyPtyName(bool bRbds, unsigned nCode, char* pBuf, BYTE byLen) {
    if (!pBuf || byLen < 8) return;
    std::memset(pBuf, 0, byLen);
    std::string_view name = datacast::PtyName(bRbds, nCode);
    std::memcpy(pBuf, name.data(), std::min<size_t>(name.size(), 8));
}

int StablePty(CRdsManager& m, BYTE* pPty, bool bFast) {
    BYTE v = 0;
    int r = bFast ? m.Pty()->GetFast(&v) : m.Pty()->GetStable(&v);
    if (!r || v >= 32) return 0;
    *pPty = v;
    return 1;
}

}  // namespace

int Datacast_GetPi(WORD* pPi) {
    CExportScope x;
    if (x.RdsOff()) {
        if (pPi) *pPi = 0;
        return 1;
    }
    CRdsManager* m = x.Running();
    if (!pPi || !m) return 0;
    return m->AfMan()->PiFilter().GetStable(pPi);
}

int Datacast_GetFastPi(WORD* pPi) {
    CExportScope x;
    if (x.RdsOff()) {
        if (pPi) *pPi = 0;
        return 1;
    }
    CRdsManager* m = x.Running();
    if (!pPi || !m) return 0;
    return m->AfMan()->PiFilter().GetFast(pPi);
}

int Datacast_CheckNewPsReady() {
    CExportScope x;
    if (x.RdsOff()) return 0;
    CRdsManager* m = x.Running("Datacast_CheckNewPsReady");
    return m ? m->AfMan()->PsAssembly().CheckNew() : 0;
}

int Datacast_GetPs(char* pBuf, BYTE byLen) {
    CExportScope x;
    if (x.RdsOff()) {
        if (pBuf) std::memset(pBuf, 0, byLen);
        return 1;
    }
    CRdsManager* m = x.Running("Datacast_GetPs");
    if (!m || !pBuf || byLen < 8) return 0;
    return m->AfMan()->PsAssembly().Get(pBuf);
}

int Datacast_GetTp(BYTE* pTp) {
    return FlagGetter("Datacast_GetTp", pTp,
                      [](CRdsManager& m, BYTE* p) { return m.Tp()->GetStable(p); });
}
int Datacast_GetFastTp(BYTE* pTp) {
    return FlagGetter("Datacast_GetFastTp", pTp,
                      [](CRdsManager& m, BYTE* p) { return m.Tp()->GetFast(p); });
}

int Datacast_GetTa(BYTE* pTa, BYTE* pQuality) {
    CExportScope x;
    if (pQuality) *pQuality = 0;
    if (x.RdsOff()) {
        if (pTa) *pTa = 0;
        return 1;
    }
    CRdsManager* m = x.Manager("Datacast_GetTa");
    if (m && pQuality) *pQuality = m->Quality();
    if (!pTa) return 0;
    *pTa = 0;
    if (!m || !m->Initialised() || !m->Started()) return 0;
    return m->Ta()->GetStable(pTa);
}

int Datacast_GetMS(BYTE* pMs) {
    return FlagGetter("Datacast_GetMS", pMs,
                      [](CRdsManager& m, BYTE* p) { return m.Ms()->GetStable(p); });
}
int Datacast_GetFastMS(BYTE* pMs) {
    return FlagGetter("Datacast_GetFastMS", pMs,
                      [](CRdsManager& m, BYTE* p) { return m.Ms()->GetFast(p); });
}

int Datacast_CheckNewRtReady() {
    CExportScope x;
    if (x.RdsOff()) return 0;
    CRdsManager* m = x.Running("Datacast_CheckNewRtReady");
    return m ? m->Rt()->CheckNew() : 0;
}

int Datacast_GetRt(char* pBuf, BYTE byLen) {
    CExportScope x;
    if (x.RdsOff()) {
        if (pBuf) std::memset(pBuf, 0, byLen);
        return 1;
    }
    CRdsManager* m = x.Running("Datacast_GetRt");
    if (!m) return 0;
    return m->Rt()->Get(pBuf, pBuf != nullptr && byLen >= 64);
}

int Datacast_GetPty(BYTE* pPty) {
    CExportScope x;
    if (x.RdsOff()) {
        if (pPty) *pPty = 0;
        return 1;
    }
    CRdsManager* m = x.Running("Datacast_GetPty");
    if (!m || !pPty) return 0;
    return StablePty(*m, pPty, false);
}

int Datacast_GetFastPty(BYTE* pPty) {
    CExportScope x;
    if (x.RdsOff()) {
        if (pPty) *pPty = 0;
        return 1;
    }
    CRdsManager* m = x.Running("Datacast_GetFastPty");
    if (!m || !pPty) return 0;
    return StablePty(*m, pPty, true);
}

int Datacast_GetPtyName(char* pBuf, BYTE byLen, BYTE* pQuality) {
    CExportScope x;
    if (pQuality) *pQuality = 0;
    if (x.RdsOff()) {
        CopyPtyName(false, 0, pBuf, byLen);
        return 0;
    }
    CRdsManager* m = x.Manager("Datacast_GetPtyName");
    if (!m) return 0;
    if (pQuality) *pQuality = m->Quality();
    BYTE code = 0;
    if (!(m->Initialised() && m->Started() && StablePty(*m, &code, false))) code = 0;
    CopyPtyName(x.State().ptyLang == PTY_LANG_RBDS, code, pBuf, byLen);
    return code;
}

int Datacast_GetPtyList(BYTE byIndex, T_RDS_PTY_LIST_ITEM* pItem) {
    CExportScope x;
    if (x.RdsOff()) return 0;
    const bool bRbds = x.State().ptyLang == PTY_LANG_RBDS;
    auto list = datacast::PtyList(bRbds);
    const int nLen = static_cast<int>(list.size());
    if (!pItem) return nLen;
    if (byIndex >= list.size()) return 0;
    std::memset(pItem, 0, sizeof *pItem);
    pItem->byPty = list[byIndex];
    std::string_view name = datacast::PtyName(bRbds, list[byIndex]);
    for (size_t i = 0; i < name.size() && i < 8; ++i)
        pItem->szName[i] = static_cast<unsigned char>(name[i]);
    return nLen;
}

int Datacast_CheckEonTaActive() {
    CExportScope x;
    if (x.RdsOff()) return 1;
    CRdsManager* m = x.Manager();
    return m && m->AfMan() ? static_cast<int>(m->AfMan()->EonTaActive()) : 0;
}

int Datacast_QuitEonTa() {
    CExportScope x;
    if (x.RdsOff()) return 1;
    CRdsManager* m = x.Manager();
    return m && m->AfMan() ? m->AfMan()->QuitEonTa() : 0;
}
