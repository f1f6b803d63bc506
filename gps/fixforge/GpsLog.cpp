// The binary log reader, the NMEA text reader and the WGS84 to Bessel shift.
#include "GpsLog.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "ce/debug.h"
#include "ce/error.h"
#include "ce/storage.h"

// ---------------------------------------------------------------------------------------------
// Binary log

void CGpsLogFile::Close() {
    if (m_hFile) CloseHandle(m_hFile);
    if (m_hSide) CloseHandle(m_hSide);
    m_hFile = nullptr;
    m_hSide = nullptr;
}

bool CGpsLogFile::ReadExact(void* buffer, DWORD size) {
    DWORD got = 0;
    return ReadFile(m_hFile, buffer, size, &got, nullptr) && got == size;
}

bool CGpsLogFile::ReadRecord() {
    DWORD pos = SetFilePointer(m_hFile, 0, nullptr, FILE_CURRENT);
    std::memset(m_abRecord, 0, sizeof m_abRecord);
    DWORD got = 0;
    if (!ReadFile(m_hFile, m_abRecord, static_cast<DWORD>(m_lRecordSize), &got, nullptr)) {
        SetFilePointer(m_hFile, static_cast<LONG>(pos), nullptr, FILE_BEGIN);
        return false;
    }
    auto* rec = reinterpret_cast<T_GPS_LOG_RECORD*>(m_abRecord);
    if (m_sVersion < 3) rec->bFixType = 2;
    if (m_hSide) {
        int64_t want = 4 * static_cast<int64_t>(rec->lSideIndex);
        LONG high = static_cast<LONG>(want >> 32);
        DWORD low =
            SetFilePointer(m_hSide, static_cast<LONG>(want & 0xFFFFFFFF), &high, FILE_BEGIN);
        int64_t reached = (static_cast<int64_t>(high) << 32) | low;
        if (want < 0 || reached != want) {
            CloseHandle(m_hSide);
            m_hSide = nullptr;
        }
    }
    return true;
}

HANDLE GpsOpenLog(LPCWSTR path, int* error) {
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    DWORD code = GetLastError();
    *error = code ? static_cast<int>(code) : ERROR_FILE_NOT_FOUND;
    return nullptr;
}

int CGpsLogFile::Open(LPCWSTR path) {
    Close();
    int error = 0;
    m_hFile = GpsOpenLog(path, &error);
    if (!m_hFile) return error;
    T_GPS_LOG_HEADER header{};
    bool ok = ReadExact(&header.sVersion, 2) && header.sVersion <= kGpsLogMaxVersion &&
              ReadExact(header.abReserved, 2) && ReadExact(header.abReserved + 2, 8) &&
              ReadExact(&header.lRecordSize, 4) && header.lRecordSize >= 1 &&
              header.lRecordSize <= kGpsLogMaxRecord;
    if (!ok) {
        Close();
        return kGpsLogRefused;
    }
    m_sVersion = header.sVersion;
    m_lRecordSize = header.lRecordSize;
    m_nIndex = 0;
    DWORD size = GetFileSize(m_hFile, nullptr);
    SetFilePointer(m_hFile, kGpsLogHeaderSize, nullptr, FILE_BEGIN);
    m_nCount = static_cast<int>((size - kGpsLogHeaderSize) / static_cast<DWORD>(m_lRecordSize));

    std::u16string side(path);
    size_t dot = side.rfind(u'.');
    if (dot != std::u16string::npos) side.resize(dot);
    side += u".dr";
    int ignored = 0;
    m_hSide = GpsOpenLog(side.c_str(), &ignored);

    if (!ReadRecord()) {
        Close();
        return kGpsLogRefused;
    }
    return 0;
}

int CGpsLogFile::ReadAt(int index) {
    int64_t pos = kGpsLogHeaderSize + static_cast<int64_t>(index) * m_lRecordSize;
    SetFilePointer(m_hFile, static_cast<LONG>(pos), nullptr, FILE_BEGIN);
    if (!ReadRecord()) return 0;
    m_nIndex = index;
    return 1;
}

int CGpsLogFile::First() {
    if (!m_hFile) return 0;
    return ReadAt(0);
}

int CGpsLogFile::Next() {
    if (!m_hFile || m_nIndex >= m_nCount - 1) return 0;
    if (!ReadRecord()) return 0;
    ++m_nIndex;
    return 1;
}

int CGpsLogFile::Seek(int index) {
    if (!m_hFile || index < 0 || index >= m_nCount) return 0;
    return ReadAt(index);
}

// ---------------------------------------------------------------------------------------------
// Datum shift

namespace {

constexpr double kDegToRad = 0.01745329251994278;
constexpr double kRadToDeg = 57.29577951308402;
constexpr double kA = 6378137.0;
constexpr double kE2 = 0.0066943799901414;
constexpr double kA1E2 = 6335439.3272928;
constexpr double kAOverB = 1.003364089821;
constexpr double kBOverA = 0.9966471893352292;
constexpr double kKa = 0.00011599703800651193;
constexpr double kKf = 1.0037482572675e-05;

// The limits a field must keep to fit its place in T_GPS_FIX.
constexpr double kMaxTime = 240000;      // hhmmss.sss
constexpr long kMaxDate = 311299;        // ddmmyy
constexpr double kMaxLatitude = 90.0;    // degrees, exclusive: the shift divides by cos
constexpr double kMaxLongitude = 180.0;  // degrees

bool FitsTenths(double v) {
    return v * 10 <= INT16_MAX;  // false for NaN too
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

double NmeaAngleToRadians(double v) {
    double d = std::floor(v * 0.01);
    double minutes = v - d * 100;
    return (d + minutes * 0.016666666666666666) * kDegToRad;
}

void GpsDatumShift(double* lat, double* lon) {
    double phi = *lat, lambda = *lon;
    double sp = std::sin(phi), cp = std::cos(phi), sl = std::sin(lambda), cl = std::cos(lambda);
    double w2 = 1 - kE2 * sp * sp;
    double n = kA / std::sqrt(w2);
    double m = kA1E2 / std::pow(w2, 1.5);
    double dphi = ((507 * sl - 146 * cl) * sp - 687 * cp - kKa * n * kE2 * sp * cp -
                   kKf * (m * kAOverB + n * kBOverA) * sp * cp) /
                  m;
    double dlambda = (-146 * sl - 507 * cl) / (n * cp);
    *lat = phi + dphi;
    *lon = lambda + dlambda;
}

int32_t GpsToCentiArcSec(double radians) {
    double degrees = radians * kRadToDeg;
    double d = std::trunc(degrees);
    double m = std::trunc((degrees - d) * 60);
    double s = ((degrees - d) * 60 - m) * 60;
    return static_cast<int32_t>(std::trunc((d * 60 + m) * 6000 + s * 100));
}

// ---------------------------------------------------------------------------------------------
// NMEA text

void CNmeaReader::Feed(const BYTE* chunk, int size) {
    size = std::max(0, std::min(size, kNmeaChunk));
    while (size > 0) {
        int n = std::min(size, kNmeaTextBuffer - m_nFill);
        std::memcpy(m_abText + m_nFill, chunk, static_cast<size_t>(n));
        m_nFill += n;
        chunk += n;
        size -= n;
        while (NextLine()) {
        }
        if (m_nFill == kNmeaTextBuffer) {
            // A full buffer without a line end would hold the reader for good.
            ce::log_line("NMEA", "Warning: %d bytes without a line end dropped", m_nFill);
            m_nFill = 0;
        }
    }
}

bool CNmeaReader::NextLine() {
    int start = 0;
    while (start < m_nFill && (m_abText[start] == '\r' || m_abText[start] == '\n')) ++start;
    if (start == m_nFill) {
        m_nFill = 0;
        return false;
    }
    int end = start;
    while (end < m_nFill && m_abText[end] != '\r' && m_abText[end] != '\n') ++end;
    if (end == m_nFill) {
        std::memmove(m_abText, m_abText + start, static_cast<size_t>(m_nFill - start));
        m_nFill -= start;
        return false;
    }
    int len = std::min(end - start, kNmeaLineMax);
    std::memcpy(m_szLine, m_abText + start, static_cast<size_t>(len));
    m_szLine[len] = '\0';
    while (end < m_nFill && (m_abText[end] == '\r' || m_abText[end] == '\n')) ++end;
    std::memmove(m_abText, m_abText + end, static_cast<size_t>(m_nFill - end));
    m_nFill -= end;
    Publish(Parse(m_szLine));
    return true;
}

void CNmeaReader::Publish(int result) {
    switch (result) {
        case kNmeaRmcFix:
        case kNmeaRmcVoid:
            m_fix = m_work;
            m_fix.bValid = m_bValid ? 1 : 0;
            m_nAltitude = m_nLastAltitude;
            break;
        case kNmeaSkyDone:
            m_fix.bSatsInView = m_work.bSatsInView;
            std::memcpy(m_aSat, m_aWorkSat, sizeof m_aSat);
            break;
        case kNmeaBadChecksum:
        case kNmeaRefused:
            m_fix.bFixType = 0;
            break;
        default:
            break;
    }
}

double CNmeaReader::ReadNumber() {
    double v = 0, scale = 0;
    while (*m_pCursor) {
        char c = *m_pCursor++;
        if (c == ',' || c == '*') return v;
        if (IsDigit(c)) {
            if (scale == 0) {
                v = v * 10 + (c - '0');
            } else {
                v += (c - '0') * scale;
                scale *= 0.1;
            }
        } else if (c == '.' && scale == 0) {
            scale = 0.1;
        } else {
            return 0;
        }
    }
    return 0;
}

long CNmeaReader::ReadInt() {
    long v = 0;
    while (*m_pCursor) {
        char c = *m_pCursor++;
        if (!IsDigit(c)) return c == ',' || c == '*' ? v : 0;
        v = v < LONG_MAX / 10 ? v * 10 + (c - '0') : LONG_MAX;
    }
    return v;
}

char CNmeaReader::ReadChar() {
    if (!*m_pCursor) return 0;
    char c = *m_pCursor++;
    if (c == ',' || c == '*') return 0;
    if (!*m_pCursor) return 0;
    char after = *m_pCursor++;
    return after == ',' || after == '*' ? c : 0;
}

void CNmeaReader::SkipField() {
    if (!*m_pCursor) return;
    if (*m_pCursor++ != ',' && *m_pCursor) ++m_pCursor;
}

int CNmeaReader::Parse(const char* sentence) {
    BYTE sum = 0;
    const char* p = sentence + (*sentence ? 1 : 0);
    for (; *p && *p != '*'; ++p) sum ^= static_cast<BYTE>(*p);
    if (*p != '*') return kNmeaBadChecksum;
    unsigned received = 0;
    const char* q = p + 1;
    for (int d; (d = HexValue(*q)) >= 0; ++q) received = ((received << 4) | d) & 0xFF;
    if (*q && *q != '\r' && *q != '\n') received = 0;
    if (received != sum) return kNmeaBadChecksum;

    size_t len = std::strlen(sentence);
    m_pCursor = sentence + std::min<size_t>(len, 7);
    if (len < 7) return kNmeaOther;
    if (std::memcmp(sentence, "$GPRMC,", 7) == 0) return ParseRmc();
    if (std::memcmp(sentence, "$GPGSA,", 7) == 0) return ParseGsa();
    if (std::memcmp(sentence, "$GPGSV,", 7) == 0) return ParseGsv();
    if (std::memcmp(sentence, "$GPGGA,", 7) == 0) return ParseGga();
    return kNmeaOther;
}

int CNmeaReader::ParseRmc() {
    double time = ReadNumber();
    char status = ReadChar();
    double lat = ReadNumber();
    SkipField();
    double lon = ReadNumber();
    SkipField();
    double knots = ReadNumber();
    double course = m_dLastCourse;
    bool has_course = *m_pCursor && *m_pCursor != ',' && *m_pCursor != '*';
    if (has_course)
        course = ReadNumber();
    else
        SkipField();
    long date = ReadInt();

    double speed = std::trunc(knots * 18.52);
    double latRad = NmeaAngleToRadians(lat), lonRad = NmeaAngleToRadians(lon);
    // Written as "not within" so that an overflowed (infinite) field is refused too.
    if (!(time < kMaxTime) || date > kMaxDate || !(speed <= INT16_MAX) ||
        !(latRad * kRadToDeg < kMaxLatitude) || !(lonRad * kRadToDeg <= kMaxLongitude))
        return kNmeaRefused;
    m_dLastCourse = course;

    if (lat == 0.0 && lon == 0.0) {
        m_work.lLongitude = 0;
        m_work.lLatitude = 0;
    } else {
        GpsDatumShift(&latRad, &lonRad);
        m_work.lLongitude = GpsToCentiArcSec(lonRad);
        m_work.lLatitude = GpsToCentiArcSec(latRad);
    }
    m_work.lDate = static_cast<int32_t>(date);
    m_work.lTime = static_cast<int32_t>(time * 1000);
    m_work.sSpeed = static_cast<int16_t>(speed);
    if (m_work.sSpeed > 20) {
        if (m_dLastCourse < 0 || m_dLastCourse > 360) return kNmeaRefused;
        m_work.sHeading = static_cast<int16_t>(m_dLastCourse * 10);
    }
    m_bValid = status == 'A';
    return m_bValid ? kNmeaRmcFix : kNmeaRmcVoid;
}

int CNmeaReader::ParseGsa() {
    SkipField();
    char fix = ReadChar();
    for (int i = 0; i < 12; ++i) ReadInt();
    double pdop = ReadNumber(), hdop = ReadNumber(), vdop = ReadNumber();
    if (!FitsTenths(pdop) || !FitsTenths(hdop) || !FitsTenths(vdop)) return kNmeaRefused;
    // A missing or unknown fix field reads as no fix.
    m_work.bFixType = fix >= '1' && fix <= '3' ? static_cast<uint8_t>(fix - '1') : 0;
    m_work.sPdop = static_cast<int16_t>(pdop * 10);
    m_work.sHdop = static_cast<int16_t>(hdop * 10);
    m_work.sVdop = static_cast<int16_t>(vdop * 10);
    return kNmeaOther;
}

int CNmeaReader::ParseGsv() {
    long n = ReadInt(), k = ReadInt(), s = ReadInt();
    if (n < 1 || n > 8 || k < 1 || k > n || s > UINT8_MAX) return kNmeaRefused;
    m_work.bSatsInView = static_cast<uint8_t>(s);
    long last = std::min(4 * k, s);
    for (long slot = 4 * (k - 1); slot < last; ++slot) {
        long v[4];
        for (long& x : v) x = ReadInt();
        T_GPS_SAT& sat = m_aWorkSat[slot];
        sat.sId = static_cast<int16_t>(std::min<long>(v[0], INT16_MAX));
        sat.sElevation = static_cast<int16_t>(std::min<long>(v[1], INT16_MAX));
        sat.sAzimuth = static_cast<int16_t>(std::min<long>(v[2], INT16_MAX));
        sat.sSnr = static_cast<int16_t>(std::min<long>(v[3], INT16_MAX));
    }
    return k == n ? kNmeaSkyDone : kNmeaOther;
}

int CNmeaReader::ParseGga() {
    ReadNumber();
    ReadNumber();
    SkipField();
    ReadNumber();
    SkipField();
    SkipField();
    long used = ReadInt();
    ReadNumber();
    double altitude = ReadNumber();
    if (used > UINT8_MAX || !(altitude <= INT_MAX)) return kNmeaRefused;
    m_work.bSatsUsed = static_cast<uint8_t>(used);
    m_nLastAltitude = static_cast<int>(altitude);
    return kNmeaOther;
}
