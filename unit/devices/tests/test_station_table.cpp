// The station table: what a good table gives the chip and the RDS encoder, the default table
// of the unit, and a clear error naming the line for every kind of bad field.
#include <gtest/gtest.h>

#include "StationTable.h"
#include "UnitDevices.h"

namespace {

using unit::dev::parse_station_table;

TEST(StationTable, EveryFieldReachesTheStation) {
    const char* text = R"(# a comment
programmes recorded
fm 8930 fs 200 quality 96 stereo   # trailing comment
    pi D3F1
    ps "HITS" "A \"B\""
    ps-hold 2.5
    rt "First text"
    rt "Second text"
    rt-hold 15
    pty 10
    tp
    ta 60 75
    ta 300 320.5
    speech
    af 8930 9570
    af-method b
    clock 2024-02-29 23:59 -3.5
    eon D3A2 "TRAFFIC" 9000 10250 tp pty 1 ta 30 40
    version-b
    fast-basic-tuning
    log "Austria/FM4.rds"
fm 9150 mono
    log "only/a recording.spy"
am 999 fs 181 quality 90
)";
    std::string error;
    auto t = parse_station_table(text, "t.stations", &error);
    ASSERT_TRUE(t) << error;
    EXPECT_TRUE(t->recorded);
    ASSERT_EQ(t->stations.size(), 3u);

    const auto& fm = t->stations[0];
    EXPECT_EQ(fm.line, 3);
    EXPECT_EQ(fm.station.freq_khz, 89300u);
    EXPECT_EQ(fm.station.fs, 200);
    EXPECT_EQ(fm.station.quality, 96);
    EXPECT_TRUE(fm.station.stereo);
    EXPECT_EQ(fm.log, "Austria/FM4.rds");
    ASSERT_TRUE(fm.station.rds);
    const auto& p = *fm.station.rds;
    EXPECT_EQ(p.pi, 0xD3F1);
    EXPECT_EQ(p.ps, (std::vector<std::string>{"HITS", "A \"B\""}));
    EXPECT_DOUBLE_EQ(p.ps_hold_s, 2.5);
    EXPECT_EQ(p.radio_texts, (std::vector<std::string>{"First text", "Second text"}));
    EXPECT_DOUBLE_EQ(p.rt_hold_s, 15);
    EXPECT_EQ(p.pty, 10);
    EXPECT_TRUE(p.tp);
    ASSERT_EQ(p.ta.size(), 2u);
    EXPECT_DOUBLE_EQ(p.ta[1].to, 320.5);
    EXPECT_FALSE(p.music);
    EXPECT_EQ(p.af.freqs, (std::vector<uint32_t>{8930, 9570}));
    EXPECT_EQ(p.af.method, unit::rds::AfList::Method::B);
    EXPECT_EQ(p.af.tuned, 8930u);
    ASSERT_TRUE(p.clock);
    EXPECT_EQ(p.clock->month, 2);
    EXPECT_EQ(p.clock->day, 29);
    EXPECT_EQ(p.clock->offset_half_hours, -7);
    ASSERT_EQ(p.eon.size(), 1u);
    EXPECT_EQ(p.eon[0].pi, 0xD3A2);
    EXPECT_EQ(p.eon[0].ps, "TRAFFIC");
    EXPECT_EQ(p.eon[0].freqs, (std::vector<uint32_t>{9000, 10250}));
    EXPECT_TRUE(p.eon[0].tp);
    EXPECT_EQ(p.eon[0].pty, 1);
    ASSERT_EQ(p.eon[0].ta.size(), 1u);
    EXPECT_TRUE(p.version_b);
    EXPECT_TRUE(p.fast_basic_tuning);

    // Only a recording: no programme of its own.
    EXPECT_FALSE(t->stations[1].station.rds);
    EXPECT_FALSE(t->stations[1].station.stereo);
    EXPECT_EQ(t->stations[1].log, "only/a recording.spy");

    const auto& am = t->stations[2];
    EXPECT_EQ(am.station.freq_khz, 999u);
    EXPECT_FALSE(am.station.stereo);
    EXPECT_FALSE(am.station.rds);
}

struct Bad {
    const char* name;
    const char* text;
    const char* message;  // what the error says after "bad.stations:"
};

class BadTable : public ::testing::TestWithParam<Bad> {};

TEST_P(BadTable, FailsNamingTheLine) {
    std::string error;
    EXPECT_FALSE(parse_station_table(GetParam().text, "bad.stations", &error));
    EXPECT_EQ(error.rfind("bad.stations:", 0), 0u) << error;
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, BadTable,
    ::testing::Values(
        Bad{"FmBelowBand", "fm 6499\n", "1: an FM frequency (10 kHz) must be"},
        Bad{"FmAboveBand", "fm 10801\n", "1: an FM frequency"},
        Bad{"FmNotANumber", "fm 89.3\n", "1: an FM frequency"},
        Bad{"AmOutOfRange", "am 100\n", "1: an AM frequency (kHz)"},
        Bad{"AmStereo", "am 999 stereo\n", "1: AM stations are mono"},
        Bad{"FieldStrength", "fm 8930 fs 256\n", "fs must be a whole number from 0 to 255"},
        Bad{"NegativeQuality", "fm 8930 quality -1\n", "quality must be"},
        Bad{"UnknownOnStationLine", "fm 8930 loud\n", "unexpected \"loud\" on a station line"},
        Bad{"DuplicateFrequency", "fm 8930\nfm 8930\n", "2: a second station on the same"},
        Bad{"LineBeforeStation", "pi D301\n", "1: \"pi\" comes before any station line"},
        Bad{"RdsOnAm", "am 999\n  ps \"AM\"\n", "2: AM stations carry no RDS"},
        Bad{"NoPi", "fm 8930\n  ps \"X\"\nfm 9000\n", "1: the station's RDS programme has no pi"},
        Bad{"NoPiAtEnd", "fm 8930\n  rt \"text\"\n", "the station's RDS programme has no pi"},
        Bad{"PiNotHex", "fm 8930\n  pi D30G\n", "2: pi must be 4 hex digits"},
        Bad{"PiZero", "fm 8930\n  pi 0000\n", "2: pi must be 4 hex digits, not 0000"},
        Bad{"PiTooLong", "fm 8930\n  pi D3011\n", "2: pi must be 4 hex digits"},
        Bad{"PsTooLong", "fm 8930\n  pi D301\n  ps \"NINE CHAR\"\n", "3: a station name is longer"},
        Bad{"PsUnquoted", "fm 8930\n  pi D301\n  ps RADIO\n",
            "a station name in quotes is missing"},
        Bad{"PsTwice", "fm 8930\n  pi D301\n  ps \"A\"\n  ps \"B\"\n",
            "4: the station's names are"},
        Bad{"UnclosedText", "fm 8930\n  pi D301\n  ps \"RADIO\n", "3: a text has no closing quote"},
        Bad{"BadEscape", "fm 8930\n  pi D301\n  ps \"A\\n\"\n", "only \\\" and \\\\ may follow"},
        Bad{"NonAscii", "fm 8930\n  pi D301\n  ps \"\xC3\xA9\"\n", "printable ASCII"},
        Bad{"RtTooLong",
            "fm 8930\n  pi D301\n  rt \"0123456789012345678901234567890123456789"
            "01234567890123456789012345\"\n",
            "a radio text is longer than 64"},
        Bad{"PtyRange", "fm 8930\n  pi D301\n  pty 32\n", "3: pty must be a whole number"},
        Bad{"HoldNan", "fm 8930\n  pi D301\n  ps-hold nan\n", "ps-hold (s) must be a number"},
        Bad{"HoldExponent", "fm 8930\n  pi D301\n  rt-hold 1e3\n", "rt-hold (s) must be"},
        Bad{"TaBackwards", "fm 8930\n  pi D301\n  ta 75 60\n", "an announcement must end after"},
        Bad{"TaMissingEnd", "fm 8930\n  pi D301\n  ta 75\n", "the end of an announcement (s) is"},
        Bad{"AfOffRaster", "fm 8930\n  pi D301\n  af 8935\n", "lie on the 100 kHz raster"},
        Bad{"AfOutOfBand", "fm 8930\n  pi D301\n  af 8750\n", "an alternative frequency"},
        Bad{"AfMethod", "fm 8930\n  pi D301\n  af-method c\n", "af-method is a or b"},
        Bad{"ClockDate", "fm 8930\n  pi D301\n  clock 2023-02-29 10:00 +1\n", "the clock's date"},
        Bad{"ClockTime", "fm 8930\n  pi D301\n  clock 2024-05-01 24:00 +1\n", "the clock's time"},
        Bad{"ClockOffset", "fm 8930\n  pi D301\n  clock 2024-05-01 10:00 +1.25\n",
            "a whole or half hour"},
        Bad{"EonBadFreq", "fm 8930\n  pi D301\n  eon D302 \"X\" 9001\n", "100 kHz raster"},
        Bad{"EonNoName", "fm 8930\n  pi D301\n  eon D302 9000\n", "the other network's name in"},
        Bad{"LogEscapes", "fm 8930\n  log \"../secret.spy\"\n", "2: the recorded log's path must"},
        Bad{"LogAbsolute", "fm 8930\n  log \"/etc/passwd\"\n", "must lie inside the logs folder"},
        Bad{"UnknownLine", "fm 8930\n  pi D301\n  volume 3\n", "3: unknown line \"volume\""},
        Bad{"TrailingWord", "fm 8930\n  pi D301 extra\n", "2: unexpected \"extra\""},
        Bad{"ProgrammesWhat", "programmes live\n", "1: the only programmes line is"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StationTable, TheUnitsDefaultTableIsGood) {
    std::string error;
    auto t = unit::dev::read_station_table(UNIT_DEVICES_STATIONS, &error);
    ASSERT_TRUE(t) << error;
    size_t fm = 0, am = 0;
    for (const auto& e : t->stations) (unit::dev::is_fm_khz(e.station.freq_khz) ? fm : am)++;
    EXPECT_GE(fm, 4u);
    EXPECT_GE(am, 2u);
}

TEST(StationTable, AMissingFileIsAnError) {
    std::string error;
    EXPECT_FALSE(unit::dev::read_station_table("/nonexistent/x.stations", &error));
    EXPECT_NE(error.find("cannot be read"), std::string::npos);
}

// A station bound to a recording that is not there keeps its own programme; one with
// neither plays nothing.
TEST(UnitDevicesBand, MissingRecordingsFallBackToTheStationsProgramme) {
    std::string error;
    auto t = parse_station_table(
        "fm 8930\n  pi D3F1\n  ps \"OWN\"\n  log \"nowhere.spy\"\nfm 9000\n  log \"x.spy\"\n", "t",
        &error);
    ASSERT_TRUE(t) << error;
    unit::dev::UnitDevices unit;
    unit.set_stations(*t, true, "/nonexistent-logs");
    ASSERT_EQ(unit.programmes().size(), 2u);
    EXPECT_EQ(unit.programmes()[0].source, "encoder");
    EXPECT_EQ(unit.programmes()[0].pi, 0xD3F1);
    EXPECT_EQ(unit.programmes()[1].source, "none");
}

}  // namespace
