#pragma once
// The number pad's entry: digits typed one by one, backspace, clear, stepping from the
// value on show, and the channel that Enter tunes. No window; Gui_NumberPad shows Text().
#include "RadioBands.h"
#include "ce/afxstr.h"

// The band the pad works in: the current band's limits and step.
struct T_PAD_BAND {
    DWORD dwBand;
    DWORD dwMin;
    DWORD dwMax;
    DWORD dwStep;
};

// The two hidden entries that switch the radio into its test mode; neither ever tunes.
inline constexpr DWORD NUMPAD_TEST_CODE_5 = 31337;
inline constexpr DWORD NUMPAD_TEST_CODE_4 = 4242;

struct T_PAD_ENTER {
    DWORD dwFreq;    // channel to tune, 0 for none
    BOOL bTestCode;  // the entry was one of the test codes
};

class CNumberPadEntry {
public:
    DWORD GetShownValue() const { return m_dwShownValue; }
    DWORD GetEntry() const { return m_dwEntry; }
    DWORD GetDigits() const { return m_dwDigits; }
    const CString& Text() const { return m_strText; }

    // Shows v in full form and makes it the start of the step buttons.
    void ShowValue(const T_PAD_BAND& band, DWORD v);
    void AddDigit(const T_PAD_BAND& band, DWORD d);
    // Drops the last digit; an entry of one digit is cleared.
    void Backspace(const T_PAD_BAND& band);
    void Clear(const T_PAD_BAND& band);
    // One channel up or down from the shown value, shown in full form; nothing is tuned.
    void Step(const T_PAD_BAND& band, bool up);
    // The channel for the entry; bCheckTestCode only for the pad's own Enter button.
    T_PAD_ENTER Enter(const T_PAD_BAND& band, bool bCheckTestCode) const;
    // Entry and digits back to 0 (the pad closes).
    void Reset();

private:
    void ShowEntry(const T_PAD_BAND& band);

    DWORD m_dwShownValue = 0;
    DWORD m_dwEntry = 0;
    DWORD m_dwDigits = 0;
    CString m_strText = u" ";
};
