// Recorded receiver logs through the decoder, straight and over a pseudo-terminal, checked
// against another decoder's output of the same logs where the two decode the same things:
// the satellites in view with their C/N, azimuth and elevation, the satellites used, and the
// time and position of every fix.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "GpsdCheck.h"
#include "NmeaDecode.h"
#include "NmeaPort.h"
#include "NmeaTestView.h"
#include "ce/pty.h"
#include "ce/serial.h"
#include "ce/text.h"

namespace {

struct Agreement {
    int skies = 0, sats = 0, sat_mismatches = 0;
    int used = 0, used_mismatches = 0;
    int fixes = 0, fix_mismatches = 0;
    std::string first_mismatch;
    void note(const std::string& what) {
        if (first_mismatch.empty()) first_mismatch = what;
    }
};

struct Fix {
    std::string date, time;  // "09/12/09", "15:25:05"
    double lat = 0, lon = 0;
};

// The fix the decoder shows after a $GPRMC with status "A": the 1036 line and the list's
// position line ("위치계산, 55 47 49N, 23 34 08E").
std::optional<Fix> ShownFix(RecordingView& view) {
    std::string ttff = ce::to_utf8(view.item(IDC_NMEA_TTFF));
    std::string pos;
    {
        std::lock_guard lock(view.mutex);
        if (view.list.empty()) return std::nullopt;
        pos = ce::to_utf8(view.list[0]);
    }
    if (pos.rfind("위치계산", 0) != 0 || ttff.size() < 19) return std::nullopt;
    Fix f;
    f.date = ttff.substr(2, 8);
    f.time = ttff.substr(11, 8);
    int ad, am, as, od, om, os;
    char ah = 0, oh = 0;
    size_t comma = pos.find(", ");
    if (std::sscanf(pos.c_str() + comma + 2, "%d %d %d%c, %d %d %d%c", &ad, &am, &as, &ah, &od, &om,
                    &os, &oh) != 8)
        return std::nullopt;
    f.lat = (ad + am / 60.0 + as / 3600.0) * (ah == 'S' ? -1 : 1);
    f.lon = (od + om / 60.0 + os / 3600.0) * (oh == 'W' ? -1 : 1);
    return f;
}

// Truncated seconds: the shown angle lies at most one second short of the true one.
bool SameAngle(double shown, double exact) {
    double d = std::fabs(exact) - std::fabs(shown);
    return std::signbit(shown) == std::signbit(exact) && d > -1e-4 && d < 1 / 3600.0 + 1e-4;
}

void CompareSky(const CNmeaDecoder& decoder, const GpsdLine& sky, Agreement& a) {
    T_NMEA_SAT sats[kNmeaMaxSat + 1];
    decoder.GetSatellites(sats);
    ++a.skies;
    bool listed[kNmeaMaxSat + 1] = {};
    for (const GpsdSat& s : sky.satellites) {
        if (s.gnssid != 0 || s.prn < 1 || s.prn > kNmeaMaxSat) continue;
        listed[s.prn] = true;
        ++a.sats;
        const T_NMEA_SAT& t = sats[s.prn];
        bool ok = t.bCn == static_cast<int>(s.ss.value_or(0)) &&
                  (!s.az || t.sAzimuth == static_cast<int>(*s.az)) &&
                  (!s.el || t.bElevation == static_cast<int>(*s.el));
        if (!ok) {
            ++a.sat_mismatches;
            a.note("PRN " + std::to_string(s.prn) + " C/N " + std::to_string(t.bCn) + " az " +
                   std::to_string(t.sAzimuth) + " el " + std::to_string(t.bElevation));
        }
    }
    // GPS satellites the other decoder does not list have no C/N here either.
    for (int id = 1; id <= 32; ++id) {
        if (!listed[id] && sats[id].bCn != 0) {
            ++a.sat_mismatches;
            a.note("PRN " + std::to_string(id) + " not listed but has C/N");
        }
    }
}

Agreement CompareWithGpsd(const std::vector<GpsdLine>& lines) {
    Agreement a;
    CNmeaDecoder decoder;
    RecordingView view;
    decoder.SetView(&view);
    decoder.MeasureRestart();
    std::string last_id;
    bool last_gga_timed = false;
    std::optional<Fix> pending;
    for (const GpsdLine& line : lines) {
        if (!line.sentence.empty()) {
            FeedLines(decoder, {line.sentence});
            last_id = line.sentence.substr(1, 5);
            if (last_id == "GPRMC") {
                if (auto f = ShownFix(view)) pending = f;
            }
            if (last_id == "GPGGA") last_gga_timed = line.sentence.rfind("$GPGGA,,", 0) != 0;
            continue;
        }
        if (line.cls == "SKY" && line.has_satellites && last_id == "GPGSV") {
            CompareSky(decoder, line, a);
        } else if (line.cls == "SKY" && !line.has_satellites && line.used_sats &&
                   last_id == "GPGGA" && last_gga_timed) {
            ++a.used;
            if (decoder.GetSatsUsed() != *line.used_sats) {
                ++a.used_mismatches;
                a.note("uSat " + std::to_string(*line.used_sats) + " shown " +
                       std::to_string(decoder.GetSatsUsed()));
            }
        } else if (line.cls == "TPV" && line.lat && line.lon && pending && line.time.size() >= 19) {
            const std::string& t = line.time;  // 2009-12-09T15:25:05.000Z
            std::string date = t.substr(2, 2) + "/" + t.substr(5, 2) + "/" + t.substr(8, 2);
            if (date == pending->date && t.substr(11, 8) == pending->time) {
                ++a.fixes;
                if (!SameAngle(pending->lat, *line.lat) || !SameAngle(pending->lon, *line.lon)) {
                    ++a.fix_mismatches;
                    a.note("fix at " + t);
                }
                pending.reset();
            }
        }
    }
    return a;
}

// Logs from receivers of several makers that report GPS alone on $GP sentences (a log of
// signals per band, NMEA 4.11, is reported per satellite by the other decoder and is left out).
const struct {
    const char* log;
    int min_sats, min_used, min_fixes;
} kLogs[] = {
    {"bt451.log", 100, 10, 10},          {"haicom-305N.log", 300, 60, 60},
    {"navika-100-fix.log", 200, 20, 20}, {"quectel.log", 400, 30, 30},
    {"garmin25lp.log", 150, 9, 10},      {"ublox-lea-5h.log", 200, 18, 18},
    {"telit-he910.log", 1000, 180, 180}, {"skytraq-dgps.log", 10, 90, 90},
    {"nmea-rtk.log", 0, 70, 70},         {"ais-nmea.log", 1600, 160, 160},
};

TEST(NmeaRecorded, DecodedSatellitesAndFixesAgreeWithAnotherDecoder) {
    auto dir = NmeaDataDir();
    if (dir.empty()) GTEST_SKIP() << "recorded NMEA logs not found (testdata/nmea): skipped";
    for (const auto& c : kLogs) {
        SCOPED_TRACE(c.log);
        auto chk = dir / (std::string(c.log) + ".chk");
        ASSERT_TRUE(std::filesystem::exists(chk));
        Agreement a = CompareWithGpsd(ReadGpsdCheck(chk));
        EXPECT_GE(a.sats, c.min_sats);
        EXPECT_GE(a.used, c.min_used);
        EXPECT_GE(a.fixes, c.min_fixes);
        EXPECT_EQ(a.sat_mismatches + a.used_mismatches + a.fix_mismatches, 0) << a.first_mismatch;
    }
}

// The receiver's side of a pseudo-terminal sends a log as it would: the decoder on the far
// side, fed by the real serial code and the reader thread, ends up where the same sentences
// fed straight into a decoder leave it.
TEST(NmeaRecorded, ALogSentOverTheSerialPortDecodesAsFedStraight) {
    auto dir = NmeaDataDir();
    if (dir.empty()) GTEST_SKIP() << "recorded NMEA logs not found (testdata/nmea): skipped";
    for (const char* log : {"bt451.log", "haicom-305N.log", "quectel-eg25-g.log"}) {
        SCOPED_TRACE(log);
        auto sentences = ReadLogSentences(dir / log);
        ASSERT_FALSE(sentences.empty());

        CNmeaDecoder straight;
        RecordingView straight_view;
        straight.SetView(&straight_view);
        straight.MeasureRestart();
        FeedLines(straight, sentences);

        auto pty = ce::devices::PtyPair::open();
        ASSERT_TRUE(pty);
        ASSERT_TRUE(pty->bind(u"COM4:"));
        NmeaReaderSetStop(false);
        ASSERT_EQ(NmeaPortOpen(u"COM4:", CBR_9600), 1);
        CNmeaDecoder decoder;
        RecordingView view;
        decoder.SetView(&view);
        decoder.MeasureRestart();
        ASSERT_TRUE(decoder.StartThread());

        // Bursts well under the ring's size, each sent once the decoder has framed the last,
        // as a receiver at 9600 baud never outruns it.
        std::string burst;
        unsigned sent = 0;
        auto flush = [&] {
            if (burst.empty()) return true;
            if (!pty->write_all({reinterpret_cast<const uint8_t*>(burst.data()), burst.size()}))
                return false;
            burst.clear();
            for (int i = 0; i < 20000 && decoder.GetSentenceCount() < sent; ++i) usleep(500);
            return decoder.GetSentenceCount() == sent;
        };
        for (const std::string& s : sentences) {
            if (burst.size() + s.size() + 2 > 1000) {
                ASSERT_TRUE(flush());
            }
            burst += s + "\r\n";
            ++sent;
        }
        ASSERT_TRUE(flush());

        EXPECT_TRUE(decoder.StopThread(10000));
        EXPECT_EQ(NmeaPortClose(NmeaPortHandle()), 1);
        EXPECT_TRUE(NmeaReaderWaitEnd(10000));

        T_NMEA_SAT a[kNmeaMaxSat + 1], b[kNmeaMaxSat + 1];
        decoder.GetSatellites(a);
        straight.GetSatellites(b);
        for (int id = 1; id <= kNmeaMaxSat; ++id) {
            EXPECT_EQ(a[id].bCn, b[id].bCn) << id;
            EXPECT_EQ(a[id].sAzimuth, b[id].sAzimuth) << id;
            EXPECT_EQ(a[id].bElevation, b[id].bElevation) << id;
            EXPECT_EQ(a[id].bUsed, b[id].bUsed) << id;
            EXPECT_EQ(a[id].lCnSum, b[id].lCnSum) << id;
            EXPECT_EQ(a[id].lReports, b[id].lReports) << id;
        }
        T_NMEA_STATS sa = decoder.GetStats(), sb = straight.GetStats();
        EXPECT_EQ(sa.nAllRmc, sb.nAllRmc);
        EXPECT_GT(sa.nAllRmc, 0);
        EXPECT_EQ(sa.nFixes, sb.nFixes);
        EXPECT_EQ(sa.nUsedSum, sb.nUsedSum);
        EXPECT_EQ(decoder.GetRmcCount(), straight.GetRmcCount());
        EXPECT_EQ(view.list, straight_view.list);
        EXPECT_EQ(view.beeps, straight_view.beeps);
    }
}

}  // namespace
