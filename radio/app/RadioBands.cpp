#include "RadioBands.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "ce/codepage.h"

const WCHAR* RegionName(DWORD region) {
    switch (region) {
        case 0:
            return u"EUROPE";
        case 1:
            return u"USA1";
        case 2:
            return u"USA2";
        case 3:
            return u"USA3";
        case 4:
            return u"KOREA";
        case 5:
            return u"JAPAN";
        case 6:
            return u"LATIN";
        case 7:
            return u"MIDLE EAST";
        default:
            return u"REGION NOT DEFINED";
    }
}

DWORD NextBand(DWORD band, DWORD customer) {
    if (customer == CUSTOMER_30) {
        switch (band) {
            case BAND_FM1:
                return BAND_FM2;
            case BAND_FM2:
                return BAND_OIRT;
            case BAND_OIRT:
                return BAND_AM;
            case BAND_AM:
                return BAND_LW;
            default:  // LW and FM3
                return BAND_FM1;
        }
    }
    const DWORD last = customer == CUSTOMER_8 ? BAND_FM3 : BAND_FM2;
    return band >= last ? BAND_AM : band + 1;
}

DWORD StepFrequency(DWORD freq, bool up, DWORD min, DWORD max, DWORD step) {
    if (up) {
        const uint64_t next = uint64_t{freq} + step;
        return next > max ? min : static_cast<DWORD>(next);
    }
    if (freq < step || freq - step < min) return max;
    return freq - step;
}

DWORD NormaliseChannel(DWORD n, DWORD min, DWORD max, DWORD step) {
    // A region without this band has no limits and no step: nothing is a channel.
    if (step == 0 || min > max) return 0;
    uint64_t v = n;
    for (int i = 0; i < 2; ++i) {
        if (v < min) {
            v *= 10;
        } else if (v > max) {
            v /= 10;
        } else {
            break;
        }
    }
    if (v < min || v > max) return 0;
    return min + static_cast<DWORD>((v - min) / step * step);
}

namespace {

DWORD ScaleBase(DWORD band, DWORD min) {
    return band == BAND_AM ? 520 : min;
}

}  // namespace

DWORD ScaleOffset(DWORD band, DWORD freq, DWORD min, DWORD max) {
    const DWORD base = ScaleBase(band, min);
    if (max <= base || freq <= base) return 0;  // no band here, or at its start
    const uint64_t offset = uint64_t{freq - base} * 518 / (max - base);
    return static_cast<DWORD>(std::min<uint64_t>(offset, 518));
}

std::vector<DWORD> ScaleLabelValues(DWORD band, DWORD min, DWORD max) {
    constexpr DWORD kMostLabels = 8;
    const DWORD base = ScaleBase(band, min);
    std::vector<DWORD> out;
    if (max <= base) return out;
    for (DWORD power = IsFmOrOirtBand(band) ? 100 : 1; power <= max; power *= 10) {
        for (DWORD m : {1u, 2u, 4u, 5u}) {
            const DWORD step = m * power;
            const DWORD first = (base + step - 1) / step * step;
            if (first > max || (max - first) / step + 1 > kMostLabels) continue;
            for (DWORD v = first; v <= max; v += step) out.push_back(v);
            return out;
        }
    }
    return out;
}

std::u16string ScaleLabelText(DWORD band, DWORD value) {
    const DWORD shown = IsFmOrOirtBand(band) ? value / 100 : value;
    return ce::widen(std::to_string(shown), ce::kLatin1).value_or(u"");
}

DWORD ScaleFrequencyAt(int x, DWORD band, DWORD min, DWORD max, DWORD step) {
    const DWORD base = ScaleBase(band, min);
    const int64_t span = max > base ? int64_t{max} - base : 0;
    const int64_t d = std::clamp<int64_t>((int64_t{x} - 140) * span / 518, 0, span);
    const DWORD f = std::clamp<DWORD>(static_cast<DWORD>(base + d), min, std::max(min, max));
    return NormaliseChannel(f, min, max, step);
}
