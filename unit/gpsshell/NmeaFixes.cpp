/*
 * Turns NMEA sentences into fix records. Each sentence is checked and cut at its commas, then GGA
 * and RMC go to a collector that keeps one record open and fills it while the time text stays the
 * same. A new time closes that record and opens the next, so sentences must come in log order. The
 * end of the input closes the last one. The fields are views into the caller's strings, which must
 * outlive the call.
 */
#include "NmeaFixes.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace gpsshell {
namespace {

// The whole field must read: "48x7" stops at the x and gives nothing. from_chars also reads "inf"
// and "nan", so these are turned away by the finite check.
std::optional<double> number(std::string_view f) {
    if (f.empty()) return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), v);
    if (ec != std::errc() || end != f.data() + f.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// ddmm.mmmm and its hemisphere into signed degrees.
std::optional<double> angle(std::string_view value, std::string_view hemisphere, double limit) {
    auto v = number(value);
    if (!v || *v < 0) return std::nullopt;
    // The degrees are all but the last two whole digits: 5321.6802 gives 53, and the remaining
    // 21.6802 minutes add 0.36134.
    double degrees = std::floor(*v / 100);
    double deg = degrees + (*v - degrees * 100) / 60;
    // The limit is tested before the sign is set, so one positive bound serves both hemispheres.
    if (deg > limit) return std::nullopt;
    if (hemisphere == "S" || hemisphere == "W") deg = -deg;
    return deg;
}

struct Time {
    int hour, minute;
    double second;
};

// hhmmss.sss
std::optional<Time> time_of(std::string_view f) {
    auto v = number(f);
    if (!v || *v < 0 || *v >= 240000) return std::nullopt;
    int whole = static_cast<int>(*v);
    // 092751.000 becomes whole 92751: hour 9, minute 927 % 100 = 27, second 92751 - 92700 = 51.
    // The fraction stays in the second.
    Time t{whole / 10000, whole / 100 % 100, *v - whole / 100 * 100};
    // A second of 60.x passes, which leaves room for a leap second.
    if (t.minute > 59 || t.second >= 61) return std::nullopt;
    return t;
}

class Fixes {
public:
    void gga(const std::vector<std::string_view>& f) {
        if (f.size() < 10) return;
        auto t = time_of(f[1]);
        if (!t) return;
        // Must come before the fields are stored, since it may close the open record and start an
        // empty one.
        at(f[1], *t);
        // A field that does not read leaves what the record already has, perhaps from the RMC of
        // the same time.
        if (auto lat = angle(f[2], f[3], 90)) r_.dLatitude = *lat;
        if (auto lon = angle(f[4], f[5], 180)) r_.dLongitude = *lon;
        auto quality = number(f[6]);
        // Qualities above 3 are stored as 3.
        if (quality && *quality >= 0) r_.cQuality = static_cast<int8_t>(std::min(*quality, 3.0));
        auto used = number(f[7]);
        if (used && *used >= 0 && *used <= 255) r_.bSatsUsed = static_cast<uint8_t>(*used);
        if (auto hdop = number(f[8]); hdop && *hdop >= 0) r_.dHdop = *hdop;
        if (auto alt = number(f[9])) r_.dAltitude = *alt;
        // RMC's own status wins whichever sentence comes first; the quality decides only while no
        // RMC has come for this time.
        if (!rmc_) r_.cStatus = r_.cQuality > 0 ? 'A' : 'V';
    }
    void rmc(const std::vector<std::string_view>& f) {
        if (f.size() < 10) return;
        auto t = time_of(f[1]);
        if (!t) return;
        at(f[1], *t);
        rmc_ = true;
        r_.cStatus = f[2] == "A" ? 'A' : 'V';
        if (auto lat = angle(f[3], f[4], 90)) r_.dLatitude = *lat;
        if (auto lon = angle(f[5], f[6], 180)) r_.dLongitude = *lon;
        if (auto knots = number(f[7]); knots && *knots >= 0) {
            r_.dSpeedKnots = *knots;
            r_.dSpeedKmh = *knots * 1.852;
        }
        if (auto course = number(f[8]); course && *course >= 0 && *course <= 360)
            r_.dHeading = *course;
        // 280511 is split by division into day 28, month 5 and year 2000 + 11.
        if (f[9].size() == 6) {
            if (auto date = number(f[9])) {
                const int d = static_cast<int>(*date);
                r_.bDay = static_cast<uint8_t>(d / 10000);
                r_.bMonth = static_cast<uint8_t>(d / 100 % 100);
                r_.lYear = 2000 + d % 100;
            }
        }
    }
    std::vector<T_GPS_BASIC_INFO> take() {
        flush();
        return std::move(out_);
    }

private:
    // Starts a new record when the sentence is of another fix time than the one being made.
    void at(std::string_view stamp, const Time& t) {
        // Times are compared as text, so "092751.00" and "092751.000" count as two fix times.
        if (open_ && stamp == stamp_) return;
        flush();
        stamp_ = std::string(stamp);
        T_GPS_BASIC_INFO next{};
        // The date carries over: only RMC gives it.
        next.lYear = r_.lYear;
        next.bMonth = r_.bMonth;
        next.bDay = r_.bDay;
        next.cStatus = 'V';
        r_ = next;
        r_.bHour = static_cast<uint8_t>(t.hour);
        r_.bMinute = static_cast<uint8_t>(t.minute);
        r_.dSecond = t.second;
        rmc_ = false;
        open_ = true;
    }
    void flush() {
        // Pushes only an open record, so the first call of at() adds no empty one.
        if (open_) out_.push_back(r_);
        open_ = false;
    }

    std::vector<T_GPS_BASIC_INFO> out_;
    T_GPS_BASIC_INFO r_{};
    std::string stamp_;
    bool open_ = false;
    bool rmc_ = false;
};

}  // namespace

std::vector<T_GPS_BASIC_INFO> fixes_from_nmea(const std::vector<std::string>& sentences) {
    Fixes fixes;
    for (const std::string& s : sentences) {
        auto f = sentence_fields(s);
        // Two letters of talker and three of type; only the type picks the handler.
        if (!f || (*f)[0].size() != 5) continue;
        std::string_view kind = (*f)[0].substr(2);
        if (kind == "GGA")
            fixes.gga(*f);
        else if (kind == "RMC")
            fixes.rmc(*f);
    }
    return fixes.take();
}

std::optional<std::vector<std::string_view>> sentence_fields(std::string_view s) {
    if (s.size() < 7 || s[0] != '$') return std::nullopt;
    s.remove_prefix(1);
    if (size_t star = s.find('*'); star != std::string_view::npos) {
        unsigned want = 0;
        std::string_view hex = s.substr(star + 1, 2);
        auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), want, 16);
        // Exactly two hex digits must follow the star; what comes after them is ignored.
        if (ec != std::errc() || end != hex.data() + 2) return std::nullopt;
        unsigned sum = 0;
        for (char c : s.substr(0, star)) sum ^= static_cast<unsigned char>(c);
        if (sum != want) return std::nullopt;
        s = s.substr(0, star);
    }
    std::vector<std::string_view> out;
    for (size_t from = 0;;) {
        size_t comma = s.find(',', from);
        // Empty fields are kept, so the fixed positions used by gga() and rmc() hold.
        out.push_back(s.substr(from, comma == std::string_view::npos ? s.npos : comma - from));
        if (comma == std::string_view::npos) break;
        from = comma + 1;
    }
    return out;
}

}  // namespace gpsshell
