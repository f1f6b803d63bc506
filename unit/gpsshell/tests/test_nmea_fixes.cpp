// The shell's fixes from NMEA sentences: GGA and RMC of one fix time make one record, signed
// by hemisphere; a bad checksum, an unreadable field or another sentence is passed over; a
// recorded log gives its satellites.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "GpsReceiverSim.h"
#include "NmeaFixes.h"
#include "ce/testing.h"

namespace {

// "$BODY*CS" with its checksum.
std::string Sentence(const std::string& body, int wrong = 0) {
    // The exclusive or of every character between the dollar and the star, as sentence_fields
    // works it out.
    unsigned sum = 0;
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    char cs[4];
    // A nonzero wrong flips those bits of the checksum: 1 changes only the lowest, which is enough
    // for a mismatch. The mask keeps it to two digits, which with the ending null fit in cs.
    std::snprintf(cs, sizeof cs, "%02X", (sum ^ wrong) & 0xFF);
    return "$" + body + "*" + cs;
}

// The GSA between the first two sentences is dropped before it reaches the collector, so it does
// not close the open record. The last sentence has another time and starts the second one.
TEST(NmeaFixes, GgaAndRmcOfOneTimeMakeOneRecord) {
    auto fixes = gpsshell::fixes_from_nmea({
        Sentence("GPGGA,092751.000,5321.6802,N,00630.3371,W,1,8,1.03,61.7,M,55.3,M,,"),
        Sentence("GPGSA,A,3,10,07,05,02,29,04,08,13,,,,,1.72,1.03,1.38"),
        Sentence("GPRMC,092751.000,A,5321.6802,N,00630.3371,W,0.06,31.66,280511,,,A"),
        Sentence("GNGGA,092752.000,3351.0000,S,15112.0000,E,2,11,0.90,12.0,M,,M,,"),
    });
    // The second record has no sentence after it; it is there because take() closes what is still
    // open.
    ASSERT_EQ(fixes.size(), 2u);
    const T_GPS_BASIC_INFO& a = fixes[0];
    EXPECT_EQ(a.cStatus, 'A');
    EXPECT_EQ(a.lYear, 2011);
    EXPECT_EQ(a.bMonth, 5);
    EXPECT_EQ(a.bDay, 28);
    EXPECT_EQ(a.bHour, 9);
    EXPECT_EQ(a.bMinute, 27);
    EXPECT_DOUBLE_EQ(a.dSecond, 51.0);
    // 5321.6802 is 53 degrees and 21.6802 / 60 = 0.36134.
    EXPECT_NEAR(a.dLatitude, 53.36134, 1e-5);
    // 00630.3371 is 6 degrees and 30.3371 / 60 = 0.505618, negative for W.
    EXPECT_NEAR(a.dLongitude, -6.505618, 1e-5);
    EXPECT_DOUBLE_EQ(a.dAltitude, 61.7);
    EXPECT_EQ(a.cQuality, 1);
    EXPECT_EQ(a.bSatsUsed, 8);
    EXPECT_DOUBLE_EQ(a.dHdop, 1.03);
    EXPECT_DOUBLE_EQ(a.dHeading, 31.66);
    EXPECT_DOUBLE_EQ(a.dSpeedKnots, 0.06);
    EXPECT_NEAR(a.dSpeedKmh, 0.06 * 1.852, 1e-9);

    // Another talker and time: a record of its own, south and east; the date carries over.
    const T_GPS_BASIC_INFO& b = fixes[1];
    EXPECT_EQ(b.cStatus, 'A') << "GGA alone: valid by its quality";
    // 3351.0000 is 33 + 51 / 60 = 33.85, negative for S.
    EXPECT_NEAR(b.dLatitude, -33.85, 1e-9);
    EXPECT_NEAR(b.dLongitude, 151.2, 1e-9);
    EXPECT_EQ(b.bSatsUsed, 11);
    EXPECT_EQ(b.lYear, 2011);
    EXPECT_EQ(b.bLogging, 0);
}

// Each bad sentence is followed by the same good one, so a single record shows both that the bad
// one left nothing and that reading went on after it.
TEST(NmeaFixes, WhatIsNotAFixIsPassedOver) {
    // Uses 5 satellites at 12 hours, where the GGA cases with a time say 9 at 11 hours, so a
    // record made from one of those would show.
    const std::string good =
        Sentence("GPGGA,120000.00,4807.038,N,01131.000,E,1,5,2.0,545.4,M,,M,,");
    struct Case {
        const char* what;
        std::string sentence;
    } cases[] = {
        {"a wrong checksum", Sentence("GPGGA,110000.00,4807.038,N,01131.000,E,1,9,1,1,M,,M,,", 1)},
        {"no time", Sentence("GPGGA,,,,,,0,0,,,M,,M,,")},
        {"a time that is none", Sentence("GPRMC,996000,A,4807.038,N,01131.000,E,0,0,010199,,")},
        {"too few fields", Sentence("GPRMC,110000,A")},
        {"another sentence", Sentence("GPGSV,1,1,01,10,63,137,17")},
        {"no dollar", "GPGGA,110000.00,4807.038,N,01131.000,E,1,9,1,1,M,,M,,"},
        {"a short talker", Sentence("GGA,110000.00,4807.038,N,01131.000,E,1,9,1,1,M,,M,,")},
    };
    // The sentences fall at different checks: the dollar, checksum and name length before the
    // collector, the field count and time inside it. 996000 fails because it is not below 240000.
    for (const Case& c : cases) {
        auto fixes = gpsshell::fixes_from_nmea({c.sentence, good});
        ASSERT_EQ(fixes.size(), 1u) << c.what;
        EXPECT_EQ(fixes[0].bSatsUsed, 5) << c.what;
        EXPECT_EQ(fixes[0].bHour, 12) << c.what;
    }
    // An unreadable value leaves its field at 0 and the rest of the record stands.
    auto fixes = gpsshell::fixes_from_nmea(
        {Sentence("GPGGA,120000.00,48x7.038,N,01131.000,E,1,5,2.0,545.4,M,,M,,")});
    // The x stops the latitude from reading, but the time was good, so the record was already open
    // and the later fields are still stored.
    ASSERT_EQ(fixes.size(), 1u);
    EXPECT_EQ(fixes[0].dLatitude, 0.0);
    // 01131.000 is 11 + 31 / 60 = 11.516667.
    EXPECT_NEAR(fixes[0].dLongitude, 11.516667, 1e-6);
    EXPECT_EQ(fixes[0].bSatsUsed, 5);
}

TEST(NmeaFixes, ARecordedLogGivesFixesWithSatellites) {
    const auto log = ce::testing::testdata_dir() / "nmea" / "bu353-glonass.log";
    auto sentences = unit::sim::load_nmea_log(log);
    // Without the recorded log the test is skipped, not failed.
    if (!sentences) GTEST_SKIP() << "needs the recorded NMEA logs (" << log << ")";
    auto fixes = gpsshell::fixes_from_nmea(*sentences);
    ASSERT_GT(fixes.size(), 5u);
    int valid = 0;
    // One record that is valid, has satellites and has a latitude is enough; the others in the log
    // may lack any of these.
    for (const auto& f : fixes)
        if (f.cStatus == 'A' && f.bSatsUsed > 0 && f.dLatitude != 0) ++valid;
    EXPECT_GT(valid, 0);
}

}  // namespace
