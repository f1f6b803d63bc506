// The measuring core fed sentence by sentence: framing and checksum, the four decoded
// sentences, the time to first fix and the milestones on a manual clock, the top-4 average
// and the end of a test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NmeaDecode.h"
#include "NmeaTestView.h"
#include "ce/clock.h"

namespace {

const std::string kGga7 = "$GPGGA,123519,4807.038,N,01131.000,E,1,07,0.9,545.4,M,46.9,M,,*48";
const std::string kGga5 = "$GPGGA,123519,4807.038,N,01131.000,E,1,05,0.9,545.4,M,46.9,M,,*4A";

class Decoder : public ::testing::Test {
protected:
    void SetUp() override {
        ce::clock::use_manual();
        decoder.SetView(&view);
        decoder.MeasureRestart();
    }
    void TearDown() override { ce::clock::use_real(); }
    void Feed(const std::vector<std::string>& bodies) {
        std::vector<std::string> s;
        for (const auto& b : bodies) s.push_back(WithChecksum(b));
        FeedLines(decoder, s);
    }
    void FeedRaw(const std::string& bytes) {
        for (char c : bytes) decoder.PushByte(static_cast<BYTE>(c));
    }
    CNmeaDecoder decoder;
    RecordingView view;
};

TEST_F(Decoder, OnlyWholeSentencesWithTheirExactChecksumAreDecoded) {
    const std::string overlong = "$GPGGA," + std::string(200, '9') + "\r\n";
    const struct {
        const char* name;
        std::string bytes;
        int used;  // satellites used afterwards (7 when the good sentence was decoded)
        std::vector<std::string> list;
        int beeps;
    } cases[] = {
        {"good", kGga7 + "\r\n", 7, {}, 0},
        {"lower-case checksum",
         kGga5.substr(0, kGga5.size() - 1) + "a\r\n",
         0,
         {kGga5.substr(0, kGga5.size() - 1) + "a"},
         1},
        {"no checksum",
         kGga7.substr(0, kGga7.size() - 3) + "\r\n",
         0,
         {kGga7.substr(0, kGga7.size() - 3)},
         1},
        {"characters after the checksum", kGga7 + "0\r\n", 0, {kGga7 + "0"}, 1},
        {"wrong checksum",
         kGga5.substr(0, kGga5.size() - 2) + "4B\r\n",
         0,
         {kGga5.substr(0, kGga5.size() - 2) + "4B"},
         1},
        {"truncated", kGga7.substr(0, 30) + "\r\n", 0, {kGga7.substr(0, 30)}, 1},
        {"cut by the next sentence", kGga5.substr(0, 30) + kGga7 + "\r\n", 7, {}, 0},
        {"line feed only", kGga7 + "\n", 0, {}, 0},
        {"over-long line, then a good one", overlong + kGga7 + "\r\n", 7, {}, 0},
        {"noise before the dollar", "xx,*00" + kGga7 + "\r\n", 7, {}, 0},
        {"blank second character", WithChecksum("$ GPGGA,1,2,3,4,5,1,07") + "\r\n", 0, {}, 0},
        {"unknown sentence", WithChecksum("$GPVTG,,T,,M,0.253,N,0.469,K,A") + "\r\n", 0, {}, 0},
        {"receiver text",
         WithChecksum("$PSRFTXT,Version 2.3") + "\r\n",
         0,
         {WithChecksum("$PSRFTXT,Version 2.3")},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CNmeaDecoder d;
        RecordingView v;
        d.SetView(&v);
        for (char ch : c.bytes) d.PushByte(static_cast<BYTE>(ch));
        EXPECT_EQ(d.GetSatsUsed(), c.used);
        std::vector<std::u16string> list;
        for (const auto& l : c.list) list.emplace_back(l.begin(), l.end());
        EXPECT_EQ(v.list, list);
        EXPECT_EQ(v.beeps, c.beeps);
    }
}

TEST_F(Decoder, ABadRestartLineClearsTheListAndRestartsTheMeasurement) {
    const struct {
        std::string line;
        bool restarts;
    } cases[] = {
        {"$Version 1.2*00", true},
        {"$GPGSX,1,1*00", true},
        {"$GPGSV,1,1*00", false},
        {"$Ve", true},
        {"$", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Feed({"$GPRMC,152505.00,V,,,,,,,,,,N"});
        ASSERT_EQ(decoder.GetRmcCount(), 1);
        int clears = view.clears;
        FeedRaw(c.line + "\r\n");
        EXPECT_EQ(decoder.GetRmcCount(), c.restarts ? 0 : 1);
        EXPECT_EQ(decoder.GetStats().nAllRmc, c.restarts ? 0 : 1);
        EXPECT_EQ(view.clears, clears + (c.restarts ? 1 : 0));
        ASSERT_FALSE(view.list.empty());
        EXPECT_EQ(view.list.back(), std::u16string(c.line.begin(), c.line.end()));
        decoder.MeasureRestart();
    }
}

TEST_F(Decoder, AGroupOfThreeMessagesWithElevenSatellitesStopsAfterTheEleventh) {
    Feed({"$GPGSV,3,1,11,01,10,100,30,02,20,200,31,03,30,300,32,04,40,045,33",
          "$GPGSV,3,2,11,05,50,050,34,06,60,060,,50,70,070,36,00,80,080,37",
          "$GPGSV,3,3,11,09,15,090,38,10,25,110,39,11,35,111,40,12,45,112,41", "$GPGSV,1,1,03",
          "$GPGSA,A,3,01,03,05,50,,,,,,,,,1.0,1.0,1.0"});
    T_NMEA_SAT s[kNmeaMaxSat + 1];
    decoder.GetSatellites(s);
    const struct {
        int id, cn, az, el;
        bool heard, used;
        int reports;
    } expect[] = {
        {1, 30, 100, 10, true, true, 1},   {4, 33, 45, 40, true, false, 1},
        {5, 34, 50, 50, true, true, 1},    {6, 0, 60, 60, false, false, 0},
        {11, 40, 111, 35, true, false, 1}, {12, 0, 0, 0, false, false, 0},
        {13, 0, 0, 0, false, false, 0},
    };
    for (const auto& e : expect) {
        SCOPED_TRACE(e.id);
        EXPECT_EQ(s[e.id].bCn, e.cn);
        EXPECT_EQ(s[e.id].sAzimuth, e.az);
        EXPECT_EQ(s[e.id].bElevation, e.el);
        EXPECT_EQ(s[e.id].bHeard, e.heard);
        EXPECT_EQ(s[e.id].bUsed, e.used);
        EXPECT_EQ(s[e.id].lReports, e.reports);
        EXPECT_EQ(s[e.id].lCnSum, e.cn * e.reports);
    }
    EXPECT_EQ(decoder.GetSatsInView(), 11);  // the short $GPGSV was not decoded
    // A new group clears what the last one reported; the sums go on.
    Feed({"$GPGSV,1,1,01,04,41,046,35"});
    decoder.GetSatellites(s);
    EXPECT_EQ(s[1].bCn, 0);
    EXPECT_FALSE(s[1].bHeard);
    EXPECT_EQ(s[1].bElevation, 10);
    EXPECT_EQ(s[4].lCnSum, 33 + 35);
    EXPECT_EQ(s[4].lReports, 2);
}

TEST_F(Decoder, TheFirstFixAfterTenSecondsEndsTheTtffMeasurement) {
    const struct {
        int fix_ms;
        bool measuring;
        int ttff;
        const char16_t* line;
    } cases[] = {
        {7000, true, 7, u"2009/12/09 15:25:05 TTFF:0분7초"},
        {11000, false, 0, u"2009/12/09 15:25:05 TTFF:0분0초"},
        {12000, false, 12, u"2009/12/09 15:25:05 TTFF:0분12초"},
        {75500, false, 75, u"2009/12/09 15:25:05 TTFF:1분15초"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fix_ms);
        decoder.MeasureRestart();
        int beeps = view.beeps;
        ce::clock::advance(1000);
        Feed({"$GPRMC,152504.00,V,,,,,,,091209,,N"});
        EXPECT_TRUE(decoder.Measuring());
        ce::clock::advance(c.fix_ms - 1000);
        Feed({"$GPRMC,152505.00,A,5547.82113,N,02334.14130,E,0.253,,091209,,,A"});
        EXPECT_EQ(decoder.Measuring(), c.measuring);
        EXPECT_EQ(decoder.GetTtffSeconds(), c.ttff);
        EXPECT_EQ(view.item(IDC_NMEA_TTFF), c.line);
        EXPECT_EQ(view.beeps, beeps + (c.measuring ? 0 : 1));
        // A later fix changes the TTFF no more once the measurement has ended.
        ce::clock::advance(5000);
        Feed({"$GPRMC,152510.00,A,5547.82113,N,02334.14130,E,0.253,,091209,,,A"});
        EXPECT_EQ(decoder.GetTtffSeconds(), c.measuring ? c.ttff + 5 : c.ttff);
    }
}

TEST_F(Decoder, AFixIsListedWithItsPositionAndSatellites) {
    const struct {
        std::vector<std::string> sentences;
        std::vector<std::u16string> list;
    } cases[] = {
        {{"$GPGGA,152505.00,5547.82113,N,02334.14130,E,1,04,2.72,37.0,M,26.9,M,,",
          "$GPGSV,1,1,02,26,34,052,33,19,,,",
          "$GPRMC,152505.00,A,5547.82113,N,02334.14130,E,0.253,,091209,,,A"},
         {u"위치계산, 55 47 49N, 23 34 08E", u"사용위성수:4개/가시위성수:2",
          u"위성 C/N 방위 고도 평균C/N[횟수]", u" 26   33  052  034  33.0[001]"}},
        {{"$GPGGA,010203,3346.1000,S,15112.5000,W,2,09,1.0,5,M,1,M,,",
          "$GPRMC,010203,A,3346.1000,S,15112.5000,W,0,0,010120,,"},
         {u"위치계산(D), 33 46 06S, 151 12 30W", u"사용위성수:9개/가시위성수:0",
          u"위성 C/N 방위 고도 평균C/N[횟수]"}},
        {{"$GPRMC,,V,,,,,,,,,,N"},
         {u"탐색중, 00 00 00, 00 00 00", u"사용위성수:0개/가시위성수:0",
          u"위성 C/N 방위 고도 평균C/N[횟수]"}},
        // Fields that hold no angle read as empty ones, however large the number.
        {{"$GPRMC,010203,V,1e30,N,nan,E,0,0,010120,,"},
         {u"탐색중, 00 00 00N, 00 00 00E", u"사용위성수:0개/가시위성수:0",
          u"위성 C/N 방위 고도 평균C/N[횟수]"}},
        {{"$GPRMC,010203,V,-inf,S,99999999999,W,0,0,010120,,"},
         {u"탐색중, 00 00 00S, 00 00 00W", u"사용위성수:0개/가시위성수:0",
          u"위성 C/N 방위 고도 평균C/N[횟수]"}},
    };
    for (const auto& c : cases) {
        CNmeaDecoder d;
        RecordingView v;
        d.SetView(&v);
        d.MeasureRestart();
        std::vector<std::string> s;
        for (const auto& b : c.sentences) s.push_back(WithChecksum(b));
        FeedLines(d, s);
        EXPECT_EQ(v.list, c.list);
        EXPECT_EQ(v.redraw, TRUE);
        EXPECT_EQ(v.updates, 1);
        EXPECT_EQ(v.item(IDC_NMEA_RMC_COUNT), u"1");
    }
    // An empty date and time make empty texts, not reads past the fields.
    EXPECT_EQ(view.item(IDC_NMEA_TTFF), u"<unset>");
    Feed({"$GPRMC,12,V,,,,,,,9,,N"});
    EXPECT_EQ(view.item(IDC_NMEA_TTFF), u"20//9 12:: TTFF:0분0초");
}

TEST_F(Decoder, MilestonesCountFromTheFirstSignal) {
    ce::clock::advance(3000);
    Feed({"$GPGSV,1,1,01,26,,,20", "$GPRMC,000001,V,,,,,,,010106,,N"});
    EXPECT_EQ(view.item(IDC_NMEA_FIRST_SIGNAL), u"3");
    EXPECT_EQ(view.item(IDC_NMEA_CONSTELLATION), u"0");
    EXPECT_EQ(view.item(IDC_NMEA_TIME_SYNC), u"<unset>");
    ce::clock::advance(2000);
    Feed({"$GPGGA,000002,,,,,0,00,,,,,,,", "$GPRMC,000002,V,,,,,,,010106,,N"});
    EXPECT_EQ(view.item(IDC_NMEA_SAT_USE), u"2");
    EXPECT_EQ(view.item(IDC_NMEA_TIME_SYNC), u"2");
    EXPECT_EQ(view.item(IDC_NMEA_CONSTELLATION), u"2");
    ce::clock::advance(4000);
    Feed({"$GPGSV,1,1,01,26,10,100,30", "$GPGGA,000006,1,N,1,E,1,01,,,,,,,",
          "$GPRMC,000006,V,,,,,,,010106,,N"});
    EXPECT_EQ(view.item(IDC_NMEA_SAT_USE), u"2");        // satellites are in use
    EXPECT_EQ(view.item(IDC_NMEA_TIME_SYNC), u"2");      // set once
    EXPECT_EQ(view.item(IDC_NMEA_CONSTELLATION), u"2");  // an azimuth is known
    EXPECT_EQ(view.item(IDC_NMEA_FIRST_SIGNAL), u"3");
    // A restart forgets them all.
    decoder.MeasureRestart();
    Feed({"$GPRMC,000007,A,1,N,1,E,0,0,260101,,"});
    EXPECT_EQ(view.item(IDC_NMEA_TIME_SYNC), u"0");
    // A receiver that reports a current date has its time already.
    ce::clock::advance(1000);
    Feed({"$GPGSV,1,1,01,26,,,20", "$GPRMC,000008,V,,,,,,,091209,,N"});
    ce::clock::advance(1000);
    Feed({"$GPRMC,000009,V,,,,,,,091209,,N"});
    // The table kept satellite 26's C/N over the restart: its signal counted at once.
    EXPECT_EQ(view.item(IDC_NMEA_FIRST_SIGNAL), u"0");
    EXPECT_EQ(view.item(IDC_NMEA_TIME_SYNC), u"0");
}

TEST_F(Decoder, TopFourAverage) {
    const struct {
        std::vector<int> cn;
        const char16_t* text;
    } cases[] = {
        {{45, 44, 43, 43, 40}, u"43(4)"},
        {{45, 44, 44, 43, 43}, u"---"},
        {{50, 50, 50, 40, 40}, u"---"},
        {{55, 54, 54, 54, 54}, u"<unset>"},
        {{60, 40, 30, 20}, u"36(4)"},  // 60 counts as 54
        {{}, u"---"},
    };
    for (const auto& c : cases) {
        CNmeaDecoder d;
        RecordingView v;
        d.SetView(&v);
        std::string gsv = "$GPGSV,1,1," + std::to_string(c.cn.size());
        // Up to four per message; a fifth goes into a second message.
        std::vector<std::string> s;
        size_t n = c.cn.size(), msgs = (n + 3) / 4;
        for (size_t m = 0; m < std::max<size_t>(msgs, 1); ++m) {
            std::string b = "$GPGSV," + std::to_string(std::max<size_t>(msgs, 1)) + "," +
                            std::to_string(m + 1) + "," + std::to_string(n);
            for (size_t i = m * 4; i < std::min(n, m * 4 + 4); ++i)
                b += "," + std::to_string(i + 1) + ",10,100," + std::to_string(c.cn[i]);
            if (n == 0) b += ",,,,";
            s.push_back(WithChecksum(b));
        }
        s.push_back(WithChecksum("$GPRMC,000001,V,,,,,,,010106,,N"));
        FeedLines(d, s);
        EXPECT_EQ(v.item(IDC_NMEA_TOP4), c.text) << testing::PrintToString(c.cn);
    }
}

TEST_F(Decoder, ATestEndsAtItsLengthAndALengthOfZeroNeverEnds) {
    for (int length : {0, 3}) {
        SCOPED_TRACE(length);
        CNmeaDecoder d;
        RecordingView v;
        d.SetView(&v);
        d.SetSettings({40, 5, length});
        d.MeasureRestart();
        int ended = 0;
        for (int i = 0; i < 6; ++i) {
            FeedLines(d, {WithChecksum("$GPRMC,000001,V,,,,,,,010106,,N")});
            ended += !v.list.empty() && v.list.back() == u"============ TEST ENDED =============";
        }
        EXPECT_EQ(ended, length ? 1 : 0);
        EXPECT_EQ(v.item(IDC_NMEA_RMC_COUNT), u"6");
    }
}

}  // namespace
