// The NMEA text reader: sentence results and the fields they publish, the splitting of
// chunks into lines, and sentences that are short, oversized or out of range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "GpsLog.h"

namespace {

// "$" + body + "*" + checksum.
std::string Nmea(const std::string& body, bool lower = false) {
    unsigned sum = 0;
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    char tail[4];
    std::snprintf(tail, sizeof tail, lower ? "*%02x" : "*%02X", sum);
    return "$" + body + tail;
}

// Parses from a buffer of exactly the sentence's size, so that a read past its end shows
// under the address sanitizer.
int ParseExact(CNmeaReader& reader, const std::string& sentence) {
    std::vector<char> exact(sentence.begin(), sentence.end());
    exact.push_back('\0');
    return reader.Parse(exact.data());
}

// Feeds text in 256-byte chunks, padding the last one with line ends as a log's tail would.
void FeedText(CNmeaReader& reader, const std::string& text) {
    for (size_t at = 0; at < text.size(); at += kNmeaChunk) {
        BYTE chunk[kNmeaChunk];
        std::memset(chunk, '\n', sizeof chunk);
        size_t n = std::min<size_t>(kNmeaChunk, text.size() - at);
        std::memcpy(chunk, text.data() + at, n);
        reader.Feed(chunk);
    }
}

const std::string kRmcFix =
    Nmea("GPRMC,123519.250,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W");

TEST(NmeaReader, SentencesGiveTheirResults) {
    struct Case {
        const char* what;
        std::string sentence;
        int result;
    } cases[] = {
        {"fix", kRmcFix, kNmeaRmcFix},
        {"no fix", Nmea("GPRMC,123519,V,,,,,,,230394,,"), kNmeaRmcVoid},
        {"lower-case checksum", Nmea("GPRMC,123519,V,,,,,,,230394,,", true), kNmeaRmcVoid},
        {"checksum then a space", Nmea("GPRMC,123519,V,,,,,,,230394,,") + " ", kNmeaBadChecksum},
        {"wrong checksum", "$GPRMC,123519,V,,,,,,,230394,,*00", kNmeaBadChecksum},
        {"no checksum", "$GPRMC,123519,V,,,,,,,230394,,", kNmeaBadChecksum},
        {"empty line", "", kNmeaBadChecksum},
        {"other talker", Nmea("GNRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,,"),
         kNmeaOther},
        {"GSA", Nmea("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1"), kNmeaOther},
        {"GGA", Nmea("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), kNmeaOther},
        {"GSV not last", Nmea("GPGSV,2,1,08,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45"),
         kNmeaOther},
        {"GSV last", Nmea("GPGSV,1,1,02,01,40,083,46,02,17,308,41"), kNmeaSkyDone},
        {"GSV 3 of 2", Nmea("GPGSV,2,3,08,01,40,083,46"), kNmeaRefused},
        {"GSV 9 messages", Nmea("GPGSV,9,1,08,01,40,083,46"), kNmeaRefused},
        {"GSV number 0", Nmea("GPGSV,2,0,08,01,40,083,46"), kNmeaRefused},
        {"1.0 knot, course 400", Nmea("GPRMC,123519,A,4807.038,N,01131.000,E,1.0,400,230394,,"),
         kNmeaRmcFix},
        {"2.0 knots, course 400", Nmea("GPRMC,123519,A,4807.038,N,01131.000,E,2.0,400,230394,,"),
         kNmeaRefused},
        // Fields too large for their place in the fix record, or a pole the shift cannot take.
        {"huge time", Nmea("GPRMC,99999999999,A,4807.038,N,01131.000,E,1.0,0,230394,,"),
         kNmeaRefused},
        {"time of 24 hours", Nmea("GPRMC,240000,A,4807.038,N,01131.000,E,1.0,0,230394,,"),
         kNmeaRefused},
        {"huge date", Nmea("GPRMC,123519,A,4807.038,N,01131.000,E,1.0,0,99999999999999,,"),
         kNmeaRefused},
        {"huge speed", Nmea("GPRMC,123519,A,4807.038,N,01131.000,E,99999,0,230394,,"),
         kNmeaRefused},
        {"latitude 90", Nmea("GPRMC,123519,A,9000.000,N,01131.000,E,1.0,0,230394,,"), kNmeaRefused},
        {"latitude just below 90", Nmea("GPRMC,123519,A,8959.999,N,01131.000,E,1.0,0,230394,,"),
         kNmeaRmcFix},
        {"longitude 181", Nmea("GPRMC,123519,A,4807.038,N,18100.000,E,1.0,0,230394,,"),
         kNmeaRefused},
        {"400 digits", Nmea("GPRMC,123519,A," + std::string(400, '9') + ",N,0,E,1,0,230394,,"),
         kNmeaRefused},
        {"huge PDOP", Nmea("GPGSA,A,3,04,05,,,,,,,,,,,5000,1.3,2.1"), kNmeaRefused},
        {"huge altitude", Nmea("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,1e12,M,,,,"),
         kNmeaOther},  // "1e12" is no number: it reads as 0
        {"huge altitude digits",
         Nmea("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,9999999999999,M,,,,"), kNmeaRefused},
        {"300 satellites used", Nmea("GPGGA,123519,4807.038,N,01131.000,E,1,300,0.9,545,M,,,,"),
         kNmeaRefused},
        {"300 in view", Nmea("GPGSV,1,1,300,01,40,083,46"), kNmeaRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CNmeaReader reader;
        EXPECT_EQ(ParseExact(reader, c.sentence), c.result);
    }
}

TEST(NmeaReader, AFixPublishesItsFieldsInTheRecordsUnits) {
    CNmeaReader reader;
    FeedText(reader, Nmea("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,") +
                         "\r\n" + Nmea("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1") + "\r\n" +
                         kRmcFix + "\r\n");
    const T_GPS_FIX& f = reader.GetFix();
    EXPECT_EQ(f.lTime, 123519250);
    EXPECT_EQ(f.lDate, 230394);
    EXPECT_EQ(f.sSpeed, 414);  // 22.4 knots x 18.52, truncated
    EXPECT_EQ(f.sHeading, 844);
    EXPECT_EQ(f.bSatsUsed, 8);
    EXPECT_EQ(f.bFixType, 2);
    EXPECT_EQ(f.sPdop, 25);
    EXPECT_EQ(f.sHdop, 13);
    EXPECT_EQ(f.sVdop, 21);
    EXPECT_EQ(f.bValid, 1);
    EXPECT_EQ(reader.GetAltitude(), 545);
    // 48°07.038' N 11°31' E, shifted to the Bessel datum: some tens of metres, within 30".
    EXPECT_NEAR(f.lLatitude, (48 * 3600 + 7.038 * 60) * 100, 3000);
    EXPECT_NEAR(f.lLongitude, (11 * 3600 + 31 * 60) * 100, 3000);

    // A void report publishes with valid 0; a refused one keeps the fix but clears its type.
    FeedText(reader, Nmea("GPRMC,123520,V,4807.038,N,01131.000,E,022.4,084.4,230394,,") + "\n");
    EXPECT_EQ(reader.GetFix().bValid, 0);
    EXPECT_EQ(reader.GetFix().lTime, 123520000);
    FeedText(reader, Nmea("GPRMC,123521,A,9000.000,N,01131.000,E,022.4,084.4,230394,,") + "\n");
    EXPECT_EQ(reader.GetFix().bFixType, 0);
    EXPECT_EQ(reader.GetFix().lTime, 123520000);
}

TEST(NmeaReader, TheHeadingFollowsTheLastCourseAboveTwoKilometresAnHour) {
    struct Step {
        const char* speed;
        const char* course;
        int heading;
    };
    // A fresh reader's last course is 0; an empty course keeps the last one.
    std::vector<Step> steps = {{"022.4", "", 0},      {"022.4", "084.4", 844}, {"022.4", "", 844},
                               {"1.0", "200.0", 844}, {"022.4", "", 2000},     {"0", "", 2000},
                               {"0.0", "0", 2000}};
    CNmeaReader reader;
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.speed) + " knots, course " + s.course);
        FeedText(reader, Nmea(std::string("GPRMC,123519,A,4807.038,N,01131.000,E,") + s.speed +
                              "," + s.course + ",230394,,") +
                             "\r\n");
        EXPECT_EQ(reader.GetFix().sHeading, s.heading);
    }
}

TEST(NmeaReader, ZeroPositionStaysZeroWithoutTheShift) {
    CNmeaReader reader;
    FeedText(reader, Nmea("GPRMC,123519,A,0.0,N,0.0,E,0,,230394,,") + "\n");
    EXPECT_EQ(reader.GetFix().lLatitude, 0);
    EXPECT_EQ(reader.GetFix().lLongitude, 0);
    EXPECT_EQ(reader.GetFix().bValid, 1);
}

TEST(NmeaReader, ShortSentencesReadTheirMissingFieldsAsEmpty) {
    struct Case {
        std::string sentence;
        int result;
    } cases[] = {
        {Nmea("GPGSA,A,3"), kNmeaOther},
        {Nmea("GPGSA,A"), kNmeaOther},
        {Nmea("GPGSA,"), kNmeaOther},
        {Nmea("GPRMC,1"), kNmeaRmcVoid},
        {Nmea("GPRMC,"), kNmeaRmcVoid},
        {Nmea("GPGGA,"), kNmeaOther},
        {Nmea("GPGSV,1,1,05"), kNmeaSkyDone},
        {Nmea("GPRMC"), kNmeaOther},
        {"$*00", kNmeaOther},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentence);
        CNmeaReader reader;
        EXPECT_EQ(ParseExact(reader, c.sentence), c.result);
    }
    // What a short GSA leaves: the fix type it gave, and no DOPs read from past its end.
    CNmeaReader reader;
    FeedText(reader, Nmea("GPGSA,A,3") + "\n" + Nmea("GPRMC,1") + "\n");
    EXPECT_EQ(reader.GetFix().bFixType, 2);
    EXPECT_EQ(reader.GetFix().sPdop, 0);
    EXPECT_EQ(reader.GetFix().lTime, 1000);
    EXPECT_EQ(reader.GetFix().lDate, 0);
}

TEST(NmeaReader, EightSkyMessagesFillAllThirtyTwoSlots) {
    CNmeaReader reader;
    std::string text;
    for (int k = 1; k <= 8; ++k) {
        std::string body = "GPGSV,8," + std::to_string(k) + ",32";
        for (int i = 0; i < 4; ++i) {
            int id = 4 * (k - 1) + i + 1;
            body += "," + std::to_string(id) + ",10," + std::to_string(id * 10) + ",";
            if (id != 7) body += std::to_string(20 + id);  // an empty C/N reads 0
        }
        text += Nmea(body) + "\r\n";
        if (k == 7) {
            FeedText(reader, text);
            text.clear();
            EXPECT_EQ(reader.GetFix().bSatsInView, 0);  // the group is not yet whole
        }
    }
    FeedText(reader, text);
    EXPECT_EQ(reader.GetFix().bSatsInView, 32);
    const T_GPS_SAT* sats = reader.GetSatellites();
    for (int slot = 0; slot < kGpsSatSlots; ++slot) {
        EXPECT_EQ(sats[slot].sId, slot + 1);
        EXPECT_EQ(sats[slot].sAzimuth, (slot + 1) * 10);
        EXPECT_EQ(sats[slot].sSnr, slot == 6 ? 0 : 21 + slot);
    }
}

TEST(NmeaReader, ChunksSplitIntoLinesAtAnyLineEnd) {
    CNmeaReader reader;
    std::string rmc = Nmea("GPRMC,000001,A,4807.038,N,01131.000,E,0,,230394,,");
    std::string rmc2 = Nmea("GPRMC,000002,A,4807.038,N,01131.000,E,0,,230394,,");
    // A line split over two chunks is joined; CR, LF and CR LF all end lines.
    BYTE chunk[kNmeaChunk];
    std::memset(chunk, '\r', sizeof chunk);
    std::string first = "\n\r" + rmc + "\r" + rmc2.substr(0, 10);
    std::memcpy(chunk + kNmeaChunk - first.size(), first.data(), first.size());
    reader.Feed(chunk);
    EXPECT_EQ(reader.GetFix().lTime, 1000);
    std::memset(chunk, '\n', sizeof chunk);
    std::memcpy(chunk, rmc2.data() + 10, rmc2.size() - 10);
    reader.Feed(chunk);
    EXPECT_EQ(reader.GetFix().lTime, 2000);
}

TEST(NmeaReader, ALineLongerThanTheLineBufferIsCutAndFailsItsChecksum) {
    CNmeaReader reader;
    std::string body = "GPRMC,000003,A,4807.038,N,01131.000,E,0,,230394," + std::string(300, '0');
    FeedText(reader,
             Nmea("GPRMC,000001,A,4807.038,N,01131.000,E,0,,230394,,") + "\n" + Nmea(body) + "\n");
    EXPECT_EQ(reader.GetFix().lTime, 1000);
    EXPECT_EQ(reader.GetFix().bFixType, 0);  // the cut line was a bad checksum
}

TEST(NmeaReader, TextWithoutLineEndsIsDroppedOnceTheBufferFillsAndReadingGoesOn) {
    CNmeaReader reader;
    FeedText(reader, std::string(kNmeaTextBuffer + 100, 'x'));
    FeedText(reader, "\n" + Nmea("GPRMC,000004,A,4807.038,N,01131.000,E,0,,230394,,") + "\n");
    EXPECT_EQ(reader.GetFix().lTime, 4000);
    // Exactly a full buffer, with the line end in the very next chunk.
    CNmeaReader exact;
    FeedText(exact, std::string(kNmeaTextBuffer, 'y'));
    FeedText(exact, "\n" + Nmea("GPRMC,000005,A,4807.038,N,01131.000,E,0,,230394,,") + "\n");
    EXPECT_EQ(exact.GetFix().lTime, 5000);
}

TEST(NmeaReader, CentiArcSecondsTruncateTowardZero) {
    constexpr double kDeg = 0.01745329251994278;
    EXPECT_EQ(GpsToCentiArcSec(1 * kDeg), 360000);
    EXPECT_NEAR(GpsToCentiArcSec(-37.5 * kDeg), -13500000, 1);
    EXPECT_NEAR(GpsToCentiArcSec((127 + 1 / 3600.0) * kDeg), 45720100, 1);
    EXPECT_NEAR(NmeaAngleToRadians(4807.038), (48 + 7.038 / 60) * kDeg, 1e-12);
}

}  // namespace
