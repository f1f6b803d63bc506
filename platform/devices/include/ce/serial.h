#pragma once
// Serial ports ("COMn:") on termios: line settings, queues, time-outs, port events and the
// modem lines. The line is always raw: no echo, no line editing, no character translation,
// no flow control unless the DCB asks for it. Time-outs of reads, writes and waits are waits
// on a real line and run on the host's monotonic clock, not on the platform clock.
//
// A port keeps its own input queue (SetupComm's size), filled by a reader thread, so that
// ClearCommError reports what is queued and EV_RXCHAR means "bytes arrived since the last
// event". Closing the handle wakes every thread blocked in ReadFile, WriteFile or
// WaitCommEvent on it; those calls then fail with ERROR_INVALID_HANDLE.
#include "ce/storage.h"
#include "ce/types.h"

#ifndef MAXDWORD
#define MAXDWORD 0xFFFFFFFFu
#endif

// Speeds. Any speed from 300 to 4000000 is set exactly (153600 included).
#define CBR_4800 4800u
#define CBR_9600 9600u
#define CBR_19200 19200u
#define CBR_38400 38400u
#define CBR_57600 57600u
#define CBR_115200 115200u

#define NOPARITY 0
#define ODDPARITY 1
#define EVENPARITY 2
#define MARKPARITY 3
#define SPACEPARITY 4

#define ONESTOPBIT 0
#define ONE5STOPBITS 1
#define TWOSTOPBITS 2

#define DTR_CONTROL_DISABLE 0x00
#define DTR_CONTROL_ENABLE 0x01
#define DTR_CONTROL_HANDSHAKE 0x02
#define RTS_CONTROL_DISABLE 0x00
#define RTS_CONTROL_ENABLE 0x01
#define RTS_CONTROL_HANDSHAKE 0x02
#define RTS_CONTROL_TOGGLE 0x03

struct DCB {
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fBinary : 1;
    DWORD fParity : 1;  // check parity of received bytes
    DWORD fOutxCtsFlow : 1;
    DWORD fOutxDsrFlow : 1;  // not available on termios; ignored
    DWORD fDtrControl : 2;
    DWORD fDsrSensitivity : 1;  // ignored
    DWORD fTXContinueOnXoff : 1;
    DWORD fOutX : 1;
    DWORD fInX : 1;
    DWORD fErrorChar : 1;  // ignored
    DWORD fNull : 1;       // ignored
    DWORD fRtsControl : 2;
    DWORD fAbortOnError : 1;  // ignored
    DWORD fDummy2 : 17;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;  // 5 to 8
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
};
using LPDCB = DCB*;

struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};
using LPCOMMTIMEOUTS = COMMTIMEOUTS*;

struct COMSTAT {
    DWORD fCtsHold : 1;
    DWORD fDsrHold : 1;
    DWORD fRlsdHold : 1;
    DWORD fXoffHold : 1;
    DWORD fXoffSent : 1;
    DWORD fEof : 1;
    DWORD fTxim : 1;
    DWORD fReserved : 25;
    DWORD cbInQue;   // bytes received and not yet read
    DWORD cbOutQue;  // bytes written and not yet sent
};
using LPCOMSTAT = COMSTAT*;

// Port events.
#define EV_RXCHAR 0x0001u   // bytes arrived
#define EV_RXFLAG 0x0002u   // the DCB's EvtChar arrived
#define EV_TXEMPTY 0x0004u  // the last written byte has left
#define EV_CTS 0x0008u
#define EV_DSR 0x0010u
#define EV_RLSD 0x0020u  // the line dropped (the far end of a pseudo-terminal closed)
#define EV_BREAK 0x0040u
#define EV_ERR 0x0080u  // an error of ClearCommError occurred (input queue overrun)
#define EV_RING 0x0100u

// ClearCommError errors.
#define CE_RXOVER 0x0001u  // the input queue was full; bytes were dropped
#define CE_OVERRUN 0x0002u
#define CE_RXPARITY 0x0004u
#define CE_FRAME 0x0008u
#define CE_BREAK 0x0010u

#define PURGE_TXABORT 0x0001u
#define PURGE_RXABORT 0x0002u
#define PURGE_TXCLEAR 0x0004u
#define PURGE_RXCLEAR 0x0008u

#define SETRTS 3
#define CLRRTS 4
#define SETDTR 5
#define CLRDTR 6

#define MS_CTS_ON 0x0010u
#define MS_DSR_ON 0x0020u
#define MS_RING_ON 0x0040u
#define MS_RLSD_ON 0x0080u

// Every call fails with ERROR_INVALID_HANDLE on a handle that is not an open serial port.
BOOL GetCommState(HANDLE hFile, LPDCB lpDCB);
// ERROR_INVALID_PARAMETER for a speed, byte size, parity or stop-bit value the line cannot
// take; nothing is changed then.
BOOL SetCommState(HANDLE hFile, LPDCB lpDCB);
// The input queue's size (at most 16 MiB); the output queue is the host driver's.
BOOL SetupComm(HANDLE hFile, DWORD dwInQueue, DWORD dwOutQueue);
// ReadFile: all zero waits until every byte asked for has come. ReadIntervalTimeout MAXDWORD
// with both read totals 0 returns at once with what is queued; MAXDWORD with multiplier
// MAXDWORD and a constant below MAXDWORD returns at once when bytes are queued, else with
// the first byte to come or after the constant. Otherwise the total is multiplier x bytes +
// constant (none when both are 0), and the interval, once a byte has come, the longest gap
// between two bytes. A time-out is not a failure: the call returns TRUE with fewer bytes.
// WriteFile: the total is multiplier x bytes + constant (none when both are 0).
BOOL SetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts);
BOOL GetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts);
// Sets the events WaitCommEvent waits for and forgets those that came before; a thread
// blocked in WaitCommEvent returns TRUE with *lpEvtMask 0.
BOOL SetCommMask(HANDLE hFile, DWORD dwEvtMask);
BOOL GetCommMask(HANDLE hFile, LPDWORD lpEvtMask);
// Waits until one of the masked events has come since the last return and gives those
// events. With an empty mask it fails at once with ERROR_INVALID_PARAMETER.
BOOL WaitCommEvent(HANDLE hFile, LPDWORD lpEvtMask, LPOVERLAPPED lpOverlapped);
// Gives and clears the error flags (CE_*); lpStat (may be null) gets the queue counts.
BOOL ClearCommError(HANDLE hFile, LPDWORD lpErrors, LPCOMSTAT lpStat);
// Aborts pending reads or writes (they fail with ERROR_OPERATION_ABORTED) and clears the
// queues.
BOOL PurgeComm(HANDLE hFile, DWORD dwFlags);
// SETDTR, CLRDTR, SETRTS, CLRRTS; a line without modem signals (a pseudo-terminal) takes
// them without error.
BOOL EscapeCommFunction(HANDLE hFile, DWORD dwFunc);
// MS_* of the line; a pseudo-terminal reports CTS, DSR and RLSD on until its far end closes.
BOOL GetCommModemStatus(HANDLE hFile, LPDWORD lpModemStat);
