#pragma once
// The tuner every chip driver implements. Frequencies in the radio's units: FM and OIRT
// in 10 kHz, AM and LW in kHz.
#include <memory>

#include "Tunerlink.h"

class CRad_Tuner {
public:
    virtual ~CRad_Tuner() = default;

    virtual int Attach(HANDLE* phI2C, DWORD* pdwDeviceId) = 0;
    virtual int Reset() = 0;
    virtual int Noop() { return 1; }
    virtual int Init() = 0;
    virtual int DeInit() = 0;
    virtual int SetFreq(DWORD* pdwFreq) = 0;
    virtual int SetBand(DWORD* pdwChipBand, DWORD dwMin, DWORD dwMax, DWORD dwFreq) = 0;
    virtual int SetMute(DWORD* pdwMute) = 0;
    virtual int GetStereo() = 0;
    virtual int SetVolume(int* pnVolume) = 0;
    virtual int GetVolume(int* pnVolume) = 0;
    virtual int SeekStart(DWORD dwUp, DWORD dwStep) = 0;
    virtual int SeekContinue() = 0;
    virtual int SeekStop() = 0;
    virtual int SeekCancel(DWORD* pdwFreq) = 0;
    virtual _SEEK_RESULT GetSeekStatus(DWORD dwContext, DWORD* pdwFreq, BYTE* pbyLevel) = 0;
    virtual int DebugCtrl(DWORD dwOp, DWORD* pIn, DWORD dwInLen, DWORD* pOut, DWORD dwOutLen) = 0;
    virtual int RdsStart(DWORD dwFreq, int nFlag) = 0;
    virtual int RdsStop() = 0;
    virtual int GetAfRefLevel(BYTE* pbyLevel) = 0;
    virtual int LevelChk(BYTE* pbyLevel) = 0;
    virtual int AfChk(DWORD dwFreq, BYTE* pbyLevel) = 0;
    virtual int AfSearch(DWORD* pdwFreqs, BYTE byCount, BYTE* pbyLevels, int nReserved) = 0;
    virtual int AfChg(DWORD dwFreq, int nMode) = 0;
    virtual int AfChgEnd() = 0;
};

// Chip id 2 makes a TDA7705; any other id gives null.
std::unique_ptr<CRad_Tuner> CreateTunerDevice(DWORD dwChipId, DWORD dwRegion, DWORD dwRdsOption,
                                              DWORD dwCustomer);
