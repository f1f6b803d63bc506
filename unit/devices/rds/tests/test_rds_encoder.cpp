#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "RdsEncoder.h"

namespace {

using namespace unit::rds;

// What a plain receiver makes of a stretch of groups; written from the broadcast standard
// independently of the encoder.
struct Heard {
    std::map<uint16_t, int> pi;
    std::set<std::string> ps;
    std::set<std::string> rt;
    std::set<uint32_t> af;
    int ta_groups = 0;
    int basic_groups = 0;
    int groups = 0;
    std::vector<std::tuple<int32_t, int, int, int>> clock;  // mjd, hour, minute, offset
    std::map<uint16_t, std::set<uint32_t>> eon_af;
    std::map<uint16_t, std::string> eon_ps;
    std::set<uint16_t> eon_ta;
};

Heard listen(Encoder& e, int count) {
    Heard h;
    std::string ps(8, '\0');
    int ps_seen = 0;
    std::string rt(64, '\0');
    std::map<uint16_t, std::string> eon_ps;
    for (int i = 0; i < count; ++i) {
        Group g = e.next();
        ++h.groups;
        uint16_t a = g.blocks[0], b = g.blocks[1], c = g.blocks[2], d = g.blocks[3];
        h.pi[a]++;
        int type = b >> 12;
        bool vb = (b >> 11) & 1;
        if (type == 0) {
            ++h.basic_groups;
            if (b & 0x10) ++h.ta_groups;
            int seg = b & 3;
            ps[2 * seg] = static_cast<char>(d >> 8);
            ps[2 * seg + 1] = static_cast<char>(d & 0xFF);
            ps_seen |= 1 << seg;
            if (seg == 3 && ps_seen == 15) {
                h.ps.insert(ps);
                ps_seen = 0;
            }
            if (!vb) {
                for (uint8_t code : {uint8_t(c >> 8), uint8_t(c & 0xFF)})
                    if (code >= 1 && code <= 204) h.af.insert((code + 875u) * 10);
            }
        } else if (type == 2 && !vb) {
            int addr = b & 15;
            rt[4 * addr] = static_cast<char>(c >> 8);
            rt[4 * addr + 1] = static_cast<char>(c & 0xFF);
            rt[4 * addr + 2] = static_cast<char>(d >> 8);
            rt[4 * addr + 3] = static_cast<char>(d & 0xFF);
            auto cr = rt.find('\r');
            if (cr != std::string::npos && rt.substr(0, cr).find('\0') == std::string::npos) {
                h.rt.insert(rt.substr(0, cr));
                rt.assign(64, '\0');
            }
        } else if (type == 4 && !vb) {
            int32_t mjd = ((b & 3) << 15) | (c >> 1);
            int hour = ((c & 1) << 4) | (d >> 12);
            int minute = (d >> 6) & 63;
            int off = d & 31;
            if (d & 0x20) off = -off;
            h.clock.emplace_back(mjd, hour, minute, off);
        } else if (type == 14 && !vb) {
            int variant = b & 15;
            if (variant <= 3) {
                auto& s = eon_ps[d];
                s.resize(8, '\0');
                s[2 * variant] = static_cast<char>(c >> 8);
                s[2 * variant + 1] = static_cast<char>(c & 0xFF);
                if (s.find('\0') == std::string::npos) h.eon_ps[d] = s;
            } else if (variant == 4) {
                for (uint8_t code : {uint8_t(c >> 8), uint8_t(c & 0xFF)})
                    if (code >= 1 && code <= 204) h.eon_af[d].insert((code + 875u) * 10);
            }
        } else if (type == 14 && vb) {
            if (b & 0x08) h.eon_ta.insert(d);
        }
    }
    return h;
}

TEST(RdsEncoder, AStationIsHeardWithItsNameTextAndAlternativeFrequencies) {
    Programme p;
    p.pi = 0xD00F;
    p.ps = {"RADIO 1"};
    p.radio_texts = {"Now playing: a long song title"};
    p.af.freqs = {8930, 9470, 10230};
    Encoder e(p);
    Heard h = listen(e, 300);
    EXPECT_EQ(h.pi.size(), 1u);
    EXPECT_EQ(h.pi.begin()->first, 0xD00F);
    EXPECT_EQ(h.ps, std::set<std::string>{"RADIO 1 "});
    EXPECT_EQ(h.rt, std::set<std::string>{"Now playing: a long song title"});
    EXPECT_EQ(h.af, (std::set<uint32_t>{8930, 9470, 10230}));
    EXPECT_EQ(h.ta_groups, 0);
    EXPECT_NEAR(e.time_s(), 300 / 11.4, 1e-9);
}

TEST(RdsEncoder, ScrollingNamesAndTrafficAnnouncementFollowTheSchedule) {
    Programme p;
    p.pi = 0x1234;
    p.ps = {"NEWS", "WEATHER"};
    p.ps_hold_s = 3.0;
    p.tp = true;
    p.ta = {{9.95, 30.0}};
    Encoder e(p);
    Heard before = listen(e, 114);  // 10 s
    EXPECT_LE(before.ta_groups, 1);
    EXPECT_EQ(before.ps, (std::set<std::string>{"NEWS    ", "WEATHER "}));
    Heard during = listen(e, 114);
    EXPECT_GT(during.ta_groups, 0);
    EXPECT_EQ(during.ta_groups, during.basic_groups) << "every 0A of the announcement has TA";
    Heard after = listen(e, 114 * 2);
    EXPECT_LT(after.ta_groups, after.basic_groups);
}

TEST(RdsEncoder, ClockTimeIsSentAtEveryNewMinuteWithTheModifiedJulianDay) {
    EXPECT_EQ(modified_julian_day(1982, 9, 6), 45218);
    EXPECT_EQ(modified_julian_day(2020, 1, 1), 58849);
    Programme p;
    p.pi = 0x1234;
    p.clock = ClockStart{2020, 1, 1, 23, 59, 2};
    Encoder e(p);
    Heard h = listen(e, static_cast<int>(61 * 11.4));
    ASSERT_EQ(h.clock.size(), 2u);
    EXPECT_EQ(h.clock[0], std::make_tuple(58849, 23, 59, 2));
    EXPECT_EQ(h.clock[1], std::make_tuple(58850, 0, 0, 2));
}

TEST(RdsEncoder, OtherNetworksCarryTheirNameFrequenciesAndAnnouncements) {
    Programme p;
    p.pi = 0xD301;
    p.ps = {"MAIN"};
    OtherNetwork on;
    on.pi = 0xD302;
    on.ps = "TRAFFIC";
    on.freqs = {9000, 9100, 9200};
    on.ta = {{20.0, 23.0}};
    p.eon = {on};
    Encoder e(p);
    Heard h = listen(e, static_cast<int>(30 * 11.4));
    EXPECT_EQ(h.eon_ps[0xD302], "TRAFFIC ");
    EXPECT_EQ(h.eon_af[0xD302], (std::set<uint32_t>{9000, 9100, 9200}));
    EXPECT_EQ(h.eon_ta, std::set<uint16_t>{0xD302});
}

TEST(RdsEncoder, AnOtherNetworksAnnouncementIsToldAgainWhileItLasts) {
    // A receiver that tunes in after the start still hears it, in 14B groups that come in
    // pairs; after the end, none says it is on.
    Programme p;
    p.pi = 0xD301;
    p.ps = {"MAIN"};
    OtherNetwork on;
    on.pi = 0xD302;
    on.ta = {{0.0, 60.0}};
    p.eon = {on};
    Encoder e(p);
    auto on_groups = [&](int groups) {
        int n = 0;
        for (int i = 0; i < groups; ++i) {
            Group g = e.next();
            if (g.type() == 14 && (g.blocks[1] & 0x0800) && (g.blocks[1] & 0x08)) ++n;
        }
        return n;
    };
    on_groups(static_cast<int>(5 * 11.4));  // the start's burst, missed
    EXPECT_GE(on_groups(static_cast<int>(20 * 11.4)), 2) << "from 5 s to 25 s in";
    on_groups(static_cast<int>(36 * 11.4));
    EXPECT_EQ(on_groups(static_cast<int>(20 * 11.4)), 0) << "after the end";
}

TEST(RdsEncoder, MethodBListsPairEachFrequencyWithTheTunedOne) {
    Programme p;
    p.pi = 0x1234;
    p.ps = {"X"};
    p.af.method = AfList::Method::B;
    p.af.tuned = 9000;
    p.af.freqs = {8800, 9500};
    Encoder e(p);
    std::set<uint16_t> pairs;
    for (int i = 0; i < 100; ++i) {
        Group g = e.next();
        if (g.type() == 0) pairs.insert(g.blocks[2]);
    }
    uint8_t t = freq_to_af_code(9000), lo = freq_to_af_code(8800), hi = freq_to_af_code(9500);
    EXPECT_TRUE(pairs.count(static_cast<uint16_t>(((224 + 3) << 8) | t)));
    EXPECT_TRUE(pairs.count(static_cast<uint16_t>((lo << 8) | t)));  // descending: regional
    EXPECT_TRUE(pairs.count(static_cast<uint16_t>((t << 8) | hi)));  // ascending: same
}

TEST(RdsGroup, BlockWordsCarryIdAndStatus) {
    EXPECT_EQ(block_word(0x83BE, kBlockA, true), 0x038083BEu);
    EXPECT_EQ(block_word(0x1234, kBlockD, true), 0x03B01234u);
    EXPECT_EQ(block_word(0x1234, kBlockC, false), 0x00201234u);
    EXPECT_EQ(af_code_to_freq(1), 8760u);
    EXPECT_EQ(af_code_to_freq(204), 10790u);
    EXPECT_EQ(af_code_to_freq(205), 0u);
    EXPECT_EQ(freq_to_af_code(8750), 0);
    EXPECT_EQ(freq_to_af_code(10790), 204);
}

}  // namespace
