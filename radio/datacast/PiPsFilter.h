#pragma once
// The PI filter and the PS assembly that CAfManager holds. The PI is fast after 2 equal
// PIs in a row and stable after 5; a PS is accepted when the same complete 8 characters
// are assembled twice in a row. Both are written by the parser thread and read by the
// callers' threads under their own lock, so a reading is never torn.
#include <array>
#include <mutex>

#include "ce/types.h"

class CPiFilter {
public:
    void Reset();
    // 1 when the PI became stable with this input.
    int Input(WORD wPi);
    void ClearCounts();
    int GetFast(WORD* pPi);
    int GetStable(WORD* pPi);

private:
    std::mutex m_lock;
    WORD m_wPi = 0xFFFF;
    BYTE m_byCount = 0;
    bool m_bFast = false;
    bool m_bStable = false;
};

class CPsAssembly {
public:
    void Reset();
    // 1 when this segment completed a newly accepted name (copied to pAccepted).
    int Input(DWORD dwSegment, char c1, char c2, char* pAccepted);
    int CheckNew();
    // Clears the new-name flag, then copies the 8 characters when a name is held (1).
    int Get(char* pPs8);

private:
    std::mutex m_lock;
    std::array<char, 8> m_accepted{};
    std::array<char, 8> m_candidate{};
    std::array<char, 8> m_assembly{};
    BYTE m_byCount = 0;
    bool m_bValid = false;
    bool m_bNew = false;
};
