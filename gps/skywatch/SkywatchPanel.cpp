// The GPS monitor's panel texts.
#include "SkywatchPanel.h"

#include <cstring>

#include "ce/format.h"

namespace {

template <class T>
bool Take(T& last, T now) {
    if (std::memcmp(&last, &now, sizeof(T)) == 0) return false;
    last = now;
    return true;
}

}  // namespace

T_GPS_BASIC_INFO CSkywatchPanelState::Initial() {
    T_GPS_BASIC_INFO r{};
    r.cStatus = ' ';
    r.cQuality = static_cast<int8_t>(-1);  // 255 as stored
    r.bSatsUsed = 255;
    return r;
}

const char16_t* SkywatchQualityText(int quality) {
    static const char16_t* const kTexts[] = {u"0 - Invalid", u"1 - Valid SPS", u"2 - Valid DGPS",
                                             u"3 - Valid PPS"};
    return quality >= 0 && quality <= 3 ? kTexts[quality] : nullptr;
}

bool CSkywatchPanelState::Update(const T_GPS_BASIC_INFO& info) {
    // Each field read once: the shell writes the record while it is read.
    T_GPS_BASIC_INFO now;
    std::memcpy(&now, &info, sizeof now);
    bool changed = false;
    if (Take(m_last.cStatus, now.cStatus) || m_text[kRowStatus].empty()) {
        m_text[kRowStatus] = ce::format(u"%c", m_last.cStatus);
        changed = true;
    }
    bool date = Take(m_last.lYear, now.lYear);
    date |= Take(m_last.bMonth, now.bMonth);
    date |= Take(m_last.bDay, now.bDay);
    if (date || m_text[kRowDate].empty()) {
        m_text[kRowDate] = ce::format(u"%04d-%02d-%02d", m_last.lYear, m_last.bMonth, m_last.bDay);
        changed = true;
    }
    bool time = Take(m_last.bHour, now.bHour);
    time |= Take(m_last.bMinute, now.bMinute);
    time |= Take(m_last.dSecond, now.dSecond);
    if (time || m_text[kRowTime].empty()) {
        m_text[kRowTime] = ce::format(u"%d:%d:%lf", m_last.bHour, m_last.bMinute, m_last.dSecond);
        changed = true;
    }
    bool pos = Take(m_last.dLatitude, now.dLatitude);
    pos |= Take(m_last.dLongitude, now.dLongitude);
    pos |= Take(m_last.dAltitude, now.dAltitude);
    if (pos || m_text[kRowPosition].empty()) {
        m_text[kRowPosition] = ce::format(u"%.6lf deg, %.6lf deg, %.3lf m", m_last.dLatitude,
                                          m_last.dLongitude, m_last.dAltitude);
        changed = true;
    }
    bool quality = Take(m_last.cQuality, now.cQuality);
    quality |= Take(m_last.bSatsUsed, now.bSatsUsed);
    quality |= Take(m_last.dHdop, now.dHdop);
    if (quality) {
        const char16_t* q = SkywatchQualityText(m_last.cQuality);
        m_text[kRowQuality] =
            q ? ce::format(u"%s, %d, %.1lf", q, m_last.bSatsUsed, m_last.dHdop) : u"";
        changed = true;
    }
    bool speeds = Take(m_last.dHeading, now.dHeading);
    speeds |= Take(m_last.dSpeedKmh, now.dSpeedKmh);
    speeds |= Take(m_last.dSpeedKnots, now.dSpeedKnots);
    if (speeds || m_text[kRowSpeeds].empty()) {
        m_text[kRowSpeeds] = ce::format(u"%6.0lf deg, %6.3lf Km/h, %6.3lf Knots", m_last.dHeading,
                                        m_last.dSpeedKmh, m_last.dSpeedKnots);
        changed = true;
    }
    m_bigSpeed = ce::format(u"%6.3lf Km/h", m_last.dSpeedKmh);
    return changed;
}
