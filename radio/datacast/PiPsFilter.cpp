/*
 * Holds back received PI codes and station names until they repeat, so that a single misread does
 * not reach the callers. CPiFilter counts equal PIs in a row; CPsAssembly gathers four 2-character
 * segments and compares each full name with the one before. In both, a count of 100 means "already
 * decided" and stops further reports of the same value.
 */
#include "PiPsFilter.h"

#include <algorithm>
#include <cstring>

#include "DatacastLog.h"

void CPiFilter::Reset() {
    std::lock_guard guard(m_lock);
    m_wPi = 0xFFFF;
    m_byCount = 0;
    m_bFast = m_bStable = false;
}

int CPiFilter::Input(WORD wPi) {
    std::lock_guard guard(m_lock);
    if (wPi != m_wPi) {
        m_byCount = 0;
        m_bFast = m_bStable = false;
        m_wPi = wPi;
    }
    ++m_byCount;
    if (m_byCount >= 100) {
        m_byCount = 100;
        return 0;
    }
    if (m_byCount >= 5) {
        // The fifth equal PI returns 1, and the jump to 100 makes the sixth and later ones return
        // 0, so the caller is told once per run.
        m_byCount = 100;
        m_bStable = true;
        return 1;
    }
    if (m_byCount >= 2) m_bFast = true;
    return 0;
}

// Unlike Reset this keeps m_wPi, but the same PI must still be counted afresh before either getter
// reports it.
void CPiFilter::ClearCounts() {
    std::lock_guard guard(m_lock);
    m_byCount = 0;
    m_bFast = m_bStable = false;
}

int CPiFilter::GetFast(WORD* pPi) {
    std::lock_guard guard(m_lock);
    if (!m_bFast) return 0;
    if (pPi) *pPi = m_wPi;
    return 1;
}

int CPiFilter::GetStable(WORD* pPi) {
    std::lock_guard guard(m_lock);
    if (!m_bStable) return 0;
    if (pPi) *pPi = m_wPi;
    return 1;
}

void CPsAssembly::Reset() {
    std::lock_guard guard(m_lock);
    m_accepted.fill(0);
    m_candidate.fill(0);
    m_assembly.fill(0);
    m_byCount = 0;
    m_bValid = m_bNew = false;
}

int CPsAssembly::Input(DWORD dwSegment, char c1, char c2, char* pAccepted) {
    std::lock_guard guard(m_lock);
    dwSegment &= 3;
    m_assembly[2 * dwSegment] = c1;
    m_assembly[2 * dwSegment + 1] = c2;
    // A zero marks a place not yet received, so segments may come in any order and a name
    // containing a zero character never completes.
    if (std::find(m_assembly.begin(), m_assembly.end(), 0) != m_assembly.end()) return 0;
    if (m_assembly != m_candidate) {
        m_candidate = m_assembly;
        m_byCount = 0;
        m_bNew = false;
    }
    ++m_byCount;
    m_assembly.fill(0);
    if (m_byCount >= 100) {
        m_byCount = 100;
        return 0;
    }
    if (m_byCount < 2) return 0;
    m_byCount = 100;
    // A name that repeats after a disturbance is confirmed again but not reported as new.
    if (m_candidate == m_accepted) return 0;
    m_accepted = m_candidate;
    m_bValid = m_bNew = true;
    const auto& a = m_accepted;
    DcLog("[Datacast]PS: %c%c%c%c%c%c%c%c\r\n", a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    if (pAccepted) std::memcpy(pAccepted, a.data(), 8);
    return 1;
}

int CPsAssembly::CheckNew() {
    std::lock_guard guard(m_lock);
    return m_bNew ? 1 : 0;
}

// Needs a buffer of 8 characters and adds no terminator. The last accepted name stays readable
// while another is being assembled.
int CPsAssembly::Get(char* pPs8) {
    std::lock_guard guard(m_lock);
    if (!m_bValid) {
        std::memset(pPs8, 0, 8);
        return 0;
    }
    m_bNew = false;
    std::memcpy(pPs8, m_accepted.data(), 8);
    return 1;
}
