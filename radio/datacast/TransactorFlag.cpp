#include "TransactorFlag.h"

#include "DatacastLog.h"
#include "ce/clock.h"

namespace {
const char* FlagName(BYTE byKind) {
    static constexpr const char* kNames[] = {"Tp", "Ta", "MS"};
    return byKind < 3 ? kNames[byKind] : "Flag";
}
}  // namespace

CTransactorCounted::CTransactorCounted(const char* pszName, BYTE byResetValue, BYTE byFast,
                                       BYTE byStable)
    : m_pszName(pszName),
      m_byResetValue(byResetValue),
      m_byFastCount(byFast),
      m_byStableCount(byStable),
      m_byValue(byResetValue) {}

void CTransactorCounted::Reset() {
    std::lock_guard guard(m_lock);
    ResetLocked();
}

void CTransactorCounted::ResetLocked() {
    m_byValue = m_byResetValue;
    m_dwCount = 0;
    m_dwFast = 0;
    m_dwStable = 0;
}

void CTransactorCounted::Input(BYTE byValue) {
    std::lock_guard guard(m_lock);
    m_dwTime = GetTickCount();
    if (byValue != m_byValue) {
        m_dwCount = 0;
        m_dwFast = 0;
        m_dwStable = 0;
        m_byValue = byValue;
    }
    m_dwCount = static_cast<BYTE>(m_dwCount + 1);
    if (m_dwCount >= 100) {
        m_dwCount = 100;
        return;
    }
    if (m_dwCount >= m_byStableCount) {
        m_dwStable = 1;
        m_dwFast = 1;
        m_dwCount = 100;
        DcLog("[Datacast]%s: Stable %d\r\n", m_pszName, m_byValue);
    } else if (m_dwCount >= m_byFastCount) {
        m_dwFast = 1;
    }
}

int CTransactorCounted::Get(bool bStable, BYTE* pValue) {
    std::lock_guard guard(m_lock);
    if (!(bStable ? m_dwStable : m_dwFast)) return 0;
    if (GetTickCount() - m_dwTime > kFreshMs) {
        ResetLocked();
        return 0;
    }
    if (pValue) *pValue = m_byValue;
    return 1;
}

int CTransactorCounted::GetFast(BYTE* pValue) {
    return Get(false, pValue);
}
int CTransactorCounted::GetStable(BYTE* pValue) {
    return Get(true, pValue);
}

CTransactorFlag::CTransactorFlag(BYTE byKind, BYTE byFast, BYTE byStable)
    : CTransactorCounted(FlagName(byKind), byKind == 2 ? 255 : 0, byFast, byStable),
      m_byKind(byKind) {}
