#pragma once
// The GPS monitor's panel texts: each row of the shell's fix record formatted as the panel
// shows it, with the last shown values kept so that an unchanged record changes nothing.
#include <string>

#include "system/GpsShell.h"

enum SkywatchRow {
    kRowStatus,
    kRowDate,
    kRowTime,
    kRowPosition,
    kRowQuality,
    kRowSpeeds,
    kRowCount
};

// Panel controls, by row, and the large speed field.
inline constexpr int kSkywatchRowIds[kRowCount] = {1007, 1001, 1002, 1003, 1004, 1005};
inline constexpr int kSkywatchBigSpeedId = 1006;

class CSkywatchPanelState {
public:
    // Takes the record's values (read once each); true when a row's values changed.
    bool Update(const T_GPS_BASIC_INFO& info);
    const std::u16string& Text(int row) const { return m_text[row]; }
    const std::u16string& BigSpeed() const { return m_bigSpeed; }

private:
    T_GPS_BASIC_INFO m_last = Initial();
    std::u16string m_text[kRowCount];
    std::u16string m_bigSpeed;
    static T_GPS_BASIC_INFO Initial();
};

// The fix quality's text; null outside 0..3.
const char16_t* SkywatchQualityText(int quality);
