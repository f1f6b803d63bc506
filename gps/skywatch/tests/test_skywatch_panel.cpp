// The monitor's panel texts from the shell's record, and which ticks change them.
#include <gtest/gtest.h>

#include "SkywatchPanel.h"
#include "ce/text.h"

namespace {

std::string Row(const CSkywatchPanelState& p, int row) {
    return ce::to_utf8(p.Text(row));
}

TEST(SkywatchPanel, RowsReadAsThePanelShowsThem) {
    T_GPS_BASIC_INFO r{};
    r.cStatus = 'V';
    r.lYear = 2024;
    r.bMonth = 3;
    r.bDay = 17;
    r.bHour = 9;
    r.bMinute = 5;
    r.dSecond = 7.25;
    r.dLatitude = 37.5;
    r.dLongitude = 127.0;
    r.dAltitude = 38.25;
    r.cQuality = 0;
    r.bSatsUsed = 4;
    r.dHdop = 1.25;
    r.dHeading = 90;
    r.dSpeedKmh = 12.3456;
    r.dSpeedKnots = 6.666;
    CSkywatchPanelState panel;
    EXPECT_TRUE(panel.Update(r));
    EXPECT_EQ(Row(panel, kRowStatus), "V");
    EXPECT_EQ(Row(panel, kRowDate), "2024-03-17");
    EXPECT_EQ(Row(panel, kRowTime), "9:5:7.250000");
    EXPECT_EQ(Row(panel, kRowPosition), "37.500000 deg, 127.000000 deg, 38.250 m");
    EXPECT_EQ(Row(panel, kRowQuality), "0 - Invalid, 4, 1.2");  // printf rounds 1.25 to even
    EXPECT_EQ(Row(panel, kRowSpeeds), "    90 deg, 12.346 Km/h,  6.666 Knots");
    EXPECT_EQ(ce::to_utf8(panel.BigSpeed()), "12.346 Km/h");
}

TEST(SkywatchPanel, AnUnchangedRecordChangesNothingAndABadQualityEmptiesItsRow) {
    T_GPS_BASIC_INFO r{};
    r.cStatus = 'A';
    r.cQuality = 2;
    r.bSatsUsed = 9;
    CSkywatchPanelState panel;
    EXPECT_TRUE(panel.Update(r));
    EXPECT_EQ(Row(panel, kRowQuality), "2 - Valid DGPS, 9, 0.0");
    EXPECT_FALSE(panel.Update(r));
    for (int q : {4, -1, 127}) {
        r.cQuality = static_cast<int8_t>(q);
        EXPECT_TRUE(panel.Update(r)) << q;
        EXPECT_EQ(Row(panel, kRowQuality), "") << q;
    }
    r.dSecond = 1.5;
    EXPECT_TRUE(panel.Update(r));
    EXPECT_EQ(Row(panel, kRowTime), "0:0:1.500000");
}

}  // namespace
