#include "NumberPadEntry.h"

#include "FreqText.h"

namespace {

DWORD MaxDigits(const T_PAD_BAND& b) {
    return IsFmOrOirtBand(b.dwBand) && b.dwStep < 10 ? 5 : 4;
}

}  // namespace

void CNumberPadEntry::ShowValue(const T_PAD_BAND& band, DWORD v) {
    m_strText = NumberPadFullText(band.dwBand, band.dwStep, v);
    m_dwShownValue = v;
}

void CNumberPadEntry::ShowEntry(const T_PAD_BAND& band) {
    m_strText = NumberPadEntryText(band.dwBand, band.dwStep, m_dwEntry, m_dwDigits);
}

void CNumberPadEntry::AddDigit(const T_PAD_BAND& band, DWORD d) {
    if (d > 9) return;
    if (m_dwDigits == 0 || m_dwDigits >= MaxDigits(band)) {
        m_dwEntry = d;
        m_dwDigits = 1;
    } else {
        m_dwEntry = m_dwEntry * 10 + d;
        ++m_dwDigits;
    }
    ShowEntry(band);
}

void CNumberPadEntry::Backspace(const T_PAD_BAND& band) {
    if (m_dwEntry > 9) {
        m_dwEntry /= 10;
        if (m_dwDigits > 0) --m_dwDigits;
    } else {
        m_dwEntry = 0;
        m_dwDigits = 0;
    }
    ShowEntry(band);
}

void CNumberPadEntry::Clear(const T_PAD_BAND& band) {
    Reset();
    ShowEntry(band);
}

void CNumberPadEntry::Reset() {
    m_dwEntry = 0;
    m_dwDigits = 0;
}

void CNumberPadEntry::Step(const T_PAD_BAND& band, bool up) {
    const DWORD v = StepFrequency(m_dwShownValue, up, band.dwMin, band.dwMax, band.dwStep);
    m_dwDigits = IsFmOrOirtBand(band.dwBand) && band.dwStep < 10 ? 5 : 4;
    ShowValue(band, v);
    m_dwEntry = v;
}

T_PAD_ENTER CNumberPadEntry::Enter(const T_PAD_BAND& band, bool bCheckTestCode) const {
    T_PAD_ENTER out{0, FALSE};
    if (bCheckTestCode) {
        out.bTestCode = (m_dwDigits == 5 && m_dwEntry == NUMPAD_TEST_CODE_5) ||
                        (m_dwDigits == 4 && m_dwEntry == NUMPAD_TEST_CODE_4);
    }
    DWORD n = m_dwEntry;
    if (IsFmOrOirtBand(band.dwBand) && band.dwStep == 10) n *= 10;
    DWORD f = NormaliseChannel(n, band.dwMin, band.dwMax, band.dwStep);
    // An entry that cannot be brought into the band stays 0: correcting 0 onto the
    // channel grid would give a frequency below the band.
    if (f != 0) f -= (f - band.dwMin) % band.dwStep;
    out.dwFreq = f;
    return out;
}
