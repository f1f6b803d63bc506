#pragma once
// What the unit's GPS shell (window ZAL_GPS_SHELL) publishes: its last fix in a named shared
// record, a second record of its registers, and the registered message that switches its
// GPS logging on (wParam 1) and off (0).
#include <cstdint>

inline constexpr char16_t ZAL_GPS_SHELL[] = u"ZAL_GPS_SHELL";
inline constexpr char16_t kGpsShellControlMsgName[] = u"ZAL_CONTROL_GPS_SHELL_MSG";
inline constexpr char16_t kGpsBasicInfoMapping[] = u"GpsBascInfoFileMappingObject";
inline constexpr char16_t kGpsRegisterMapping[] = u"GpsRegisterFileMappingObject";
inline constexpr uint32_t kGpsRegisterSize = 1336;

#pragma pack(push, 1)
struct T_GPS_BASIC_INFO {
    uint8_t abReserved0[4];
    char cStatus;      // 'A' valid, 'V' not valid
    uint8_t bLogging;  // 1 while the shell logs GPS data
    uint8_t abReserved1[2];
    int32_t lYear;
    uint8_t bMonth, bDay, bHour, bMinute;
    double dSecond;
    double dLatitude;  // degrees
    double dLongitude;
    double dAltitude;  // metres
    int8_t cQuality;   // 0..3
    uint8_t bSatsUsed;
    uint8_t abReserved2[6];
    double dHdop;
    double dHeading;  // degrees
    double dSpeedKmh;
    double dSpeedKnots;
};
#pragma pack(pop)

static_assert(sizeof(T_GPS_BASIC_INFO) == 88);
