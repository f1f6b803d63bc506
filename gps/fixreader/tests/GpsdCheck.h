#pragma once
// The recorded receiver logs (gpsd's regression logs) and the other decoder's output beside
// them: each ".chk" repeats the log's sentences, each followed by the JSON reports the
// sentence made that decoder write. Only the fields these tests compare are read.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct GpsdSat {
    int prn = 0;
    int gnssid = -1;
    std::optional<double> az, el, ss;
};

struct GpsdLine {
    std::string sentence;  // a "$..." line, without CR LF
    // A JSON report (sentence empty):
    std::string cls;
    std::optional<double> lat, lon;
    std::optional<double> speed, track;  // m/s, degrees
    std::optional<int> used_sats;        // "uSat"
    std::string time;                    // "2009-12-09T15:25:05.000Z"
    bool has_satellites = false;
    std::vector<GpsdSat> satellites;
};

// The recorded logs' folder, or empty when the test data is absent.
std::filesystem::path NmeaDataDir();
std::vector<GpsdLine> ReadGpsdCheck(const std::filesystem::path& chk);
// The sentences of a log, in order ("$" lines only, CR LF stripped).
std::vector<std::string> ReadLogSentences(const std::filesystem::path& log);
