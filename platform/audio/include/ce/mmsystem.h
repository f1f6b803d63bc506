#pragma once
// Waveform audio: one output and one input device, opened by WAVE_MAPPER (or 0).
//
// Buffers go to the device in WAVEHDRs the caller prepares; they come back in the order they
// were queued, with WHDR_DONE set before the callback (MM_WOM_DONE / MM_WIM_DATA, wParam the
// device, lParam the header) is posted to the window or thread named at open. The device
// copies a header's data when it takes it up, and writes recorded data into a header only
// while the header is queued, so a header the device has returned is the caller's alone.
//
// The backend is chosen by $HEADUNIT_AUDIO ("alsa" unless told; "file" on demand): see
// src/backends.cpp.
#include "ce/mmreg.h"
#include "ce/types.h"

using MMRESULT = UINT;

HU_DECLARE_HANDLE(HWAVEOUT);
HU_DECLARE_HANDLE(HWAVEIN);
using LPHWAVEOUT = HWAVEOUT*;
using LPHWAVEIN = HWAVEIN*;

#define WAVE_MAPPER 0xFFFFFFFFu

// Results.
#define MMSYSERR_NOERROR 0
#define MMSYSERR_ERROR 1
#define MMSYSERR_BADDEVICEID 2
#define MMSYSERR_ALLOCATED 4
#define MMSYSERR_INVALHANDLE 5
#define MMSYSERR_NODRIVER 6
#define MMSYSERR_NOMEM 7
#define MMSYSERR_NOTSUPPORTED 8
#define MMSYSERR_INVALFLAG 10
#define MMSYSERR_INVALPARAM 11
#define WAVERR_BADFORMAT 32
#define WAVERR_STILLPLAYING 33
#define WAVERR_UNPREPARED 34

// Open flags: where the device's notices go.
#define CALLBACK_TYPEMASK 0x00070000u
#define CALLBACK_NULL 0x00000000u
#define CALLBACK_WINDOW 0x00010000u
#define CALLBACK_THREAD 0x00020000u
#define CALLBACK_FUNCTION 0x00030000u
#define CALLBACK_EVENT 0x00050000u

// Notices.
#define MM_WOM_OPEN 0x3BB
#define MM_WOM_CLOSE 0x3BC
#define MM_WOM_DONE 0x3BD
#define MM_WIM_OPEN 0x3BE
#define MM_WIM_CLOSE 0x3BF
#define MM_WIM_DATA 0x3C0

struct WAVEHDR {
    LPSTR lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD_PTR dwUser;
    DWORD dwFlags;
    DWORD dwLoops;  // kept; looping is not offered
    WAVEHDR* lpNext;
    DWORD_PTR reserved;
};
using PWAVEHDR = WAVEHDR*;
using LPWAVEHDR = WAVEHDR*;

#define WHDR_DONE 0x00000001u
#define WHDR_PREPARED 0x00000002u
#define WHDR_BEGINLOOP 0x00000004u
#define WHDR_ENDLOOP 0x00000008u
#define WHDR_INQUEUE 0x00000010u

// dwCallback is the HWND or thread id, per the CALLBACK_ flag of fdwOpen.
MMRESULT waveOutOpen(LPHWAVEOUT phwo, UINT uDeviceID, LPCWAVEFORMATEX pwfx, DWORD_PTR dwCallback,
                     DWORD_PTR dwInstance, DWORD fdwOpen);
// WAVERR_STILLPLAYING while buffers are queued.
MMRESULT waveOutClose(HWAVEOUT hwo);
MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh);
// WAVERR_STILLPLAYING while the header is queued.
MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh);
// WAVERR_UNPREPARED for a header that was not prepared.
MMRESULT waveOutWrite(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh);
// Stops playing and returns every queued buffer, done, in order.
MMRESULT waveOutReset(HWAVEOUT hwo);
// Time formats of MMTIME.
#define TIME_MS 0x0001u
#define TIME_SAMPLES 0x0002u
#define TIME_BYTES 0x0004u

struct MMTIME {
    UINT wType;
    union {
        DWORD ms;
        DWORD sample;
        DWORD cb;
    } u;
};
using LPMMTIME = MMTIME*;

// How much has been played since the device was opened or last reset: samples (frames),
// bytes or milliseconds as pmmt->wType asks (another type is answered in bytes, wType
// changed). The count moves as the sound is heard, so it serves as a clock.
MMRESULT waveOutGetPosition(HWAVEOUT hwo, LPMMTIME pmmt, UINT cbmmt);
// Low word left, high word right, 0xFFFF full. Recorded; the backends play at full scale.
MMRESULT waveOutSetVolume(HWAVEOUT hwo, DWORD dwVolume);

MMRESULT waveInOpen(LPHWAVEIN phwi, UINT uDeviceID, LPCWAVEFORMATEX pwfx, DWORD_PTR dwCallback,
                    DWORD_PTR dwInstance, DWORD fdwOpen);
// WAVERR_STILLPLAYING while buffers are queued.
MMRESULT waveInClose(HWAVEIN hwi);
MMRESULT waveInPrepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh);
MMRESULT waveInUnprepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh);
MMRESULT waveInAddBuffer(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh);
MMRESULT waveInStart(HWAVEIN hwi);
// Stops recording; the buffer being filled comes back with what it holds, the others stay.
MMRESULT waveInStop(HWAVEIN hwi);
// Stops recording and returns every queued buffer, done, in order.
MMRESULT waveInReset(HWAVEIN hwi);
