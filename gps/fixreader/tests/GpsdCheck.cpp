// The recorded receiver logs and the other decoder's reports beside them.
#include <fstream>
#include <regex>

#include "GpsdCheck.h"

#include "GpsReceiverSim.h"
#include "ce/testing.h"

std::filesystem::path NmeaDataDir() {
    auto root = ce::testing::testdata_dir();
    if (root.empty() || !std::filesystem::is_directory(root / "nmea")) return {};
    return root / "nmea";
}

namespace {

std::optional<double> Number(const std::string& json, const char* key) {
    std::regex re(std::string("\"") + key + "\":(-?[0-9.]+)");
    std::smatch m;
    if (!std::regex_search(json, m, re)) return std::nullopt;
    return std::stod(m[1]);
}

std::string Text(const std::string& json, const char* key) {
    std::regex re(std::string("\"") + key + "\":\"([^\"]*)\"");
    std::smatch m;
    return std::regex_search(json, m, re) ? m[1].str() : std::string();
}

std::string StripEol(std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return line;
}

}  // namespace

std::vector<GpsdLine> ReadGpsdCheck(const std::filesystem::path& chk) {
    std::vector<GpsdLine> out;
    std::ifstream in(chk, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        line = StripEol(line);
        GpsdLine g;
        if (line.rfind("$", 0) == 0) {
            g.sentence = line;
        } else if (line.rfind("{", 0) == 0) {
            g.cls = Text(line, "class");
            size_t sats = line.find("\"satellites\":[");
            std::string head = line.substr(0, sats);
            g.lat = Number(head, "lat");
            g.lon = Number(head, "lon");
            g.speed = Number(head, "speed");
            g.track = Number(head, "track");
            if (auto u = Number(head, "uSat")) g.used_sats = static_cast<int>(*u);
            g.time = Text(head, "time");
            if (sats != std::string::npos) {
                g.has_satellites = true;
                std::string list = line.substr(sats);
                std::regex obj("\\{[^{}]*\\}");
                for (auto it = std::sregex_iterator(list.begin(), list.end(), obj);
                     it != std::sregex_iterator(); ++it) {
                    std::string o = it->str();
                    GpsdSat s;
                    s.prn = static_cast<int>(Number(o, "PRN").value_or(0));
                    s.gnssid = static_cast<int>(Number(o, "gnssid").value_or(-1));
                    s.az = Number(o, "az");
                    s.el = Number(o, "el");
                    s.ss = Number(o, "ss");
                    g.satellites.push_back(s);
                }
            }
        } else {
            continue;
        }
        out.push_back(std::move(g));
    }
    return out;
}

std::vector<std::string> ReadLogSentences(const std::filesystem::path& log) {
    return unit::sim::load_nmea_log(log).value_or(std::vector<std::string>{});
}
