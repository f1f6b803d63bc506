// The receiver test's serial layer: port set-up, reader thread, receive ring, commands.
#include "NmeaPort.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "ce/debug.h"
#include "ce/devices.h"
#include "ce/error.h"
#include "ce/msgbox.h"
#include "ce/serial.h"
#include "ce/storage.h"
#include "ce/sync.h"
#include "ce/thread.h"

namespace {

struct T_NMEA_SERIAL {
    std::atomic<HANDLE> hPort{nullptr};
    std::atomic<bool> bReaderStop{false};
    HANDLE hReader = nullptr;  // kept so the stop routine can wait for the reader's end
    CRITICAL_SECTION csRing;
    BYTE abRing[kNmeaRingSize] = {};
    WORD wRead = 0;
    WORD wWrite = 0;
};

T_NMEA_SERIAL& Serial() {
    static T_NMEA_SERIAL s;
    return s;
}

bool PortValid(HANDLE h) {
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}

DWORD WINAPI NmeaReaderThread(LPVOID) {
    T_NMEA_SERIAL& s = Serial();
    HANDLE hPort = s.hPort.load();
    SetCommMask(hPort, EV_RXCHAR);
    while (PortValid(s.hPort.load()) && !s.bReaderStop.load()) {
        DWORD dwEvents = 0;
        // A wait that fails (the port was closed or went away) would fail again at once:
        // the reader ends instead of spinning.
        if (!WaitCommEvent(hPort, &dwEvents, nullptr)) break;
        SetCommMask(hPort, EV_RXCHAR);
        if (dwEvents & EV_RXCHAR) {
            for (;;) {
                BYTE b = 0;
                DWORD dwRead = 0;
                if (!ReadFile(hPort, &b, 1, &dwRead, nullptr) || dwRead == 0) break;
                NmeaRingLock();
                NmeaRingPut(b);
                NmeaRingUnlock();
            }
            DWORD dwModem = 0;
            GetCommModemStatus(hPort, &dwModem);
        }
    }
    s.bReaderStop = true;
    return 0;
}

}  // namespace

int NmeaPortOpen(LPCWSTR port_name, DWORD baud_rate) {
    T_NMEA_SERIAL& s = Serial();
    if (s.hReader) {
        if (WaitForSingleObject(s.hReader, 0) != WAIT_OBJECT_0) {
            ce::log_line("NMEA", "ERROR: port open while the reader still runs");
            return 0;
        }
        CloseHandle(s.hReader);
        s.hReader = nullptr;
    }
    HANDLE hPort =
        CreateFileW(port_name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    s.hPort = hPort;
    if (hPort == INVALID_HANDLE_VALUE) return 0;

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(hPort, &dcb)) return 0;
    dcb.BaudRate = baud_rate;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = 1;
    dcb.fParity = 1;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = 0;
    dcb.fTXContinueOnXoff = 1;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fErrorChar = 0;
    dcb.fNull = 0;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fAbortOnError = 0;
    if (!SetCommState(hPort, &dcb)) return 0;

    COMMTIMEOUTS to{};
    if (!GetCommTimeouts(hPort, &to)) return 0;
    to.ReadIntervalTimeout = 1000;
    to.ReadTotalTimeoutMultiplier = 0;
    to.ReadTotalTimeoutConstant = 0;
    to.WriteTotalTimeoutMultiplier = 10;
    to.WriteTotalTimeoutConstant = 1000;
    if (!SetCommTimeouts(hPort, &to)) return 0;

    if (!PurgeComm(hPort, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)) return 0;
    if (!EscapeCommFunction(hPort, SETDTR) || !EscapeCommFunction(hPort, SETRTS)) return 0;

    s.hReader = CreateThread(nullptr, 0, NmeaReaderThread, nullptr, 0, nullptr);
    return s.hReader ? 1 : 0;
}

HANDLE NmeaPortHandle() {
    return Serial().hPort.load();
}

int NmeaPortWrite(const BYTE* bytes, DWORD count) {
    DWORD dwWritten = 0;
    HANDLE hPort = Serial().hPort.load();
    if (!PortValid(hPort) || !WriteFile(hPort, bytes, count, &dwWritten, nullptr) ||
        dwWritten != count) {
        MessageBoxW(nullptr, u"PortWriteBuffer Error!!!", nullptr, MB_OK);
        return 0;
    }
    return 1;
}

BYTE NmeaChecksum(const char* text, size_t length) {
    BYTE sum = 0;
    for (size_t i = 0; i < length; ++i) sum ^= static_cast<BYTE>(text[i]);
    return sum;
}

int NmeaSendCommand(const char* sentence) {
    // Built in a buffer of our own: the caller's text is left as it is.
    std::string frame = sentence;
    char tail[6];
    size_t body = frame.empty() ? 0 : frame.size() - 1;
    std::snprintf(tail, sizeof tail, "*%02X\r\n", NmeaChecksum(frame.c_str() + 1, body));
    frame += tail;
    return NmeaPortWrite(reinterpret_cast<const BYTE*>(frame.data()),
                         static_cast<DWORD>(frame.size()));
}

int NmeaPortClose(HANDLE port) {
    T_NMEA_SERIAL& s = Serial();
    if (!PortValid(port)) return 0;
    if (port == s.hPort.load()) {
        s.bReaderStop = true;
        s.hPort = nullptr;
    }
    return CloseHandle(port) ? 1 : 0;
}

void NmeaReaderSetStop(bool stop) {
    Serial().bReaderStop = stop;
}
bool NmeaReaderStopped() {
    return Serial().bReaderStop.load();
}

bool NmeaReaderWaitEnd(DWORD timeout_ms) {
    T_NMEA_SERIAL& s = Serial();
    if (!s.hReader) return true;
    if (WaitForSingleObject(s.hReader, timeout_ms) != WAIT_OBJECT_0) return false;
    CloseHandle(s.hReader);
    s.hReader = nullptr;
    return true;
}

void NmeaRingLock() {
    EnterCriticalSection(&Serial().csRing);
}
void NmeaRingUnlock() {
    LeaveCriticalSection(&Serial().csRing);
}

void NmeaRingReset() {
    T_NMEA_SERIAL& s = Serial();
    NmeaRingLock();
    s.wRead = 0;
    s.wWrite = 0;
    NmeaRingUnlock();
}

void NmeaRingPut(BYTE b) {
    T_NMEA_SERIAL& s = Serial();
    s.abRing[s.wWrite] = b;
    s.wWrite = static_cast<WORD>((s.wWrite + 1) % kNmeaRingSize);
    // A full ring drops its oldest byte, wherever the reader stands; otherwise the writer
    // catching up with the reader would make 2047 unread bytes look like an empty ring.
    if (s.wWrite == s.wRead) s.wRead = static_cast<WORD>((s.wRead + 1) % kNmeaRingSize);
}

int NmeaRingTake() {
    T_NMEA_SERIAL& s = Serial();
    if (s.wRead == s.wWrite) return -1;
    BYTE b = s.abRing[s.wRead];
    s.wRead = static_cast<WORD>((s.wRead + 1) % kNmeaRingSize);
    return b;
}

void NmeaRingPositions(WORD* read_pos, WORD* write_pos) {
    T_NMEA_SERIAL& s = Serial();
    NmeaRingLock();
    if (read_pos) *read_pos = s.wRead;
    if (write_pos) *write_pos = s.wWrite;
    NmeaRingUnlock();
}

NmeaLineChoice NmeaLineFromProfile(int comport, int baud) {
    NmeaLineChoice c{comport, baud};
    if (comport < 0 || comport >= kNmeaPortCount) c.port_index = 0;
    if (baud < 0 || baud >= kNmeaBaudCount) c.baud_index = kNmeaDefaultBaud;
    return c;
}
