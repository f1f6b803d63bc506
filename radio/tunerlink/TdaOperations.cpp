// TDA7705 operations after the band set-up: tuning, seek, stereo with the automatic
// bandwidth, mute, volume, and the level and AF services of the RDS library.
#include <cmath>
#include <cstdio>

#include "DatacastLink.h"
#include "Rad_TDA7705.h"
#include "TdaFrame.h"
#include "TdaLock.h"
#include "TdaTestLog.h"
#include "TunerLog.h"

namespace {

constexpr DWORD kXmemLevel = 0x01A03E;    // level word, then quality word
constexpr DWORD kXmemAmLevel = 0x01A1C7;  // level word on the AM family
constexpr DWORD kXmemBwStatus = 0x01A2E4;
constexpr DWORD kXmemStereo = 0x01A0FA;
// GetStereo compares the whole word with this value; any other reading counts as mono.
constexpr DWORD kStereoPilot = 0x7FFFFC;
// Gain word written by both SetVolume and SetMute, so the later of the two calls decides the
// output level.
constexpr DWORD kYmemOutput = 0x01B3C7;
constexpr DWORD kMuteOn = 0x0651E4;
constexpr DWORD kMuteOff = 0x7E1938;
// Counted within one GetSeekStatus call; the good reads need not follow each other directly.
constexpr DWORD kGoodReadsNeeded = 3;
constexpr int kSeekRounds = 5;

// One byte of a packed status word: Bits(0xB04006, 16) is 0xB0, shift 8 gives 0x40 and shift 0
// gives 0x06.
constexpr DWORD Bits(DWORD w, int shift) {
    return (w >> shift) & 0xFF;
}

}  // namespace

int CRad_TDA7705::SetFreq(DWORD* pdwFreq) {
    if (!pdwFreq) return 0;
    CLock lock(this);
    // Stored before the chip is asked, so it holds the requested frequency even when a command
    // fails.
    m_dwCurFreq = *pdwFreq;
    int nOk;
    if (IsFmFamily(m_dwChipBand)) {
        // The FM family takes the frequency times ten, so 8750 is sent as 87500. The second
        // command goes out only if the first succeeded.
        nOk = Command(8, {*pdwFreq * 10}) && Command(26, {2, 4});
        if (nOk) {
            Sleep(100);
            nOk = Command(26, {0});
            // Mode 0 is what UpdateBandwidth records for the same command 26 {0}; keeping the two
            // in step stops it from sending that command again.
            m_dwBwMode = 0;
        }
    } else {
        nOk = Command(8, {*pdwFreq}) && Command(26, {10});
    }
    if (!nOk) TunerLog("ERROR: Tune setp1. SetFrequency !!");
    return nOk ? 1 : 0;
}

int CRad_TDA7705::SeekStart(DWORD dwUp, DWORD dwStep) {
    CLock lock(this);
    m_dwBwMode = 0;
    DWORD dwKhz = IsFmFamily(m_dwChipBand) ? dwStep * 10 : dwStep;
    // A downward step is the two's complement in 24 bits: an FM step of 10 becomes 100 and is sent
    // as 0xFFFF9C. A dwUp value other than 1 seeks down.
    DWORD dwParam = dwUp == 1 ? dwKhz : DWORD(0) - dwKhz;
    return Command(21, {dwParam & tda::kMask24});
}

int CRad_TDA7705::SeekContinue() {
    return Command(23, {1});
}

int CRad_TDA7705::SeekStop() {
    return Command(23, {3});
}

// pWords must hold four words. As the callers use them, word 0 carries the flags, word 1 the
// frequency, and words 2 and 3 the measured values packed one per byte.
int CRad_TDA7705::ReadSeekStatus(DWORD* pWords) {
    const DWORD param = 1;
    return Tda_command_Read(24, std::span<const DWORD>(&param, 1), pWords, 4);
}

int CRad_TDA7705::SeekCancel(DWORD* pdwFreq) {
    CLock lock(this);
    if (pdwFreq) *pdwFreq = 0;  // a seek that never settles reports no frequency
    // The stop command comes first in the test, so it is sent even when the caller passes no
    // frequency pointer; the result is then 0.
    if (!Command(23, {3}) || !pdwFreq) return 0;
    // Polls up to five times, 10 ms apart, until bits 8 and 9 of the status word are both clear.
    // If they never clear or the reads fail, the frequency stays 0 and so does the result.
    for (int i = 0; i < 5; ++i) {
        Sleep(10);
        DWORD dwStatus[4] = {};
        if (ReadSeekStatus(dwStatus) && !(dwStatus[0] & 0x300)) {
            *pdwFreq = IsFmFamily(m_dwChipBand) ? dwStatus[1] / 10 : dwStatus[1];
            break;
        }
    }
    return *pdwFreq != 0 ? 1 : 0;
}

// Appends one tab-separated line per status read: frequency, the G and F flags, then each measured
// byte in hex followed by 0 or 1 for its threshold comparison, and the running count of good
// stops. s must hold the four words of ReadSeekStatus.
void CRad_TDA7705::AppendSeekLog(const DWORD* s) {
    const T_SEEK_THRESHOLDS& th = m_FmSeek;
    DWORD G = (s[0] >> 16) & 1, F = (s[0] >> 17) & 1;
    DWORD MP = Bits(s[2], 16), AC = Bits(s[2], 8), DV = Bits(s[2], 0);
    DWORD FS = Bits(s[3], 16), QU = Bits(s[3], 8), DE = Bits(s[3], 0);
    const char* pszPath = m_dwChipBand == TDA_BAND_AM ? "\\SDMMC Card\\Tunetest_AM.txt"
                                                      : "\\SDMMC Card\\Tunetest.txt";
    TdaAppendLog(pszPath,
                 "%d\t%d\t%d\t%02x\t%02x\t%02x\t%02x\t%02x\t%02x\t%02x\t%02x\t%02x\t%02x\t%02x"
                 "\t%02x\t%d\n",
                 int(s[1]), int(G), int(F), unsigned(FS), unsigned(th.FS < FS), unsigned(QU),
                 unsigned(th.QU < QU), unsigned(DE), unsigned(DE < th.DE), unsigned(MP),
                 unsigned(MP < th.MP), unsigned(AC), unsigned(AC < th.AC), unsigned(DV),
                 unsigned(th.DV < DV), int(TdaGoodSeekCount()));
}

// Bands outside the FM family are decided by the first status read. FM needs three good reads out
// of at most five; failing that, the answer is the band edge if a read that was not good had F
// set, otherwise none. The lock is held throughout, waits included.
_SEEK_RESULT CRad_TDA7705::GetSeekStatus(DWORD dwContext, DWORD* pdwFreq, BYTE* pbyLevel) {
    CLock lock(this);
    const bool bSlowBand = m_dwChipBand == TDA_BAND_AM || m_dwChipBand == TDA_BAND_LW;
    const bool bFm = IsFmFamily(m_dwChipBand);
    _SEEK_RESULT result = SEEK_RESULT_NONE;
    DWORD dwGood = 0;
    for (int nRound = 0; nRound < kSeekRounds; ++nRound) {
        Sleep(bSlowBand ? 100 : 5);
        DWORD s[4] = {};
        // One failed read ends the call with zeroed outputs, even if earlier rounds had good
        // reads.
        if (!ReadSeekStatus(s)) {
            TunerLog("ERROR:Tda_command_Read TDA_ReadSeekStatus \n");
            if (pdwFreq) *pdwFreq = 0;
            if (pbyLevel) *pbyLevel = 0;
            return SEEK_RESULT_NONE;
        }
        const bool G = (s[0] >> 16) & 1, F = (s[0] >> 17) & 1;
        const DWORD FS = Bits(s[3], 16), QU = Bits(s[3], 8), DE = Bits(s[3], 0);
        DWORD dwFreq = bSlowBand ? s[1] : s[1] / 10;
        // Follows the seek, so that AfSearch later returns to the station found and the bandwidth
        // log shows the right frequency.
        m_dwCurFreq = dwFreq;
        if (pdwFreq) *pdwFreq = dwFreq;
        if (TdaTestLogOn()) {
            if (bSlowBand) {
                std::printf("%d [G=%x][F=%x][%08x] FS=%02x %d DE=%02x %d g_goodSCont =%d\n",
                            int(dwFreq), unsigned(G), unsigned(F), unsigned(s[0]), unsigned(FS),
                            int(FS > m_AmSeek.FS), unsigned(DE), int(DE < m_AmSeek.DE),
                            int(TdaGoodSeekCount()));
            } else {
                const T_SEEK_THRESHOLDS& th = m_FmSeek;
                DWORD MP = Bits(s[2], 16), AC = Bits(s[2], 8), DV = Bits(s[2], 0);
                std::printf(
                    "%d [G=%x][F=%x] FS=%02x<%02x %d QU=%02x<%02x %d AC=%02x>%02x %d "
                    "DE=%02x>%02x %d MP=%02x/%02x %d DV=%02x/%02x %d g_goodSCont =%d\n",
                    int(dwFreq), unsigned(G), unsigned(F), unsigned(th.FS), unsigned(FS),
                    int(th.FS < FS), unsigned(th.QU), unsigned(QU), int(th.QU < QU), unsigned(AC),
                    unsigned(th.AC), int(AC < th.AC), unsigned(DE), unsigned(th.DE),
                    int(DE < th.DE), unsigned(MP), unsigned(th.MP), int(MP < th.MP), unsigned(DV),
                    unsigned(th.DV), int(DV < th.DV), int(TdaGoodSeekCount()));
            }
            std::fflush(stdout);
            AppendSeekLog(s);
        }
        // Both branches return, so the loop never reaches a second round here. FS is passed on as
        // the level only for a found station.
        if (!bFm) {
            if (G) {
                if (pbyLevel) *pbyLevel = static_cast<BYTE>(FS);
                return F ? SEEK_RESULT_FOUND_CYCLE : SEEK_RESULT_FOUND;
            }
            return F ? SEEK_RESULT_BAND_EDGE : SEEK_RESULT_NONE;
        }
        // A QU equal to the threshold does not count as good.
        if (G && QU > m_FmSeek.QU) {
            if (++dwGood >= kGoodReadsNeeded) {
                if (pbyLevel) *pbyLevel = static_cast<BYTE>(FS);
                ++TdaGoodSeekCount();
                return F ? SEEK_RESULT_FOUND_CYCLE : SEEK_RESULT_FOUND;
            }
        } else if (F) {
            result = SEEK_RESULT_BAND_EDGE;
        }
    }
    return result;
}

// Refreshes the level, quality and status members and, on FM, picks the bandwidth mode from the
// level. Takes no lock itself: GetStereo calls it with the lock held, so each stereo poll also
// drives the bandwidth.
void CRad_TDA7705::UpdateBandwidth() {
    if (IsAmFamily(m_dwChipBand)) {
        DWORD dwLevel = 0;
        const DWORD params[] = {kXmemAmLevel, 1};
        if (Tda_command_Read(1, params, &dwLevel, 1)) m_dwLevelWord = dwLevel;
        m_dwQualityWord = 0;
        return;
    }
    if (!IsFmFamily(m_dwChipBand)) return;
    DWORD dwStatus = 0, dwLevels[2] = {};
    const DWORD statusParams[] = {kXmemBwStatus, 1};
    const DWORD levelParams[] = {kXmemLevel, 2};
    // Both reads must succeed before a member changes, so status and levels come from the same
    // pass.
    if (!Tda_command_Read(1, statusParams, &dwStatus, 1) ||
        !Tda_command_Read(1, levelParams, dwLevels, 2))
        return;  // nothing to decide on
    m_dwBwStatus = dwStatus;
    m_dwLevelWord = dwLevels[0];
    m_dwQualityWord = dwLevels[1];
    if (TdaTestLogOn()) {
        DWORD FS = Bits(m_dwLevelWord, 16), QQ = Bits(m_dwLevelWord, 8);
        DWORD DE = Bits(m_dwLevelWord, 0), MP = Bits(m_dwQualityWord, 16);
        DWORD AC = Bits(m_dwQualityWord, 8), DV = Bits(m_dwQualityWord, 0);
        // Goes into the log line only; the mode below is chosen from the level word alone.
        int nWouldNarrow =
            m_dwBwStatus >= 4 && FS <= m_dwBwIn[0] && QQ <= m_dwBwIn[1] && AC >= m_dwBwIn[2];
        TunerLog("MODE[%d] Freq[%d] DISS[%d] fs[%d]qq[%d]de[%d]mp[%d]ac[%d]dv[%d] [%d]\n",
                 int(m_dwBwMode), int(m_dwCurFreq), int(m_dwBwStatus), int(FS), int(QQ), int(DE),
                 int(MP), int(AC), int(DV), nWouldNarrow);
        AppendBandwidthLog();
    }
    // With the automatic off, the members above are still refreshed but no command is sent.
    if (!m_bAutoBw) return;
    DWORD dwMode;
    int nOk = 1;
    // Compares the full 24-bit word. A top byte of 0xB8 or more gives mode 5, one below 0xAB gives
    // mode 0, and a level such as 0xB00000 lies between and gives mode 4.
    if (m_dwLevelWord >= 0xB80000)
        dwMode = 5;
    else if (m_dwLevelWord < 0xAB0000)
        dwMode = 0;
    else
        dwMode = 4;
    // Sends a command only on a change, so steady reception costs no extra traffic on each poll.
    if (dwMode == m_dwBwMode) return;
    if (dwMode == 5)
        nOk = Command(26, {1, 4});
    else if (dwMode == 0)
        nOk = Command(26, {0});
    else
        nOk = Command(26, {1, 3});
    if (!nOk) {
        TunerLog("ERROR: DISS Setting !!");
        return;
    }
    // Recorded only after the chip accepted it; after a failure the next poll tries again.
    m_dwBwMode = dwMode;
}

int CRad_TDA7705::GetStereo() {
    CLock lock(this);
    // Its outcome does not affect the answer; a failed stereo read gives 0, the same as mono.
    UpdateBandwidth();
    DWORD dwPilot = 0;
    const DWORD params[] = {kXmemStereo, 1};
    if (!Tda_command_Read(1, params, &dwPilot, 1)) return 0;
    return dwPilot == kStereoPilot ? 1 : 0;
}

int CRad_TDA7705::SetMute(DWORD* pdwMute) {
    // A null pointer or a value other than 1 unmutes. Unmuting writes a fixed gain rather than the
    // one set by SetVolume, and the result is 1 whether or not the command succeeded.
    DWORD dwValue = (pdwMute && *pdwMute == 1) ? kMuteOn : kMuteOff;
    Command(5, {kYmemOutput, dwValue});
    return 1;
}

// Volume in dB (0 = full scale, negative = quieter) as the chip's fixed-point gain.
int CRad_TDA7705::SetVolume(int* pnVolume) {
    if (!pnVolume) return 0;
    CLock lock(this);
    m_nVolume = *pnVolume;
    // -20 dB gives 0.1 and the word 0x0CCCCC. 0 dB gives 1.0, which RealToFixed limits to
    // 0x7FFFFF, as it does for positive values.
    double dGain = std::pow(10.0, *pnVolume / 20.0);
    return Command(5, {kYmemOutput, tda::RealToFixed(dGain)});
}

int CRad_TDA7705::GetVolume(int* pnVolume) {
    if (!pnVolume) return 0;
    DWORD dwWord = 0;
    const DWORD params[] = {kYmemOutput, 1};
    if (!Tda_command_Read(2, params, &dwWord, 1)) return 0;
    // Computed from the word in the chip, not from m_nVolume, so it also reflects SetMute: kMuteOn
    // reads back as -26 dB and kMuteOff as 0. A gain of zero or less has no logarithm and is
    // reported as -120.
    double dGain = tda::FixedToReal(dwWord);
    *pnVolume = dGain > 0 ? static_cast<int>(std::lround(20.0 * std::log10(dGain))) : -120;
    return 1;
}

int CRad_TDA7705::GetAfRefLevel(BYTE* pbyLevel) {
    if (pbyLevel) *pbyLevel = 0;
    return 0;
}

// The result is 1 outside FM and after failed reads too, with the level left at 0; callers cannot
// tell a missing reading from a level of zero. The two reads are independent here, so one may
// update its members without the other.
int CRad_TDA7705::LevelChk(BYTE* pbyLevel) {
    if (!pbyLevel) return 0;
    *pbyLevel = 0;
    CLock lock(this);
    if (m_dwChipBand != TDA_BAND_FM) return 1;
    DWORD dwStatus = 0, dwLevels[2] = {};
    const DWORD statusParams[] = {kXmemBwStatus, 1};
    const DWORD levelParams[] = {kXmemLevel, 2};
    if (Tda_command_Read(1, statusParams, &dwStatus, 1)) m_dwBwStatus = dwStatus;
    if (Tda_command_Read(1, levelParams, dwLevels, 2)) {
        m_dwLevelWord = dwLevels[0];
        m_dwQualityWord = dwLevels[1];
        *pbyLevel = static_cast<BYTE>(Bits(m_dwLevelWord, 16));
    }
    return 1;
}

// Measures one alternative frequency: command 7, a 10 ms wait, then the top byte of the third word
// from command 19. The level stays 0 when a step fails or the band is not FM. m_dwCurFreq is left
// alone.
int CRad_TDA7705::AfChk(DWORD dwFreq, BYTE* pbyLevel) {
    if (!pbyLevel) return 0;
    *pbyLevel = 0;
    CLock lock(this);
    if (m_dwChipBand != TDA_BAND_FM) return 0;
    if (!Command(7, {dwFreq * 10})) return 0;
    Sleep(10);
    DWORD dwQuality[3] = {};
    if (Tda_command_Read(19, {}, dwQuality, 3))
        *pbyLevel = static_cast<BYTE>(Bits(dwQuality[2], 16));
    TunerLog("[Tunerlink] AfChk level %d freq %d\n", int(*pbyLevel), int(dwFreq));
    return 0;
}

// Measures a list of alternative frequencies and then goes back to m_dwCurFreq. A failed level
// read is stored as 0. Both arrays must hold byCount entries.
int CRad_TDA7705::AfSearch(DWORD* pdwFreqs, BYTE byCount, BYTE* pbyLevels, int nReserved) {
    if (!pbyLevels || (byCount > 0 && !pdwFreqs)) return 0;
    CLock lock(this);
    if (m_dwChipBand != TDA_BAND_FM) {
        for (BYTE i = 0; i < byCount; ++i) pbyLevels[i] = 0;
        return 1;
    }
    auto afLevel = [this]() -> BYTE {
        DWORD dwQuality[3] = {};
        if (!Tda_command_Read(19, {}, dwQuality, 3)) return 0;
        return static_cast<BYTE>(Bits(dwQuality[2], 16));
    };
    // The chip reports each measurement at the next one: the level read after frequency
    // i is that of frequency i - 1, and the tuned-frequency step yields the last.
    if (byCount > 0) {
        pbyLevels[0] = 0;
        Command(13, {pdwFreqs[0] * 10});
        Sleep(10);
        // With three frequencies, the level read after sending [1] goes to entry 0, the one after
        // [2] to entry 1, and command 14 below yields entry 2.
        for (BYTE i = 1; i < byCount; ++i) {
            Command(13, {pdwFreqs[i] * 10});
            pbyLevels[i - 1] = afLevel();
            Sleep(5);
        }
        Command(14, {});
        pbyLevels[byCount - 1] = afLevel();
    }
    // Sent even for an empty list; takes the tuner back to the current station.
    Command(15, {m_dwCurFreq * 10});
    Sleep(10);
    TunerLog("AfSerch result:\n");
    for (BYTE i = 0; i < byCount; ++i)
        TunerLog("af[%d:%5d] => %3d\n", int(i), int(pdwFreqs[i]), int(pbyLevels[i]));
    return 1;
}

int CRad_TDA7705::AfChg(DWORD dwFreq, int nMode) {
    CLock lock(this);
    if (m_dwChipBand != TDA_BAND_FM) return 0;
    if (!Command(16, {dwFreq * 10})) return 0;
    // Unlike in SetFreq, updated only once the chip took the change, so a refused switch keeps the
    // old station.
    m_dwCurFreq = dwFreq;
    Sleep(10);
    // Takes the lock a second time, which works because the lock is re-entrant.
    TDA_RdsResync();
    Sleep(10);
    return 1;
}

int CRad_TDA7705::AfChgEnd() {
    return 1;
}

// Datacast is called without the tuner lock: its AF thread calls back into the tuner.
int CRad_TDA7705::RdsStart(DWORD dwFreq, int nFlag) {
    // Stops any running session before the resync and the new start. TDA_RdsResync holds the lock
    // only for its own command, so it is free again when Datacast starts.
    DatacastLink().pfnRdsStop();
    TDA_RdsResync();
    return DatacastLink().pfnRdsStart(dwFreq, nFlag);
}

int CRad_TDA7705::RdsStop() {
    return DatacastLink().pfnRdsStop();
}
