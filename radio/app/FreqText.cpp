/*
 * Turns a frequency or a partly typed number into display text by choosing one of three layouts:
 * whole kHz, MHz with one decimal, or MHz with two. The functions keep no state, so the text
 * depends on the arguments alone. Full frequencies in MHz bands count 10 kHz units, but a number
 * still being typed is just its digits, so it is split differently.
 */
#include "FreqText.h"

namespace {

bool IsKhzBand(DWORD band) {
    return !IsFmOrOirtBand(band);
}

// Two decimals for steps below 10 (in 10 kHz units).
bool TwoDecimals(DWORD step) {
    // A step of 5 gives two decimals (8755 becomes 87.55); a step of 10 gives one.
    return step <= 9;
}

}  // namespace

CString FreqMainText(DWORD band, DWORD step, DWORD freq) {
    CString s;
    if (IsKhzBand(band)) {
        s.Format(u"%3d", freq);
    } else if (!TwoDecimals(step)) {
        // The last digit is cut off, not rounded: 8755 gives 87 and 55 / 10 = 5, so " 87.5".
        s.Format(u"%3d.%01d", freq / 100, freq % 100 / 10);
    } else {
        s.Format(u"%3d.%02d", freq / 100, freq % 100);
    }
    return s;
}

// Takes no band, so the value is always written as MHz.
CString FreqAfText(DWORD step, DWORD freq) {
    CString s;
    if (!TwoDecimals(step)) {
        s.Format(u"(%d.%01d)", freq / 100, freq % 100 / 10);
    } else {
        s.Format(u"(%d.%02d)", freq / 100, freq % 100);
    }
    return s;
}

CString FreqPresetText(DWORD band, DWORD step, DWORD freq) {
    CString s;
    // Zero marks an empty preset and is tested before the band, so it never appears as "0" or
    // "0.00".
    if (freq == 0) {
        s = u" ";
    } else if (IsKhzBand(band)) {
        s.Format(u"%d", freq);
    } else if (!TwoDecimals(step)) {
        s.Format(u"%d.%01d", freq / 100, freq % 100 / 10);
    } else {
        s.Format(u"%d.%02d", freq / 100, freq % 100);
    }
    return s;
}

CString NumberPadFullText(DWORD band, DWORD step, DWORD value) {
    CString s;
    if (IsKhzBand(band)) {
        s.Format(u"%d KHz", value);
    } else if (!TwoDecimals(step)) {
        s.Format(u"%d.%01d MHz", value / 100, value % 100 / 10);
    } else {
        s.Format(u"%d.%02d MHz", value / 100, value % 100);
    }
    return s;
}

CString NumberPadEntryText(DWORD band, DWORD step, DWORD entry, DWORD digits) {
    // With one decimal the entry counts tenths, so 1079 splits into q = 107 and r = 9. With two it
    // counts hundredths, so 10790 splits into h = 107 and c = 90.
    const DWORD q = entry / 10, r = entry % 10, h = entry / 100, c = entry % 100;
    CString s;
    if (IsKhzBand(band)) {
        static const WCHAR* const kForms[] = {u"____ KHz", u"___%d KHz", u"__%d KHz", u"_%d KHz",
                                              u"%d KHz"};
        // The digit count picks the form, and counts above 4 share the last one. Form 0 has no
        // placeholder, so the entry passed with it is ignored.
        s.Format(kForms[digits < 4 ? digits : 4], entry);
    } else if (!TwoDecimals(step)) {
        switch (digits) {
            case 0:
                s = u"___._ MHz";
                break;
            case 1:
                s.Format(u"___.%d MHz", r);
                break;
            case 2:
                s.Format(u"__%d.%d MHz", q, r);
                break;
            case 3:
                s.Format(u"_%d.%d MHz", q, r);
                break;
            default:
                s.Format(u"%d.%d MHz", q, r);
                break;
        }
    } else {
        switch (digits) {
            case 0:
                s = u"___.__MHz";
                break;
            case 1:
                s.Format(u"___._%dMHz", c);
                break;
            case 2:
                // The padding keeps a leading zero that was typed: 0 then 5 shows as "05".
                s.Format(u"___.%02dMHz", c);
                break;
            case 3:
                s.Format(u"__%d.%02dMHz", h, c);
                break;
            case 4:
                s.Format(u"_%d.%02dMHz", h, c);
                break;
            default:
                s.Format(u"%d.%02dMHz", h, c);
                break;
        }
    }
    return s;
}
