/*
 * Drives the TDA7705 behind the CRad_Tuner interface, so the rest of the library needs no chip
 * detail. Operations reach the chip through the transfer and mailbox methods, and the object keeps
 * what later steps need: the band and frequency, front-end words, back-end tables, seek thresholds
 * and bandwidth state. One lock guards transfers and longer operations alike. DebugCtrl holds it
 * while it calls the mailbox methods, so the same thread must be able to take it again.
 */
#pragma once
// The TDA7705 tuner: command protocol and transfers (TdaProtocol.cpp), start-up and band
// set-up (TdaStartup.cpp), tuning, seek, stereo and AF services (TdaOperations.cpp), test
// operations and their logs (TdaDebug.cpp).
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include "Rad_Tuner.h"
#include "ce/clock.h"
#include "ce/kernel.h"

// Chip bands: 0 FM, 1 OIRT (FM family); 2 AM, 3 LW, 4 (AM family); 5 a further band;
// 6 only for the image rejection of the start-up.
enum : DWORD {
    // The numeric order matters: IsFmFamily and IsAmFamily test ranges of these values, so a new
    // band cannot be slipped in between without changing them.
    TDA_BAND_FM = 0,
    TDA_BAND_OIRT = 1,
    TDA_BAND_AM = 2,
    TDA_BAND_LW = 3,
    TDA_BAND_AM2 = 4,
    TDA_BAND_5 = 5,
    TDA_BAND_STARTUP = 6,
};

// Seek thresholds of one band family.
struct T_SEEK_THRESHOLDS {
    DWORD FS, AC, DE, MP, QU, DV;
};

class CRad_TDA7705 : public CRad_Tuner {
public:
    CRad_TDA7705(DWORD dwRegion, DWORD dwRdsOption, DWORD dwCustomer);
    ~CRad_TDA7705() override;
    // A copy would duplicate m_csTuner, and a critical section must not be copied once it is in
    // use.
    CRad_TDA7705(const CRad_TDA7705&) = delete;
    CRad_TDA7705& operator=(const CRad_TDA7705&) = delete;

    int Attach(HANDLE* phI2C, DWORD* pdwDeviceId) override;
    int Reset() override;
    int Init() override;
    int DeInit() override;
    int SetFreq(DWORD* pdwFreq) override;
    int SetBand(DWORD* pdwChipBand, DWORD dwMin, DWORD dwMax, DWORD dwFreq) override;
    int SetMute(DWORD* pdwMute) override;
    int GetStereo() override;
    int SetVolume(int* pnVolume) override;
    int GetVolume(int* pnVolume) override;
    int SeekStart(DWORD dwUp, DWORD dwStep) override;
    int SeekContinue() override;
    int SeekStop() override;
    int SeekCancel(DWORD* pdwFreq) override;
    _SEEK_RESULT GetSeekStatus(DWORD dwContext, DWORD* pdwFreq, BYTE* pbyLevel) override;
    // Both lengths count bytes although the pointers are to DWORD: nine words of input need a
    // dwInLen of at least 36, three doubles 24.
    int DebugCtrl(DWORD dwOp, DWORD* pIn, DWORD dwInLen, DWORD* pOut, DWORD dwOutLen) override;
    int RdsStart(DWORD dwFreq, int nFlag) override;
    int RdsStop() override;
    int GetAfRefLevel(BYTE* pbyLevel) override;
    int LevelChk(BYTE* pbyLevel) override;
    int AfChk(DWORD dwFreq, BYTE* pbyLevel) override;
    int AfSearch(DWORD* pdwFreqs, BYTE byCount, BYTE* pbyLevels, int nReserved) override;
    int AfChg(DWORD dwFreq, int nMode) override;
    int AfChgEnd() override;

    // Transfers and the command mailbox. Each takes the tuner lock.
    int WriteTuner(const BYTE* pBytes, DWORD dwLen);
    int ReadTuner(const BYTE* pHeader3, BYTE* pBuf, DWORD dwLen);
    int MemWrite(DWORD dwAddr, std::span<const DWORD> words);
    int MemRead(DWORD dwAddr, DWORD* pWords, DWORD n);
    int RawWrite32(const BYTE* pRecord, DWORD n);  // record: 3 address bytes, n words
    int Command_Write(DWORD dwCommand, std::span<const DWORD> params, DWORD* pdwReplyLen);
    // Gives 0 on failure. DebugCtrl passes the start and the word count as params and repeats the
    // count as dwOutCount, as in {0, 7} with 7.
    int Tda_command_Read(DWORD dwCommand, std::span<const DWORD> params, DWORD* pOut,
                         DWORD dwOutCount);
    int Command(DWORD dwCommand, std::initializer_list<DWORD> params);

    // These getters take no lock, so two calls in a row may straddle a change by another thread.
    // Those that return a reference or pointer show the live member, not a snapshot.
    DWORD FailCount() const { return m_dwI2cFailCount; }
    DWORD ChipBand() const { return m_dwChipBand; }
    DWORD CurrentFreq() const { return m_dwCurFreq; }
    const T_SEEK_THRESHOLDS& FmThresholds() const { return m_FmSeek; }
    const T_SEEK_THRESHOLDS& AmThresholds() const { return m_AmSeek; }
    // Tests that both tables are present, not that they hold records: an empty vector in the
    // optional still counts.
    bool HasBackEndTables() const { return m_FmBeTable.has_value() && m_AmBeTable.has_value(); }
    const DWORD* FmFrontEnd() const { return m_dwFmFe; }
    const DWORD* AmFrontEnd() const { return m_dwAmFe; }
    DWORD BandwidthMode() const { return m_dwBwMode; }

private:
    // Being nested, it may reach the private m_csTuner. A source file that creates one needs the
    // full definition first.
    class CLock;
    static bool IsFmFamily(DWORD dwBand) { return dwBand < 2; }
    // Bands 5 and 6 are in neither family, so "not FM" does not mean AM.
    static bool IsAmFamily(DWORD dwBand) { return dwBand >= 2 && dwBand <= 4; }

    // Start-up and band set-up.
    void TDA_HwReset();
    void Tuner_eepromLoader();
    int ReadEeprom(DWORD dwAddr, DWORD dwLen, BYTE* pBuf);
    bool Tuner_GetE2PROM_FE(const BYTE* pHeader, DWORD* pWords);
    bool Tuner_GetE2PROM_BE(const BYTE* pHeader, std::optional<std::vector<BYTE>>& table,
                            T_SEEK_THRESHOLDS& th);
    int TDA_StartUp_Sequence();
    int BootcodeDownload();
    int SetDSPmode(DWORD dwBand);
    int WaitNotBusy();
    int StartAlignment();
    int SetFEparameters(DWORD dwBand);
    int SetIR(DWORD dwBand);
    int SetAfparameter(DWORD dwBand, DWORD dwMin, DWORD dwMax);
    int TDA_SetThresholds(DWORD dwBand);
    int SetBackEnd(DWORD dwBand);
    int TDA_SetWSP_ZAL_patches(DWORD dwBand);
    int TDA_EnableRdsInt();
    int TDA_RdsResync();

    // Operations.
    int ReadSeekStatus(DWORD* pWords);
    void UpdateBandwidth();
    void AppendSeekLog(const DWORD* pStatus);
    void AppendBandwidthLog();

    HANDLE m_hI2C = nullptr;
    DWORD m_dwDeviceId = 0;
    DWORD m_dwI2cFailCount = 0;
    DWORD m_dwRegion;
    DWORD m_dwRdsOption;
    DWORD m_dwCustomer;
    DWORD m_dwChipBand = 0;
    DWORD m_dwCurFreq = 0;
    // The front-end test operations of DebugCtrl write to the chip and leave these two arrays as
    // they were.
    DWORD m_dwFmFe[9] = {};
    DWORD m_dwAmFe[9] = {};
    std::optional<std::vector<BYTE>> m_FmBeTable;  // 7-byte records, then 0xFF
    std::optional<std::vector<BYTE>> m_AmBeTable;
    // OP_SEEK_QU replaces QU in this set and leaves the AM set alone.
    T_SEEK_THRESHOLDS m_FmSeek = {};
    T_SEEK_THRESHOLDS m_AmSeek = {};
    int m_nVolume = 2;
    // Switched by OP_DISS_CTRL_ON and OP_DISS_CTRL_OFF; the latter also puts m_dwBwMode back to 0.
    DWORD m_bAutoBw = 1;
    DWORD m_dwBwMode = 0;
    // DebugCtrl fills each of these triples from one packed word, so the values it sets lie
    // between 0 and 255.
    DWORD m_dwBwIn[3] = {};
    DWORD m_dwBwOut[3] = {};
    // Three values packed a byte each in bits 0 to 23, as in m_dwQualityWord; AppendBandwidthLog
    // takes both apart.
    DWORD m_dwLevelWord = 0;
    DWORD m_dwQualityWord = 0;
    DWORD m_dwBwStatus = 0;
    bool m_bEepromFailed = false;
    std::optional<std::vector<BYTE>> m_BuiltInImage;  // loaded on first use
    bool m_bImageTried = false;
    CRITICAL_SECTION m_csTuner;
};

// The TDA7705's data files on the unit.
inline constexpr const WCHAR* TDA_BOOTCODE_PATH = u"\\ZAL\\System\\TDA7705_BOOT.BIN";
inline constexpr const WCHAR* TDA_EEPROM_IMAGE_PATH = u"\\ZAL\\System\\TDA7705_EEPROM.BIN";
inline constexpr DWORD TDA_EEPROM_SIZE = 1194;
