#pragma once
// The receiver test's serial layer: the port to the GPS receiver, the reader thread that
// moves every received byte into the receive ring, and the receiver commands.
//
// There is one port at a time, so the state is one set per process. The ring's lock lives
// as long as the process: a reset before any port was opened (the dialog's reset buttons
// work before START) must find it.
#include "ce/types.h"

constexpr int kNmeaRingSize = 2048;

// The ports and line speeds the dialog offers, by list index ("COM1".."COM9"; 4800..115200).
constexpr int kNmeaPortCount = 9;
constexpr DWORD kNmeaBaudRates[] = {4800, 9600, 19200, 38400, 57600, 115200};
constexpr int kNmeaBaudCount = sizeof kNmeaBaudRates / sizeof kNmeaBaudRates[0];
constexpr int kNmeaDefaultBaud = 1;  // 9600

// The list indexes for the profile's COMPORT and BAUD. A value outside its list (a profile
// edited by hand, or never written: COMPORT -1) reads as COM1 or 9600.
struct NmeaLineChoice {
    int port_index;
    int baud_index;
};
NmeaLineChoice NmeaLineFromProfile(int comport, int baud);

// Opens "COMn:" at the given speed (8N1, no flow control), sets its time-outs, purges it,
// raises DTR and RTS and starts the reader thread. 1 on success, 0 on failure; a handle
// that was opened stays set for NmeaPortClose also when a later step failed.
int NmeaPortOpen(LPCWSTR port_name, DWORD baud_rate);

// The port handle: null before any open, INVALID_HANDLE_VALUE after a failed open.
HANDLE NmeaPortHandle();

// Writes the bytes in one write; on failure shows "PortWriteBuffer Error!!!" and returns 0.
int NmeaPortWrite(const BYTE* bytes, DWORD count);

// Sends a receiver command: `sentence` starts with "$" and has no checksum; "*", the two
// upper-case hex digits of the XOR of every character after the "$", CR and LF are added.
// Returns NmeaPortWrite's result.
int NmeaSendCommand(const char* sentence);

// The NMEA checksum of the characters of `text` (XOR), as used by the commands.
BYTE NmeaChecksum(const char* text, size_t length);

// Sets the reader's stop flag and closes the handle, which ends a wait of the reader;
// forgets the handle when it is the port's. 0 when the handle is invalid or the close fails.
int NmeaPortClose(HANDLE port);

// The reader's stop flag: set by the stop routine and by the reader when it ends.
void NmeaReaderSetStop(bool stop);
bool NmeaReaderStopped();
// Waits (at most timeout_ms on the host clock) until the reader thread has ended; true
// when no reader runs any more.
bool NmeaReaderWaitEnd(DWORD timeout_ms);

// The receive ring. Put and Take are called with the ring's lock held; Reset takes it.
void NmeaRingLock();
void NmeaRingUnlock();
void NmeaRingReset();
void NmeaRingPut(BYTE b);
int NmeaRingTake();  // the next byte, or -1 when the ring is empty
// Read and write positions, for diagnostics and tests.
void NmeaRingPositions(WORD* read_pos, WORD* write_pos);
