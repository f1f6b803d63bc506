// The receiver test's text files: the sentence log, the C/N table after the first fix and
// the result file with its clock lines and satellite report.
#include <cstring>

#include "CsLock.h"
#include "NmeaDecode.h"
#include "ce/storage.h"
#include "ce/systime.h"
#include "ce/text.h"

namespace {

constexpr size_t kProgramPathMax = 63;  // the program's path as 8-bit text

float Ratio(int num, int den) {
    // No $GPRMC (or no fix) yet: nothing to divide, the ratio reads 0.
    return den > 0 ? static_cast<float>(num) / static_cast<float>(den) : 0.0f;
}

}  // namespace

std::string CNmeaDecoder::FileBaseName(LPCWSTR program_path, int log_number,
                                       const SYSTEMTIME& start) {
    WCHAR own[MAX_PATH] = {};
    if (!program_path) {
        GetModuleFileNameW(nullptr, own, MAX_PATH);
        program_path = own;
    }
    std::string path = ce::to_utf8(program_path);
    if (path.size() > kProgramPathMax) {
        size_t cut = kProgramPathMax;
        while (cut > 0 && (static_cast<unsigned char>(path[cut]) & 0xC0) == 0x80) --cut;
        path.resize(cut);
    }
    path = path.substr(0, path.find('.'));
    char tail[64];
    std::snprintf(tail, sizeof tail, "_%d_%02d%02d%02d%02d", log_number, start.wMonth, start.wDay,
                  start.wHour, start.wMinute);
    return path + tail;
}

void CNmeaDecoder::OpenFiles(int log_number, const SYSTEMTIME& start, LPCWSTR program_path) {
    CloseFiles();
    if (log_number < 1) return;
    std::string base = FileBaseName(program_path, log_number, start);
    CsLock lock(m_cs);
    m_fpLog = ce_fopen((base + ".log").c_str(), "w+t");
    m_fpTxt = ce_fopen((base + ".txt").c_str(), "w+t");
    m_fpResult = ce_fopen((base + "_Result.txt").c_str(), "w+t");
}

void CNmeaDecoder::CloseFiles() {
    CsLock lock(m_cs);
    for (FILE** fp : {&m_fpTxt, &m_fpResult, &m_fpLog}) {
        if (*fp) std::fclose(*fp);
        *fp = nullptr;
    }
}

void CNmeaDecoder::WriteClockLines(const std::string& date, const std::string& time) {
    SYSTEMTIME utc{};
    GetSystemTime(&utc);
    std::fprintf(m_fpResult, "GPS UTC:%s %s\n", date.c_str(), time.c_str());
    std::fprintf(m_fpResult, "PDA UTC:%02d/%02d/%02d %02d:%02d:%02d\n\n", utc.wYear - 2000,
                 utc.wMonth, utc.wDay, utc.wHour, utc.wMinute, utc.wSecond);
}

void CNmeaDecoder::WriteReportLocked() {
    std::fprintf(m_fpResult, "PRN C/N AZI ELE AVRSN[COUNT]\n");
    for (int id = 1; id <= kNmeaMaxSat; ++id) {
        const T_NMEA_SAT& sat = m_aSat[id];
        if (sat.lReports <= 0) continue;
        float avg = static_cast<float>(sat.lCnSum) / static_cast<float>(sat.lReports);
        std::fprintf(m_fpResult, "%02d %02d %03d %02d %3.1f[%d]", id, sat.bCn, sat.sAzimuth,
                     sat.bElevation, static_cast<double>(avg), static_cast<int>(sat.lReports));
        if (sat.bElevation > m_settings.nElevMask)
            std::fprintf(m_fpResult, " %s",
                         avg > static_cast<float>(m_settings.nCnThreshold) ? "PASS" : "FAIL");
        std::fputc('\n', m_fpResult);
    }
    std::fprintf(m_fpResult, "Average Number of Satellites = %2.1f\n",
                 static_cast<double>(Ratio(m_stats.nUsedSum, m_stats.nAllRmc)));
    std::fprintf(m_fpResult, "Percentage of 2D NAV = %3.1f%%\n",
                 static_cast<double>(Ratio(m_stats.nFixes2D, m_stats.nFixes) * 100.0f));
    std::fprintf(m_fpResult, "Percentage of ACQ = %3.1f%%\n",
                 static_cast<double>(Ratio(m_stats.nAcquisition, m_stats.nAllRmc) * 100.0f));
    std::fflush(m_fpResult);
}

void CNmeaDecoder::WriteSatelliteReport() {
    CsLock lock(m_cs);
    if (m_fpResult) WriteReportLocked();
}
