#pragma once
// The receiver test's measuring core: frames the NMEA sentences that the reader thread puts
// into the receive ring, checks their checksums, decodes $GPGGA, $GPGSA, $GPGSV and $GPRMC
// into the satellite table and the statistics, measures the time to first fix and the
// start-up milestones, and writes the test's three text files.
//
// The decoding thread and the dialog share this state: every change happens under one lock,
// and the dialog reads copies (GetSatellites). What the thread shows goes to the dialog
// through INmeaView after the lock is released, so a view that waits for the dialog's thread
// cannot deadlock against a dialog that reads the state.
#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ce/sync.h"
#include "ce/thread.h"
#include "ce/types.h"

// Dialog controls the decoder writes.
constexpr int IDC_NMEA_LIST = 1000;
constexpr int IDC_NMEA_RMC_COUNT = 1003;
constexpr int IDC_NMEA_TOP4 = 1018;
constexpr int IDC_NMEA_SAT_USE = 1019;
constexpr int IDC_NMEA_TIME_SYNC = 1020;
constexpr int IDC_NMEA_CONSTELLATION = 1021;
constexpr int IDC_NMEA_FIRST_SIGNAL = 1022;
constexpr int IDC_NMEA_TTFF = 1036;

constexpr int kNmeaMaxSat = 49;        // satellite ids 1..49
constexpr int kNmeaSentenceMax = 128;  // sentence buffer, terminator included
constexpr int kNmeaMaxFields = 30;

// What the decoder shows. Called on the decoding thread; an implementation hands the calls
// to the dialog's thread (SetDlgItemText and the list box's messages do).
class INmeaView {
public:
    virtual ~INmeaView() = default;
    virtual void ListClear() = 0;
    virtual void ListAdd(const WCHAR* text) = 0;
    virtual void ListSetRedraw(BOOL redraw) = 0;
    virtual void SetItemText(int id, const WCHAR* text) = 0;
    virtual void Beep() = 0;        // the exclamation beep
    virtual void UpdateView() = 0;  // switch the view by the "화면전환" check and repaint
};

struct T_NMEA_SAT {
    BYTE bCn = 0;         // C/N of the last $GPGSV, dB-Hz (0 = none)
    short sAzimuth = 0;   // degrees
    BYTE bElevation = 0;  // degrees
    bool bUsed = false;   // named in the last $GPGSA
    bool bHeard = false;  // had a C/N in the current $GPGSV group
    LONG lCnSum = 0;      // non-zero C/N reports since the measurement started
    LONG lReports = 0;
};

struct T_NMEA_TEST_SETTINGS {
    int nCnThreshold = 40;  // dB-Hz, 32..46
    int nElevMask = 5;      // degrees
    int nTestLength = 0;    // $GPRMC count, 0 = no end
};

// Counts of the measurement (reset with the statistics).
struct T_NMEA_STATS {
    int nFixes = 0;        // $GPRMC with status "A"
    int nFixes2D = 0;      // of those, fewer than 4 satellites used
    int nUsedSum = 0;      // satellites used, summed over the fixes
    int nAcquisition = 0;  // $GPRMC with another status
    int nAllRmc = 0;
};

class CNmeaDecoder {
public:
    CNmeaDecoder();
    ~CNmeaDecoder();
    CNmeaDecoder(const CNmeaDecoder&) = delete;
    CNmeaDecoder& operator=(const CNmeaDecoder&) = delete;

    void SetView(INmeaView* view) { m_pView = view; }
    void SetSettings(const T_NMEA_TEST_SETTINGS& settings);

    // Creates the three files for log number n >= 1 beside the program (0 creates none):
    // "<program path up to its first '.'>_<n>_<MMDDhhmm of start>" + ".log", ".txt",
    // "_Result.txt". `program_path` null means the program's own path.
    void OpenFiles(int log_number, const SYSTEMTIME& start, LPCWSTR program_path = nullptr);
    void CloseFiles();
    // The satellite report into the result file, when it is open (the stop routine's).
    void WriteSatelliteReport();
    // The base name of the files, as OpenFiles makes it.
    static std::string FileBaseName(LPCWSTR program_path, int log_number, const SYSTEMTIME& start);

    // Clears the sums, counts and milestones; the satellite table's values stay.
    void StatsReset();
    // Start time = now, ring reset, $GPRMC count 0, statistics reset, measuring.
    void MeasureRestart();

    // Framing: one received byte (the thread takes them from the ring).
    void PushByte(BYTE b);
    // One sentence, from its "$" up to before its CR.
    void HandleSentence(std::string_view text);

    // The decoding thread: runs NmeaDecodeThread until Stop. FALSE when it cannot start.
    BOOL StartThread();
    // Sets the stop flag and waits (at most timeout_ms) for the thread to end.
    bool StopThread(DWORD timeout_ms);
    void SetStop(bool stop) { m_bStop = stop; }
    bool Stopped() const { return m_bStop.load(); }
    // The thread's body: takes bytes from the ring until the stop flag is set.
    void Run();

    // Copies for the dialog's painting and for tests.
    void GetSatellites(T_NMEA_SAT (&sats)[kNmeaMaxSat + 1]) const;
    T_NMEA_STATS GetStats() const;
    int GetCnThreshold() const;
    int GetTestLength() const;
    int GetTtffSeconds() const;
    bool Measuring() const;
    int GetRmcCount() const;
    int GetFixQuality() const;
    int GetSatsUsed() const;
    int GetSatsInView() const;
    // Sentences framed so far (handled or not), for tests that pace a peer.
    unsigned GetSentenceCount() const { return m_uSentences.load(); }

private:
    struct ViewOp {
        int kind;
        int id;
        std::u16string text;
    };
    void Show(int kind, int id, std::u16string text);
    void FlushView();
    void RestartLocked();
    void DecodeGga(const std::vector<std::string_view>& f);
    void DecodeGsa(const std::vector<std::string_view>& f);
    void DecodeGsv(const std::vector<std::string_view>& f);
    void DecodeRmc(const std::vector<std::string_view>& f);
    void ShowTop4();
    void WriteClockLines(const std::string& date, const std::string& time);
    void WriteReportLocked();
    DWORD SecondsSince(DWORD tick) const;

    mutable CRITICAL_SECTION m_cs;
    INmeaView* m_pView = nullptr;
    std::vector<ViewOp> m_ops;  // shown after the lock is released

    // Framing.
    char m_szSentence[kNmeaSentenceMax] = {};
    int m_nLen = 0;
    bool m_bReceiving = false;
    bool m_bOverlong = false;
    std::atomic<unsigned> m_uSentences{0};

    T_NMEA_SAT m_aSat[kNmeaMaxSat + 1];  // index 0 unused
    T_NMEA_STATS m_stats;
    T_NMEA_TEST_SETTINGS m_settings;

    DWORD m_dwStart = 0;
    bool m_bMeasuring = false;
    int m_nTtff = 0;
    std::optional<DWORD> m_firstSignal;  // tick of the first satellite above 15 dB-Hz
    std::optional<int> m_satUse, m_timeSync, m_constellation;  // milestones, seconds
    int m_nRmcCount = 0;
    int m_nFixQuality = 0;
    int m_nSatsUsed = 0;
    int m_nSatsInView = 0;

    FILE* m_fpLog = nullptr;
    FILE* m_fpTxt = nullptr;
    FILE* m_fpResult = nullptr;

    std::atomic<bool> m_bStop{false};
    HANDLE m_hThread = nullptr;
};

// The thread routine; `decoder` is the CNmeaDecoder.
DWORD WINAPI NmeaDecodeThread(LPVOID decoder);
