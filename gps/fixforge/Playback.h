#pragma once
// The player's playback steps, apart from its dialog: the pacing, the target window and its
// records, a binary log's step with the low-speed skip, and a text log read in 256-byte
// chunks.
#include <string>

#include "GpsLog.h"
#include "ce/types.h"

// The play timer's period for a speed slider value (10..3000): 3000 ms down to 10 ms.
constexpr int FixforgePeriodMs(int speed) {
    return 3010 - speed;
}
constexpr int kFixforgeLowSpeed = 50;  // km/h x 10: "저속 무시" skips slower records
constexpr UINT kFixforgeSendTimeoutMs = 3000;
inline constexpr char16_t kFixforgeAltTitle[] = u"TARN_ON_CX";

// The record sent for a binary log record.
T_GPS_FIX FixFromRecord(const T_GPS_LOG_RECORD& rec);

// The window the records go to: found by title, else by the second title, else by class
// and title (an empty one left out), and kept while it is visible.
class CGpsTarget {
public:
    // The target, found again when none is known; null (and forgotten) when there is none
    // or it is hidden.
    HWND Find(const std::u16string& title, const std::u16string& cls);
    void Set(HWND target) { m_hTarget = target; }
    void Forget() { m_hTarget = nullptr; }
    HWND Get() const { return m_hTarget; }
    // WM_COPYDATA with `from` in wParam, waiting at most kFixforgeSendTimeoutMs for the
    // target to take it. False when it did not answer in time (it is then forgotten).
    bool Send(HWND from, ULONG_PTR word, const void* data, DWORD size);

private:
    HWND m_hTarget = nullptr;
};

// The binary step's record: the current record, or with `ignore_low_speed` the first record
// from it at 5.0 km/h or more, each record looked at once. False when there is no such
// record (also for a log without records); the log then stands where the skip ended.
bool GpsPickRecord(CGpsLogFile& log, bool ignore_low_speed);
// After a record was sent: the next one, or the first after the last. False when neither
// can be read.
bool GpsAdvance(CGpsLogFile& log);

// A text log read in chunks of 256 bytes.
class CNmeaTextLog {
public:
    ~CNmeaTextLog() { Close(); }
    // The platform's error code, or 0.
    int Open(LPCWSTR path);
    void Close();
    bool IsOpen() const { return m_hFile != nullptr; }
    // Whole chunks in the log (a remainder is not counted).
    int GetTotal() const { return m_nTotal; }
    int GetPosition() const { return m_nPosition; }
    // The next chunk into `chunk`; the bytes not read are zero. At the end, with `repeat`
    // the log starts again and the first chunk is read. False when nothing was read (the
    // end without `repeat`, or an empty log). The position counts the chunks read.
    bool ReadChunk(BYTE (&chunk)[kNmeaChunk], bool repeat);
    // The chunk at p x 256 becomes the next one.
    void Seek(int position);

private:
    DWORD ReadRaw(BYTE (&chunk)[kNmeaChunk]);

    HANDLE m_hFile = nullptr;
    int m_nTotal = 0;
    int m_nPosition = 0;
};
