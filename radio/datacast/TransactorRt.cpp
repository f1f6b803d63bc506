#include "TransactorRt.h"

#include <cstring>

#include "DatacastLog.h"

CTransactorRt::CTransactorRt() {
    Reset();
}

void CTransactorRt::Reset() {
    std::lock_guard guard(m_lock);
    m_text.fill(0);
    for (auto& b : m_buffer) b.fill(0);
    m_dwFlag = 2;
    m_dwValid = 0;
    m_dwNew = 0;
    m_dwAge = 0;
}

// Group 2A: radio text, four characters per address.
void CTransactorRt::Input2A(DWORD dwFlag, DWORD dwAddress, WORD wC, WORD wD) {
    const BYTE chars[4] = {static_cast<BYTE>(wC >> 8), static_cast<BYTE>(wC),
                           static_cast<BYTE>(wD >> 8), static_cast<BYTE>(wD)};
    Store(dwFlag & 1, (dwAddress & 15) * 4, chars, 4, 64, "[Datacast]RT 2GA: %s\r\n");
}

// Group 2B: radio text, two characters per address, 32 at most.
void CTransactorRt::Input2B(DWORD dwFlag, DWORD dwAddress, WORD wD) {
    const BYTE chars[2] = {static_cast<BYTE>(wD >> 8), static_cast<BYTE>(wD)};
    Store(dwFlag & 1, (dwAddress & 15) * 2, chars, 2, 32, "[Datacast]RT 2GB: %s\r\n");
}

void CTransactorRt::Store(DWORD dwFlag, DWORD dwPos, const BYTE* pChars, DWORD dwCount,
                          DWORD dwLimit, const char* pszLog) {
    std::lock_guard guard(m_lock);
    m_dwAge = kAgeSeconds;
    auto& buf = m_buffer[dwFlag];
    if (dwFlag != m_dwFlag) {
        m_dwFlag = dwFlag;
        buf.fill(0);
    }
    for (DWORD i = 0; i < dwCount; ++i) buf[dwPos + i] = static_cast<char>(pChars[i]);

    DWORD dwLen = 0;
    bool bComplete = false;
    for (DWORD i = 0; i < dwLimit; ++i) {
        if (buf[i] == 0) break;  // a segment before the end is missing
        if (buf[i] == '\r') {
            dwLen = i;
            bComplete = true;
            break;
        }
        if (i == dwLimit - 1) {
            dwLen = dwLimit;
            bComplete = true;
        }
    }
    if (!bComplete) return;
    std::array<char, kTextLen> candidate{};
    std::memcpy(candidate.data(), buf.data(), dwLen);
    if (candidate != m_text) {
        m_text = candidate;
        m_dwValid = 1;
        m_dwNew = 1;
        char line[kTextLen + 1] = {};
        std::memcpy(line, m_text.data(), kTextLen);
        DcLog(pszLog, line);
    }
    buf.fill(0);
}

void CTransactorRt::AgeStep() {
    std::lock_guard guard(m_lock);
    if (!m_dwValid) return;
    if (m_dwAge > 0) --m_dwAge;
    if (m_dwAge == 0) {
        m_text.fill(0);
        m_dwValid = 0;
        m_dwNew = 1;  // the radio is told that the text went away
    }
}

int CTransactorRt::CheckNew() {
    std::lock_guard guard(m_lock);
    return m_dwNew ? 1 : 0;
}

int CTransactorRt::Get(char* pText64, bool bCopy) {
    std::lock_guard guard(m_lock);
    m_dwNew = 0;
    if (!bCopy || !pText64) return 0;
    if (m_dwValid) {
        std::memcpy(pText64, m_text.data(), kTextLen);
        return 1;
    }
    std::memset(pText64, 0, kTextLen);
    return 0;
}
