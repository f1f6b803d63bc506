#include "RdsEncoder.h"

#include <cmath>

namespace unit::rds {
namespace {

// Broadcast sequence of about one second: mostly 0A, with room for radio text and one
// other slot (other networks or fast basic tuning).
constexpr int kCycle[] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 2};

std::string padded(std::string s, size_t n) {
    s.resize(n, ' ');
    return s;
}

uint16_t chars(char a, char b) {
    return static_cast<uint16_t>((static_cast<uint8_t>(a) << 8) | static_cast<uint8_t>(b));
}

}  // namespace

int32_t modified_julian_day(int year, int month, int day) {
    // Inverse of the broadcast standard's conversion (valid 1900-2099).
    int l = (month == 1 || month == 2) ? 1 : 0;
    return 14956 + day + static_cast<int32_t>((year - 1900 - l) * 365.25) +
           static_cast<int32_t>((month + 1 + l * 12) * 30.6001);
}

Encoder::Encoder(Programme programme) : p_(std::move(programme)) {
    // AF pairs in block C of 0A: method A sends "count, first" then pairs; method B sends
    // "count, tuned" then (tuned, other) pairs. 205 fills an odd slot.
    const auto& f = p_.af.freqs;
    if (!f.empty() && !p_.version_b) {
        if (p_.af.method == AfList::Method::A) {
            af_pairs_.push_back(
                chars(static_cast<char>(224 + f.size()), static_cast<char>(freq_to_af_code(f[0]))));
            for (size_t i = 1; i < f.size(); i += 2) {
                uint8_t a = freq_to_af_code(f[i]);
                uint8_t b = i + 1 < f.size() ? freq_to_af_code(f[i + 1]) : 205;
                af_pairs_.push_back(chars(static_cast<char>(a), static_cast<char>(b)));
            }
        } else {
            uint8_t tuned = freq_to_af_code(p_.af.tuned);
            af_pairs_.push_back(
                chars(static_cast<char>(224 + f.size() + 1), static_cast<char>(tuned)));
            for (size_t i = 0; i < f.size(); ++i) {
                uint8_t o = freq_to_af_code(f[i]);
                // Ascending order marks the same programme, descending a regional variant.
                af_pairs_.push_back(tuned < o
                                        ? chars(static_cast<char>(tuned), static_cast<char>(o))
                                        : chars(static_cast<char>(o), static_cast<char>(tuned)));
            }
        }
    }
    eon_ta_sent_.assign(p_.eon.size(), 0);
    eon_ta_last_.assign(p_.eon.size(), false);
    eon_ta_every_.assign(p_.eon.size(), 0);
}

bool Encoder::ta_now() const {
    for (const auto& i : p_.ta)
        if (i.contains(time_s())) return true;
    return false;
}

uint16_t Encoder::block_b(int type, bool version_b) const {
    return static_cast<uint16_t>((type << 12) | (version_b ? 0x0800 : 0) | (p_.tp ? 0x0400 : 0) |
                                 ((p_.pty & 31) << 5));
}

std::string Encoder::current_ps() const {
    if (p_.ps.empty()) return std::string(8, ' ');
    size_t i = p_.ps.size() == 1 ? 0 : static_cast<size_t>(time_s() / p_.ps_hold_s) % p_.ps.size();
    return padded(p_.ps[i], 8);
}

Group Encoder::basic() {
    Group g;
    g.blocks[kBlockA] = p_.pi;
    uint16_t b = block_b(0, p_.version_b);
    if (ta_now()) b |= 0x10;
    if (p_.music) b |= 0x08;
    b |= static_cast<uint16_t>(ps_segment_ & 3);
    g.blocks[kBlockB] = b;
    if (p_.version_b) {
        g.blocks[kBlockC] = p_.pi;
    } else if (!af_pairs_.empty()) {
        g.blocks[kBlockC] = af_pairs_[af_pair_];
        af_pair_ = (af_pair_ + 1) % af_pairs_.size();
    } else {
        g.blocks[kBlockC] = chars(static_cast<char>(224), static_cast<char>(205));  // no AF
    }
    // A new name starts only with segment 0, so no receiver sees half of two names.
    if (ps_segment_ == 0) ps_now_ = current_ps();
    const std::string& ps = ps_now_;
    g.blocks[kBlockD] = chars(ps[2 * ps_segment_], ps[2 * ps_segment_ + 1]);
    ps_segment_ = (ps_segment_ + 1) & 3;
    return g;
}

Group Encoder::text() {
    if (p_.radio_texts.empty()) return basic();
    size_t index = p_.radio_texts.size() == 1
                       ? 0
                       : static_cast<size_t>(time_s() / p_.rt_hold_s) % p_.radio_texts.size();
    if (index != rt_index_) {
        rt_index_ = index;
        rt_flag_ = !rt_flag_;
        rt_address_ = 0;
    }
    const size_t width = p_.version_b ? 2 : 4;
    const size_t limit = p_.version_b ? 32 : 64;
    std::string rt = p_.radio_texts[index].substr(0, limit);
    if (rt.size() < limit) rt += '\r';
    size_t segments = (rt.size() + width - 1) / width;
    rt = padded(rt, segments * width);

    Group g;
    g.blocks[kBlockA] = p_.pi;
    g.blocks[kBlockB] = static_cast<uint16_t>(block_b(2, p_.version_b) | (rt_flag_ ? 0x10 : 0) |
                                              (rt_address_ & 15));
    size_t at = rt_address_ * width;
    if (p_.version_b) {
        g.blocks[kBlockC] = p_.pi;
        g.blocks[kBlockD] = chars(rt[at], rt[at + 1]);
    } else {
        g.blocks[kBlockC] = chars(rt[at], rt[at + 1]);
        g.blocks[kBlockD] = chars(rt[at + 2], rt[at + 3]);
    }
    rt_address_ = static_cast<int>((rt_address_ + 1) % segments);
    return g;
}

Group Encoder::other() {
    // A network whose announcement just began or ended is told in 14B groups first; while
    // it lasts, they come again now and then, so a radio that was away (an AF check, a
    // retune) at the start still hears of it.
    constexpr int kRepeatEvery = 16;
    for (size_t i = 0; i < p_.eon.size(); ++i) {
        const auto& on = p_.eon[i];
        bool ta = false;
        for (const auto& iv : on.ta) ta = ta || iv.contains(time_s());
        if (ta != eon_ta_last_[i]) {
            eon_ta_last_[i] = ta;
            eon_ta_sent_[i] = 4;
            eon_ta_every_[i] = kRepeatEvery;
        } else if (ta && eon_ta_sent_[i] == 0 && --eon_ta_every_[i] <= 0) {
            eon_ta_sent_[i] = 2;  // two alike: what a receiver needs to take the change
            eon_ta_every_[i] = kRepeatEvery;
        }
        if (eon_ta_sent_[i] > 0) {
            --eon_ta_sent_[i];
            Group g;
            g.blocks[kBlockA] = p_.pi;
            g.blocks[kBlockB] =
                static_cast<uint16_t>(block_b(14, true) | (on.tp ? 0x10 : 0) | (ta ? 0x08 : 0));
            g.blocks[kBlockC] = p_.pi;
            g.blocks[kBlockD] = on.pi;
            return g;
        }
    }
    if (p_.eon.empty() || p_.version_b) {
        if (!p_.fast_basic_tuning) return basic();
        Group g;
        g.blocks[kBlockA] = p_.pi;
        uint16_t b = static_cast<uint16_t>(block_b(15, true) | (ta_now() ? 0x10 : 0) |
                                           (p_.music ? 0x08 : 0));
        g.blocks[kBlockB] = b;
        g.blocks[kBlockC] = p_.pi;
        g.blocks[kBlockD] = b;
        return g;
    }
    // 14A: cycle through the networks, each through its name, AF list and PTY variants.
    const auto& on = p_.eon[eon_index_];
    std::vector<uint16_t> af;
    if (!on.freqs.empty()) {
        af.push_back(chars(static_cast<char>(224 + on.freqs.size()),
                           static_cast<char>(freq_to_af_code(on.freqs[0]))));
        for (size_t i = 1; i < on.freqs.size(); i += 2) {
            uint8_t a = freq_to_af_code(on.freqs[i]);
            uint8_t b = i + 1 < on.freqs.size() ? freq_to_af_code(on.freqs[i + 1]) : 205;
            af.push_back(chars(static_cast<char>(a), static_cast<char>(b)));
        }
    }
    // Variants in turn: 0-3 name, 4 (once per AF pair), 13 PTY.
    int steps = 4 + static_cast<int>(af.size()) + 1;
    int step = eon_variant_ % steps;
    int variant;
    uint16_t c;
    if (step < 4) {
        std::string ps = padded(on.ps, 8);
        variant = step;
        c = chars(ps[2 * step], ps[2 * step + 1]);
    } else if (step < 4 + static_cast<int>(af.size())) {
        variant = 4;
        c = af[step - 4];
    } else {
        variant = 13;
        c = static_cast<uint16_t>((on.pty & 31) << 11);
    }
    if (++eon_variant_ >= steps) {
        eon_variant_ = 0;
        eon_index_ = (eon_index_ + 1) % p_.eon.size();
    }
    Group g;
    g.blocks[kBlockA] = p_.pi;
    g.blocks[kBlockB] = static_cast<uint16_t>(block_b(14, false) | (on.tp ? 0x10 : 0) | variant);
    g.blocks[kBlockC] = c;
    g.blocks[kBlockD] = on.pi;
    return g;
}

std::optional<Group> Encoder::clock_due() {
    if (!p_.clock) return std::nullopt;
    const auto& cs = *p_.clock;
    int64_t start_min = int64_t{cs.hour} * 60 + cs.minute;
    int64_t now_min = start_min + static_cast<int64_t>(time_s() / 60.0);
    int minute_of_run = static_cast<int>(now_min - start_min);
    if (minute_of_run == last_clock_minute_) return std::nullopt;
    last_clock_minute_ = minute_of_run;
    int32_t mjd =
        modified_julian_day(cs.year, cs.month, cs.day) + static_cast<int32_t>(now_min / 1440);
    int hour = static_cast<int>((now_min / 60) % 24);
    int minute = static_cast<int>(now_min % 60);
    int off = cs.offset_half_hours;
    uint16_t offset_bits = static_cast<uint16_t>((off < 0 ? 0x20 : 0) | (std::abs(off) & 31));
    Group g;
    g.blocks[kBlockA] = p_.pi;
    g.blocks[kBlockB] = static_cast<uint16_t>(block_b(4, false) | ((mjd >> 15) & 3));
    g.blocks[kBlockC] = static_cast<uint16_t>(((mjd & 0x7FFF) << 1) | ((hour >> 4) & 1));
    g.blocks[kBlockD] = static_cast<uint16_t>(((hour & 15) << 12) | (minute << 6) | offset_bits);
    return g;
}

Group Encoder::next() {
    Group g;
    if (auto ct = clock_due()) {
        g = *ct;
    } else {
        switch (kCycle[groups_ % std::size(kCycle)]) {
            case 0:
                g = basic();
                break;
            case 1:
                g = text();
                break;
            default:
                g = other();
                break;
        }
    }
    ++groups_;
    return g;
}

}  // namespace unit::rds
