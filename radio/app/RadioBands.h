#pragma once
// Bands, regions and the frequency arithmetic the radio's screens share. FM and OIRT
// frequencies are in 10 kHz (8750 = 87.50 MHz), AM and LW in kHz; 0 is "no frequency".
#include <string>
#include <vector>

#include "ce/types.h"

enum : DWORD {
    BAND_AM = 0,
    BAND_FM1 = 1,
    BAND_FM2 = 2,
    BAND_FM3 = 3,
    BAND_OIRT = 4,
    BAND_LW = 5,
    BAND_COUNT = 6,
};

inline constexpr DWORD PRESET_COUNT = 6;
inline constexpr DWORD REGION_COUNT = 8;

// Customers with their own band order or layout (FactoryInfo BuyerInfo).
inline constexpr DWORD CUSTOMER_4 = 4;
inline constexpr DWORD CUSTOMER_8 = 8;
inline constexpr DWORD CUSTOMER_30 = 30;

constexpr bool IsFmBand(DWORD band) {
    return band >= BAND_FM1 && band <= BAND_FM3;
}
// Bands whose frequencies are in 10 kHz units.
constexpr bool IsFmOrOirtBand(DWORD band) {
    return band >= BAND_FM1 && band <= BAND_OIRT;
}

// "EUROPE" ... "MIDLE EAST", or "REGION NOT DEFINED".
const WCHAR* RegionName(DWORD region);

// The band after `band` for the band key, by customer.
DWORD NextBand(DWORD band, DWORD customer);

// One channel up or down with wrap at the band's ends (a step past the maximum gives the
// minimum, below the minimum or below 0 the maximum).
DWORD StepFrequency(DWORD freq, bool up, DWORD min, DWORD max, DWORD step);

// The highest channel min + k * step not above n after scaling n into the band (up to
// twice by 10 either way); 0 when it cannot be brought into [min, max].
DWORD NormaliseChannel(DWORD n, DWORD min, DWORD max, DWORD step);

// Tuning-scale needle offset 0..518 of `freq` in the band (AM scales from 520).
DWORD ScaleOffset(DWORD band, DWORD freq, DWORD min, DWORD max);
// The values the tuning scale names for a band from min to max (AM from 520): the multiples
// of the finest of 1, 2, 4 and 5 times a power of ten (at least 1 MHz on FM and OIRT) that
// gives at most 8 of them. Empty where the band has no limits.
std::vector<DWORD> ScaleLabelValues(DWORD band, DWORD min, DWORD max);
// How a scale label reads: whole MHz on FM and OIRT, kHz on AM and LW.
std::u16string ScaleLabelText(DWORD band, DWORD value);

// The frequency under x on the tuning scale (drag), normalised to a channel.
DWORD ScaleFrequencyAt(int x, DWORD band, DWORD min, DWORD max, DWORD step);
