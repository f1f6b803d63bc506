#pragma once
// CTransactorRt: assembles radio text from groups 2A (64 characters, 4 per address) and 2B
// (32 characters, 2 per address). A text is accepted once every segment before its end
// (a carriage return, or the last position) has arrived; it expires 300 s after the last
// radio-text group. The parser writes and the callers read under one lock.
#include <array>
#include <mutex>

#include "ce/types.h"

class CTransactorRt {
public:
    static constexpr DWORD kTextLen = 64;
    static constexpr DWORD kAgeSeconds = 300;

    CTransactorRt();
    void Reset();
    void Input2A(DWORD dwFlag, DWORD dwAddress, WORD wC, WORD wD);
    void Input2B(DWORD dwFlag, DWORD dwAddress, WORD wD);
    // Once a second while the manager is started.
    void AgeStep();

    int CheckNew();
    // Clears the new-text flag; copies the 64 bytes when a text is held (1), else 0.
    int Get(char* pText64, bool bCopy);

private:
    void Store(DWORD dwFlag, DWORD dwPos, const BYTE* pChars, DWORD dwCount, DWORD dwLimit,
               const char* pszLog);

    std::mutex m_lock;
    std::array<char, kTextLen> m_text{};
    std::array<std::array<char, kTextLen>, 2> m_buffer{};
    DWORD m_dwFlag = 2;
    DWORD m_dwValid = 0;
    DWORD m_dwNew = 0;
    DWORD m_dwAge = 0;
};
