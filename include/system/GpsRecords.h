#pragma once
// The GPS records the player sends the navigation program by WM_COPYDATA (dwData names the
// record): one position fix, or 256 bytes of NMEA text exactly as read from a log.
#include <cstdint>

inline constexpr unsigned long CDS_GPS_FIX = 0x406;
inline constexpr unsigned long CDS_NMEA_TEXT = 0x41B;
inline constexpr int kNmeaTextRecord = 256;

#pragma pack(push, 1)
// One position fix as the navigation program takes it.
struct T_GPS_FIX {
    int32_t lLongitude;  // 0.01 arc-second, Bessel datum
    int32_t lLatitude;
    int16_t sHeading;  // degrees x 10
    int16_t sSpeed;    // km/h x 10
    int32_t lDate;     // ddmmyy, 0 = none
    int32_t lTime;     // hhmmss.sss x 1000
    uint8_t bSatsUsed;
    uint8_t bSatsInView;
    int16_t sPdop;  // x 10
    int16_t sHdop;
    int16_t sVdop;
    uint8_t bFixType;  // 0 none, 1 2D, 2 3D
    uint8_t bValid;
    uint8_t abPad[2];
};

#pragma pack(pop)

static_assert(sizeof(T_GPS_FIX) == 32);
