#pragma once
// The player's two kinds of log: the binary ".gps" log of fixed-size fix records (with its
// optional ".dr" side file), and NMEA text, decoded into the same fix record the player sends.
#include <cstdint>

#include "ce/types.h"
#include "system/GpsRecords.h"

#pragma pack(push, 1)
struct T_GPS_LOG_HEADER {
    int16_t sVersion;
    uint8_t abReserved[10];
    int32_t lRecordSize;
};

struct T_GPS_LOG_RECORD {
    int32_t lLongitude;
    int32_t lLatitude;
    int16_t sHeading;
    int16_t sSpeed;
    uint8_t bSatsUsed;
    uint8_t bFixType;
    int16_t sPdop;
    int16_t sHdop;
    int16_t sVdop;
    int32_t lTime;
    uint8_t abReserved[4];
    int32_t lSideIndex;  // entry number in the side file
};
#pragma pack(pop)

static_assert(sizeof(T_GPS_LOG_HEADER) == 16);
static_assert(sizeof(T_GPS_LOG_RECORD) == 32);

constexpr int kGpsLogHeaderSize = 16;
constexpr int kGpsLogMaxVersion = 5;
constexpr int kGpsLogMaxRecord = 64;
constexpr int kGpsLogRefused = 11;

// Opens a log for reading (shared for reading): the handle, or null with the platform's
// error code in *error.
HANDLE GpsOpenLog(LPCWSTR path, int* error);

// Reader of one binary log.
class CGpsLogFile {
public:
    CGpsLogFile() = default;
    ~CGpsLogFile() { Close(); }
    CGpsLogFile(const CGpsLogFile&) = delete;
    CGpsLogFile& operator=(const CGpsLogFile&) = delete;

    // 0, the platform's error code when the file cannot be opened, or kGpsLogRefused.
    int Open(LPCWSTR path);
    void Close();
    bool IsOpen() const { return m_hFile != nullptr; }
    bool HasSideFile() const { return m_hSide != nullptr; }
    int First();
    int Next();
    int Seek(int index);
    int GetIndex() const { return m_nIndex; }
    int GetCount() const { return m_nCount; }
    int GetVersion() const { return m_sVersion; }
    int GetRecordSize() const { return m_lRecordSize; }
    const T_GPS_LOG_RECORD& GetRecord() const {
        return *reinterpret_cast<const T_GPS_LOG_RECORD*>(m_abRecord);
    }

private:
    bool ReadRecord();
    bool ReadExact(void* buffer, DWORD size);
    int ReadAt(int index);

    HANDLE m_hFile = nullptr;
    HANDLE m_hSide = nullptr;
    int m_nCount = 0;
    int m_nIndex = 0;
    int16_t m_sVersion = 0;
    int32_t m_lRecordSize = 0;
    alignas(4) BYTE m_abRecord[kGpsLogMaxRecord] = {};
};

// A latitude/longitude pair in radians shifted from WGS84 to the Bessel datum.
void GpsDatumShift(double* lat, double* lon);
// Radians into 0.01 arc-second, truncated toward zero.
int32_t GpsToCentiArcSec(double radians);
// ddmm.mmmm into radians.
double NmeaAngleToRadians(double v);

struct T_GPS_SAT {
    int16_t sId, sElevation, sAzimuth, sSnr;
};

constexpr int kNmeaTextBuffer = 4096;
constexpr int kNmeaChunk = kNmeaTextRecord;
constexpr int kNmeaLineMax = 254;
constexpr int kGpsSatSlots = 32;

enum NmeaResult {
    kNmeaBadChecksum = 0,
    kNmeaRefused = 1,
    kNmeaRmcVoid = 2,
    kNmeaOther = 3,
    kNmeaRmcFix = 4,
    kNmeaSkyDone = 5,
};

// Reader of NMEA text, chunk by chunk; publishes a fix after each position report.
class CNmeaReader {
public:
    // Up to kNmeaChunk bytes of log text (`size` of them; the player always gives 256).
    void Feed(const BYTE* chunk, int size = kNmeaChunk);
    // One line without its line end, zero-terminated.
    int Parse(const char* sentence);

    const T_GPS_FIX& GetFix() const { return m_fix; }
    int GetAltitude() const { return m_nAltitude; }
    const T_GPS_SAT* GetSatellites() const { return m_aSat; }

private:
    bool NextLine();
    void Publish(int result);
    // Field readers over the cursor; none passes the line's terminator.
    double ReadNumber();
    long ReadInt();
    char ReadChar();
    void SkipField();
    int ParseRmc();
    int ParseGsa();
    int ParseGsv();
    int ParseGga();

    T_GPS_FIX m_fix{};
    int m_nAltitude = 0;
    T_GPS_SAT m_aSat[kGpsSatSlots]{};

    BYTE m_abText[kNmeaTextBuffer] = {};
    int m_nFill = 0;
    char m_szLine[kNmeaLineMax + 1] = {};

    const char* m_pCursor = nullptr;
    T_GPS_FIX m_work{};
    T_GPS_SAT m_aWorkSat[kGpsSatSlots]{};
    bool m_bValid = false;
    int m_nLastAltitude = 0;
    double m_dLastCourse = 0;
};
