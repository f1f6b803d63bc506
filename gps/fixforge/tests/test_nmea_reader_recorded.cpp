// Recorded receiver logs through the text reader in chunks of at most 256 bytes, each cut
// short at the end of a $GPRMC so that every fix can be looked at: date, time, speed and
// heading against the other decoder's report of the same sentence, the position against
// cs2cs's exact shift of the same coordinates to the Bessel datum, and each sky group
// against the next sky report. HEADUNIT_NMEA_ALL=1 runs every log in the folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "GpsLog.h"
#include "GpsdCheck.h"

namespace {

struct Expected {
    std::string rmc;
    size_t end = 0;  // offset just past the sentence in the log's text
    const GpsdLine* tpv = nullptr;
    const GpsdLine* sky = nullptr;  // the next report with satellites
};

struct Tally {
    int fixes = 0, fix_bad = 0, positions = 0, position_bad = 0, skies = 0, sky_bad = 0;
    std::string first_bad;
    void note(const std::string& what) {
        if (first_bad.empty()) first_bad = what;
    }
};

std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    out.push_back(cur);
    return out;
}

double NmeaDegrees(const std::string& v) {
    double x = std::atof(v.c_str());
    double d = std::floor(x / 100);
    return d + (x - 100 * d) / 60;
}

bool HaveCs2cs() {
    static const bool have = std::system("command -v cs2cs >/dev/null 2>&1") == 0;
    return have;
}

// Exact WGS84 to Bessel shifts of (lat, lon) pairs, in degrees; empty when cs2cs fails.
std::vector<std::pair<double, double>> Cs2cs(const std::vector<std::pair<double, double>>& in) {
    auto dir = std::filesystem::temp_directory_path();
    auto src = dir / ("nmea-cs2cs-" + std::to_string(getpid()) + ".in");
    {
        std::ofstream o(src);
        o.precision(12);
        for (auto [lat, lon] : in) o << lon << ' ' << lat << '\n';
    }
    std::string cmd =
        "cs2cs -f %.9f +proj=longlat +datum=WGS84 +to +proj=longlat +ellps=bessel "
        "+towgs84=-146,507,687 < '" +
        src.string() + "' 2>/dev/null";
    std::vector<std::pair<double, double>> out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        double lon, lat, h;
        while (std::fscanf(p, "%lf %lf %lf", &lon, &lat, &h) == 3) out.push_back({lat, lon});
        pclose(p);
    }
    std::filesystem::remove(src);
    if (out.size() != in.size()) out.clear();
    return out;
}

// The $GPRMC sentences of a log's text with their reports from the .chk.
std::vector<Expected> Expectations(const std::string& text, const std::vector<GpsdLine>& chk) {
    std::vector<Expected> out;
    size_t search = 0;
    for (size_t i = 0; i < chk.size(); ++i) {
        if (chk[i].sentence.rfind("$GPRMC,", 0) != 0) continue;
        size_t at = text.find(chk[i].sentence, search);
        if (at == std::string::npos) continue;
        Expected e;
        e.rmc = chk[i].sentence;
        e.end = at + e.rmc.size();
        search = e.end;
        for (size_t j = i + 1; j < chk.size() && chk[j].sentence.empty(); ++j)
            if (chk[j].cls == "TPV" && !chk[j].time.empty()) e.tpv = &chk[j];
        out.push_back(e);
    }
    return out;
}

void CheckFix(const T_GPS_FIX& f, const Expected& e, Tally& t) {
    auto fields = Split(e.rmc.substr(0, e.rmc.find('*')), ',');
    if (fields.size() < 10 || fields[2] != "A" || !e.tpv) return;
    ++t.fixes;
    const std::string& ts = e.tpv->time;  // 2014-12-31T03:07:19.000Z
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    double s = 0;
    std::sscanf(ts.c_str(), "%d-%d-%dT%d:%d:%lfZ", &y, &mo, &d, &h, &mi, &s);
    long want_date = d * 10000L + mo * 100L + y % 100;
    double want_time = (h * 10000.0 + mi * 100.0 + s) * 1000;
    bool ok = f.lDate == want_date && std::fabs(f.lTime - want_time) <= 1.0;
    if (e.tpv->speed) ok = ok && std::fabs(f.sSpeed - *e.tpv->speed * 36) <= 1.0;
    if (ok && f.sSpeed > 20 && e.tpv->track) {
        double diff = std::fabs(f.sHeading - *e.tpv->track * 10);
        ok = diff <= 1.0 || std::fabs(diff - 3600) <= 1.0;
    }
    if (!ok) {
        ++t.fix_bad;
        t.note(e.rmc + " gave date " + std::to_string(f.lDate) + " time " +
               std::to_string(f.lTime) + " speed " + std::to_string(f.sSpeed) + " heading " +
               std::to_string(f.sHeading) + " against " + ts);
    }
}

Tally RunLog(const std::filesystem::path& log) {
    Tally t;
    std::string text = ReadAll(log);
    std::vector<GpsdLine> chk = ReadGpsdCheck(log.string() + ".chk");
    std::vector<Expected> rmcs = Expectations(text, chk);

    CNmeaReader reader;
    std::vector<std::pair<double, double>> asked;  // |lat|, |lon| of the fixes
    std::vector<std::pair<int32_t, int32_t>> got;
    size_t next = 0, pos = 0;
    BYTE chunk[kNmeaChunk];
    while (pos < text.size()) {
        // A chunk that ends a $GPRMC also takes its line end, so the line is complete.
        bool at_rmc = next < rmcs.size() && rmcs[next].end + 1 <= pos + kNmeaChunk;
        size_t end = std::min(text.size(), at_rmc ? rmcs[next].end + 1 : pos + kNmeaChunk);
        std::memset(chunk, '\n', sizeof chunk);
        std::memcpy(chunk, text.data() + pos, end - pos);
        // The last chunk carries a line end of its own for a log that ends without one.
        reader.Feed(chunk, std::min<int>(kNmeaChunk, static_cast<int>(end - pos) +
                                                         (end == text.size() ? 1 : 0)));
        pos = end;
        if (!at_rmc) continue;
        const Expected& e = rmcs[next++];
        CheckFix(reader.GetFix(), e, t);
        auto fields = Split(e.rmc.substr(0, e.rmc.find('*')), ',');
        if (fields.size() >= 7 && fields[2] == "A" && !fields[3].empty() && !fields[5].empty()) {
            double lat = NmeaDegrees(fields[3]), lon = NmeaDegrees(fields[5]);
            if (lat < 70) {
                asked.push_back({lat, lon});
                got.push_back({reader.GetFix().lLatitude, reader.GetFix().lLongitude});
            }
        }
    }
    if (!asked.empty() && HaveCs2cs()) {
        auto exact = Cs2cs(asked);
        for (size_t i = 0; i < exact.size(); ++i) {
            ++t.positions;
            // The reader truncates; its formula is within 1.6 units of the exact shift here.
            double lat = std::trunc(std::fabs(exact[i].first) * 360000),
                   lon = std::trunc(std::fabs(exact[i].second) * 360000);
            if (std::fabs(got[i].first - lat) > 2 || std::fabs(got[i].second - lon) > 2) {
                ++t.position_bad;
                t.note("position " + std::to_string(got[i].first) + "," +
                       std::to_string(got[i].second) + " against " + std::to_string(lat) + "," +
                       std::to_string(lon));
            }
        }
    }

    // Each sky group, fed line by line, against the next report with satellites.
    CNmeaReader sky;
    for (size_t i = 0; i < chk.size(); ++i) {
        const std::string& s = chk[i].sentence;
        if (s.empty()) continue;
        std::string line = s + "\r\n";
        if (line.size() > kNmeaChunk) continue;
        BYTE buf[kNmeaChunk];
        std::memcpy(buf, line.data(), line.size());
        int before = sky.GetFix().bSatsInView;
        T_GPS_SAT prior[kGpsSatSlots];
        std::memcpy(prior, sky.GetSatellites(), sizeof prior);
        sky.Feed(buf, static_cast<int>(line.size()));
        bool changed = before != sky.GetFix().bSatsInView ||
                       std::memcmp(prior, sky.GetSatellites(), sizeof prior) != 0;
        bool group_end = s.rfind("$GPGSV,", 0) == 0 && changed;
        if (!group_end) continue;
        const GpsdLine* report = nullptr;
        for (size_t j = i + 1; j < chk.size() && !report; ++j)
            if (chk[j].has_satellites) report = &chk[j];
        if (!report) continue;
        ++t.skies;
        int n = std::min<int>(sky.GetFix().bSatsInView, kGpsSatSlots);
        for (int slot = 0; slot < n; ++slot) {
            const T_GPS_SAT& a = sky.GetSatellites()[slot];
            if (a.sId == 0) continue;  // a message of the group was lost
            bool found = false;
            for (const GpsdSat& g : report->satellites)
                found |= g.prn == a.sId && (!g.el || static_cast<int>(*g.el) == a.sElevation) &&
                         (!g.az || static_cast<int>(*g.az) == a.sAzimuth);
            if (!found) {
                ++t.sky_bad;
                t.note(s + ": satellite " + std::to_string(a.sId) + " not in the next sky");
                break;
            }
        }
    }
    return t;
}

class RecordedLog : public testing::TestWithParam<const char*> {};

TEST_P(RecordedLog, FixesPositionsAndSkiesAgreeWithTheReferences) {
    auto dir = NmeaDataDir();
    if (dir.empty()) GTEST_SKIP() << "no recorded NMEA logs (set HEADUNIT_TESTDATA)";
    auto log = dir / GetParam();
    if (!std::filesystem::exists(log)) GTEST_SKIP() << log << " is absent";
    if (!HaveCs2cs()) std::printf("cs2cs not installed (Debian proj-bin): positions unchecked\n");
    Tally t = RunLog(log);
    EXPECT_GT(t.fixes, 0);
    EXPECT_EQ(t.fix_bad, 0) << t.first_bad;
    EXPECT_EQ(t.position_bad, 0) << t.first_bad;
    EXPECT_EQ(t.sky_bad, 0) << t.first_bad;
}

INSTANTIATE_TEST_SUITE_P(Logs, RecordedLog,
                         testing::Values("bu353s4.log", "gpsdf.log", "haicom-305N.log", "iTrek.log",
                                         "ublox-lea-5h.log", "garmin-10x.log"));

// Every log in the folder, one line each, as a survey: the reference reads talkers and
// signal fields this reader does not, so disagreements are listed, not failed. The logs that
// decode nothing for the "GP" talker are named as such. Run by scripts/gps-agreement.sh.
TEST(RecordedLogs, AllAgree) {
    if (!std::getenv("HEADUNIT_NMEA_ALL")) GTEST_SKIP() << "HEADUNIT_NMEA_ALL=1 runs every log";
    auto dir = NmeaDataDir();
    if (dir.empty()) GTEST_SKIP() << "no recorded NMEA logs (set HEADUNIT_TESTDATA)";
    std::vector<std::filesystem::path> logs;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".log") logs.push_back(e.path());
    std::sort(logs.begin(), logs.end());
    for (const auto& log : logs) {
        Tally t = RunLog(log);
        if (t.fixes == 0 && t.skies == 0) {
            std::printf("%-28s decodes nothing for GP\n", log.filename().c_str());
            continue;
        }
        std::printf("%-28s fixes %d/%d positions %d/%d skies %d/%d %s\n", log.filename().c_str(),
                    t.fixes - t.fix_bad, t.fixes, t.positions - t.position_bad, t.positions,
                    t.skies - t.sky_bad, t.skies, t.first_bad.c_str());
    }
}

}  // namespace
