// The player's playback steps.
#include "Playback.h"

#include <cstring>

#include "ce/debug.h"
#include "ce/message.h"
#include "ce/storage.h"
#include "ce/window.h"
#include "ce/winuser.h"

T_GPS_FIX FixFromRecord(const T_GPS_LOG_RECORD& rec) {
    T_GPS_FIX f{};
    f.lLongitude = rec.lLongitude;
    f.lLatitude = rec.lLatitude;
    f.sHeading = rec.sHeading;
    f.sSpeed = rec.sSpeed;
    f.lDate = 0;
    f.lTime = rec.lTime;
    f.bSatsUsed = rec.bSatsUsed;
    f.bSatsInView = 8;
    f.sPdop = rec.sPdop;
    f.sHdop = rec.sHdop;
    f.sVdop = rec.sVdop;
    f.bFixType = rec.bFixType;
    f.bValid = 1;
    return f;
}

HWND CGpsTarget::Find(const std::u16string& title, const std::u16string& cls) {
    if (!m_hTarget) {
        HWND h = title.empty() ? nullptr : FindWindowW(nullptr, title.c_str());
        if (!h) h = FindWindowW(nullptr, kFixforgeAltTitle);
        if (!h && !(title.empty() && cls.empty()))
            h = FindWindowW(cls.empty() ? nullptr : cls.c_str(),
                            title.empty() ? nullptr : title.c_str());
        m_hTarget = h;
    }
    if (m_hTarget && !IsWindowVisible(m_hTarget)) m_hTarget = nullptr;
    return m_hTarget;
}

bool CGpsTarget::Send(HWND from, ULONG_PTR word, const void* data, DWORD size) {
    if (!m_hTarget) return false;
    COPYDATASTRUCT cds{word, size, const_cast<void*>(data)};
    DWORD_PTR result = 0;
    // A target that stopped answering must not freeze the player.
    if (!SendMessageTimeoutW(m_hTarget, WM_COPYDATA, reinterpret_cast<WPARAM>(from),
                             reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, kFixforgeSendTimeoutMs,
                             &result)) {
        ce::log_line("fixforge", "Warning: the target window did not take a record in %u ms",
                     kFixforgeSendTimeoutMs);
        m_hTarget = nullptr;
        return false;
    }
    return true;
}

bool GpsPickRecord(CGpsLogFile& log, bool ignore_low_speed) {
    int count = log.GetCount();
    if (count <= 0) return false;  // a header-only log has no record to send
    if (!ignore_low_speed) return true;
    for (int looked = 0; looked < count; ++looked) {
        if (log.GetRecord().sSpeed >= kFixforgeLowSpeed) return true;
        if (!GpsAdvance(log)) return false;
    }
    return false;
}

bool GpsAdvance(CGpsLogFile& log) {
    return log.Next() || log.First();
}

int CNmeaTextLog::Open(LPCWSTR path) {
    Close();
    int error = 0;
    m_hFile = GpsOpenLog(path, &error);
    if (!m_hFile) return error;
    m_nTotal = static_cast<int>(GetFileSize(m_hFile, nullptr) / kNmeaChunk);
    m_nPosition = 0;
    return 0;
}

void CNmeaTextLog::Close() {
    if (m_hFile) CloseHandle(m_hFile);
    m_hFile = nullptr;
    m_nTotal = 0;
    m_nPosition = 0;
}

DWORD CNmeaTextLog::ReadRaw(BYTE (&chunk)[kNmeaChunk]) {
    std::memset(chunk, 0, sizeof chunk);
    DWORD got = 0;
    if (!ReadFile(m_hFile, chunk, sizeof chunk, &got, nullptr)) got = 0;
    return got;
}

bool CNmeaTextLog::ReadChunk(BYTE (&chunk)[kNmeaChunk], bool repeat) {
    if (!m_hFile) return false;
    DWORD got = ReadRaw(chunk);
    if (got == 0) {
        if (!repeat) return false;
        Seek(0);
        got = ReadRaw(chunk);
        if (got == 0) return false;
    }
    ++m_nPosition;
    return true;
}

void CNmeaTextLog::Seek(int position) {
    if (!m_hFile) return;
    SetFilePointer(m_hFile, position * kNmeaChunk, nullptr, FILE_BEGIN);
    m_nPosition = position;
}
