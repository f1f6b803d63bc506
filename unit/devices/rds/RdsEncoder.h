#pragma once
// A broadcaster's RDS programme, and the group sequence a station on air would send for it:
// 0A (or 0B) with the station name and the AF list, 2A (or 2B) radio text, 4A clock time at
// each new minute, 14A/14B other networks, 15B fast basic tuning. Used by the simulated
// RDS driver, so simulated stations carry RDS with no outside data, and by tests that need
// exactly the stream they build.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "RdsGroup.h"

namespace unit::rds {

// A span of broadcast time in seconds from the start of the programme, [from, to).
struct Interval {
    double from = 0;
    double to = 0;
    bool contains(double t) const { return t >= from && t < to; }
};

struct AfList {
    enum class Method { A, B };
    Method method = Method::A;
    uint32_t tuned = 0;           // method B: the frequency the list belongs to (10 kHz)
    std::vector<uint32_t> freqs;  // FM frequencies in 10 kHz units (8750 = 87.50 MHz)
};

struct ClockStart {
    int year = 2020, month = 1, day = 1;  // UTC date and time when the programme starts
    int hour = 0, minute = 0;
    int offset_half_hours = 0;  // local offset, signed, in half hours
};

struct OtherNetwork {
    uint16_t pi = 0;
    std::string ps;  // up to 8 characters
    std::vector<uint32_t> freqs;
    bool tp = true;
    uint8_t pty = 0;
    std::vector<Interval> ta;  // when it broadcasts a traffic announcement
};

struct Programme {
    uint16_t pi = 0;
    std::vector<std::string> ps;           // one static name, or names that follow each other
    double ps_hold_s = 4.0;                // how long each of several names stays
    std::vector<std::string> radio_texts;  // each held for rt_hold_s, A/B flag toggling
    double rt_hold_s = 20.0;
    bool version_b = false;  // send 0B and 2B instead of 0A and 2A (no AF list)
    uint8_t pty = 0;
    bool tp = false;
    std::vector<Interval> ta;
    bool music = true;
    AfList af;
    std::optional<ClockStart> clock;
    std::vector<OtherNetwork> eon;
    bool fast_basic_tuning = false;  // mix 15B groups into the sequence
};

class Encoder {
public:
    explicit Encoder(Programme programme);

    // The next group on air; advances the broadcast time by one group (1/11.4 s).
    Group next();
    double time_s() const { return static_cast<double>(groups_) / kGroupsPerSecond; }

    static constexpr double kGroupsPerSecond = 11.4;

private:
    enum class Slot { kBasic, kText, kOther };
    uint16_t block_b(int type, bool version_b) const;
    bool ta_now() const;
    Group basic();
    Group text();
    Group other();
    std::optional<Group> clock_due();
    std::string current_ps() const;

    Programme p_;
    uint64_t groups_ = 0;
    int ps_segment_ = 0;
    std::string ps_now_;
    size_t af_pair_ = 0;
    std::vector<uint16_t> af_pairs_;
    int rt_address_ = 0;
    size_t rt_index_ = 0;
    bool rt_flag_ = false;
    int last_clock_minute_ = -1;
    size_t eon_index_ = 0;
    int eon_variant_ = 0;
    std::vector<int> eon_ta_sent_;  // 14B repeats left per network
    std::vector<bool> eon_ta_last_;
    std::vector<int> eon_ta_every_;  // groups of this kind until the next repeat while on
};

// Modified Julian Day of a civil date.
int32_t modified_julian_day(int year, int month, int day);

}  // namespace unit::rds
