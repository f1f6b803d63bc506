// Test operations of the hidden test mode and the test logs on the card.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Rad_TDA7705.h"
#include "TdaFrame.h"
#include "TdaLock.h"
#include "TdaTestLog.h"
#include "TunerLog.h"
#include "ce/storage.h"

namespace {

// Atomic, so that TdaTestLogOn can be asked without the tuner lock.
std::atomic<bool> g_bTestLog{false};
DWORD g_goodSCont = 0;

// These are the low seven bits of dwOp, in decimal: OP_STATUS is 80, that is 0x50, and not the
// read bit 0x80. Numbers left out here end in the default case and give 0.
enum : DWORD {
    OP_FE_PARAMS = 0,
    OP_FE_PARAMS_2 = 1,
    OP_GAINS = 2,
    OP_XTAL = 3,
    OP_TUNE_TEST = 4,
    OP_DISS_BW = 6,
    OP_PILOT = 7,
    OP_SEEK_QU = 65,
    OP_DISS_CTRL_IN = 70,
    OP_DISS_CTRL_OUT = 71,
    OP_DISS_CTRL_ON = 72,
    OP_DISS_CTRL_OFF = 73,
    OP_STATUS = 80,
    OP_TEST_LOG = 127,
};
// Added to an operation to read instead of write: 0x03 writes OP_XTAL, 0x83 reads it. Operations
// that do not look at bRead act the same either way.
constexpr DWORD kReadBit = 0x80;

// Copies the caller's input only when it holds all the operation needs.
template <class T>
bool TakeIn(const DWORD* pIn, DWORD dwInLen, T* pValues, size_t n) {
    // The length is in bytes, so three doubles need 24. Longer input is accepted and the rest
    // ignored.
    if (!pIn || dwInLen < n * sizeof(T)) {
        TunerLog("[Tunerlink] Warning: test operation input too short (%u bytes)\n",
                 unsigned(dwInLen));
        return false;
    }
    // The input is typed as DWORD but may carry doubles; copying bytes avoids reading them through
    // a pointer of the wrong type or alignment.
    std::memcpy(pValues, pIn, n * sizeof(T));
    return true;
}

// Copies at most outLen bytes of what the operation produced.
void GiveOut(DWORD* pOut, DWORD dwOutLen, const void* pValues, size_t nBytes) {
    // Without a buffer the result is dropped, and the operation still reports success.
    if (!pOut) return;
    // A short buffer gets a cut result without an error: with 8 bytes, OP_GAINS gives its first
    // double alone.
    std::memcpy(pOut, pValues, std::min<size_t>(nBytes, dwOutLen));
}

}  // namespace

bool TdaTestLogOn() {
    return g_bTestLog.load();
}
void TdaSetTestLog(bool bOn) {
    g_bTestLog.store(bOn);
}
// Gives the counter itself, so callers change it through the reference. It is a plain DWORD, and
// callers on several threads must take turns.
DWORD& TdaGoodSeekCount() {
    return g_goodSCont;
}

// The file is opened and closed for each call, so a written line does not wait in an open stream.
// If it cannot be opened, for instance with no card, the line is silently dropped.
void TdaAppendLog(const char* pszCePath, const char* pszFormat, ...) {
    FILE* f = ce_fopen(pszCePath, "a");
    if (!f) return;
    va_list args;
    va_start(args, pszFormat);
    std::vfprintf(f, pszFormat, args);
    va_end(args);
    std::fclose(f);
}

// The AM file is for band 2 alone; LW and the other bands share the second file. The columns do
// not follow the byte order: a level word of 0x123456 puts 18, 52 and 86 in columns 3, 4 and 7.
void CRad_TDA7705::AppendBandwidthLog() {
    const char* pszPath = m_dwChipBand == TDA_BAND_AM ? "\\SDMMC Card\\Tunetest_AM_mf.txt"
                                                      : "\\SDMMC Card\\Tunetest_mf.txt";
    auto b = [](DWORD w, int s) { return int((w >> s) & 0xFF); };
    TdaAppendLog(pszPath, "%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t\n", int(m_dwCurFreq), int(m_dwBwMode),
                 b(m_dwLevelWord, 16), b(m_dwLevelWord, 8), b(m_dwQualityWord, 8),
                 b(m_dwQualityWord, 16), b(m_dwLevelWord, 0), b(m_dwQualityWord, 0));
}

int CRad_TDA7705::DebugCtrl(DWORD dwOp, DWORD* pIn, DWORD dwInLen, DWORD* pOut, DWORD dwOutLen) {
    // Held to the end, so that operations made of several commands are not mixed with another
    // thread's.
    CLock lock(this);
    const bool bRead = (dwOp & kReadBit) != 0;
    // Reads one word. An empty result means a failed read, which keeps it apart from a word that
    // is 0. The 0x01A... addresses here go with command 1, the 0x01B... ones with command 2.
    auto readMem = [this](DWORD dwCmd, DWORD dwAddr) -> std::optional<DWORD> {
        DWORD w = 0;
        const DWORD params[] = {dwAddr, 1};
        if (!Tda_command_Read(dwCmd, params, &w, 1)) return std::nullopt;
        return w;
    };
    switch (dwOp & 0x7F) {
        case OP_FE_PARAMS:
        case OP_FE_PARAMS_2: {
            DWORD w[9] = {};
            if (bRead) {
                // Each pair is a start index and a count. Index 15 does not follow 7, so it lands
                // in w[8] and the caller sees nine words without a gap.
                const DWORD p0[] = {0, 7}, p7[] = {7, 1}, p15[] = {15, 1};
                if (!Tda_command_Read(18, p0, w, 7) || !Tda_command_Read(18, p7, w + 7, 1) ||
                    !Tda_command_Read(18, p15, w + 8, 1))
                    return 0;
                GiveOut(pOut, dwOutLen, w, sizeof w);
                return 1;
            }
            if (!TakeIn(pIn, dwInLen, w, 9)) return 0;
            // All three writes are sent even if an earlier one fails; the result is 1 only when
            // all succeeded.
            int a = Command(9, {0, w[0], w[1], w[2], w[3], w[4], w[5], w[6]});
            int b = Command(9, {7, w[7]});
            int c = Command(9, {15, w[8]});
            return a && b && c;
        }
        case OP_GAINS: {
            if (bRead) {
                auto x = readMem(1, 0x01A0F9), y1 = readMem(2, 0x01B156), y2 = readMem(2, 0x01B154);
                if (!x || !y1 || !y2) return 0;
                double d[3] = {tda::FixedToReal(*x), tda::FixedToReal(*y1), tda::FixedToReal(*y2)};
                GiveOut(pOut, dwOutLen, d, sizeof d);
                return 1;
            }
            double d[3] = {};
            if (!TakeIn(pIn, dwInLen, d, 3)) return 0;
            // d[0] is not written, but the input keeps the three-double layout of the read. If the
            // first command fails, the second is not sent.
            return Command(5, {0x01B156, tda::RealToFixed(d[1])}) &&
                   Command(5, {0x01B154, tda::RealToFixed(d[2])});
        }
        case OP_XTAL: {
            if (bRead) {
                auto x = readMem(1, 0x01A077), y = readMem(2, 0x01B200);
                if (!x || !y) return 0;
                double d[2] = {tda::FixedToReal(*x), tda::FixedToReal(*y)};
                GiveOut(pOut, dwOutLen, d, sizeof d);
                return 1;
            }
            double d = 0;
            // Takes one double, for the address that the read returns second, so a buffer from the
            // read cannot be passed back as it is.
            if (!TakeIn(pIn, dwInLen, &d, 1)) return 0;
            DWORD w = tda::RealToFixed(d);
            TunerLog("TDA_CTRL_OP_XTAL WRITE _ %1.8f [%08x] \n", d, unsigned(w));
            return Command(5, {0x01B200, w});
        }
        case OP_TUNE_TEST:
            return Command(8, {89300, 1});
        case OP_DISS_BW: {
            if (bRead) {
                auto w = readMem(2, 0x01B22D);
                if (!w) return 0;
                TunerLog("[TDA_CTRL_OP_DISS_BW Get %d] \n", int(*w));
                GiveOut(pOut, dwOutLen, &*w, sizeof(DWORD));
                return 1;
            }
            DWORD w = 0;
            if (!TakeIn(pIn, dwInLen, &w, 1)) return 0;
            TunerLog("[TDA_CTRL_OP_DISS_BW Set %d] \n", int(w));
            // The chip gets the masked value, while the log line above shows the word as it was
            // given.
            return Command(5, {0x01B22D, w & tda::kMask24});
        }
        case OP_PILOT: {
            if (bRead) {
                auto y = readMem(2, 0x01B05D), x = readMem(1, 0x01A0FA);
                if (!y || !x) return 0;
                // Scaled by 16 against the stored value, and the write divides by 16 to match: 8.0
                // is stored as 0.5.
                double d[2] = {tda::FixedToReal(*y) * 16, tda::FixedToReal(*x)};
                TunerLog("fm_spct [%06x][%1.8f]\n", unsigned(*y), d[0]);
                TunerLog("fm_pilot_zm1 [%06x][%1.8f]\n", unsigned(*x), d[1]);
                GiveOut(pOut, dwOutLen, d, sizeof d);
                return 1;
            }
            double d = 0;
            if (!TakeIn(pIn, dwInLen, &d, 1)) return 0;
            DWORD w = tda::RealToFixed(d / 16);
            TunerLog("fm_spct [%06x][%1.8f]\n", unsigned(w), d);
            return Command(5, {0x01B05D, w});
        }
        case OP_SEEK_QU: {
            DWORD w = 0;
            if (!TakeIn(pIn, dwInLen, &w, 1)) return 0;
            // Changes the stored threshold and sends nothing to the chip here.
            m_FmSeek.QU = w;
            TunerLog("m_nFmSeek_info[QUTH]=0x%02x \n", unsigned(w));
            return 1;
        }
        case OP_DISS_CTRL_IN:
        case OP_DISS_CTRL_OUT: {
            DWORD w = 0;
            if (!TakeIn(pIn, dwInLen, &w, 1)) return 0;
            DWORD* pTh = (dwOp & 0x7F) == OP_DISS_CTRL_IN ? m_dwBwIn : m_dwBwOut;
            // Unpacks three bytes, highest first, and ignores bits 24 to 31: 0x281E14 gives 40, 30
            // and 20.
            pTh[0] = (w >> 16) & 0xFF;
            pTh[1] = (w >> 8) & 0xFF;
            pTh[2] = w & 0xFF;
            TunerLog((dwOp & 0x7F) == OP_DISS_CTRL_IN ? "TDA_CTRL_OP_DISS_CTRL_IN [%d][%d][%d] \n"
                                                      : "TDA_CTRL_OP_DISS_CTRL_OUT [%d][%d][%d] \n",
                     int(pTh[0]), int(pTh[1]), int(pTh[2]));
            return 1;
        }
        case OP_DISS_CTRL_ON:
            TunerLog("TDA_CTRL_OP_DISS_CTRL_ON \n");
            m_bAutoBw = 1;
            return 1;
        case OP_DISS_CTRL_OFF:
            TunerLog("TDA_CTRL_OP_DISS_CTRL_OFF \n");
            m_bAutoBw = 0;
            // Flag and mode are cleared before the command, so they stay cleared even when it
            // fails and 0 is returned.
            m_dwBwMode = 0;
            if (!Command(26, {0})) {
                TunerLog("ERROR: Tune setp1. SetFrequency !!");
                return 0;
            }
            return 1;
        case OP_STATUS: {
            // Five stored words, 20 bytes, with no read from the chip. Asking for the status also
            // turns the test log on.
            DWORD w[5] = {m_dwCurFreq, m_dwLevelWord, m_dwQualityWord, m_dwBwStatus, m_dwBwMode};
            GiveOut(pOut, dwOutLen, w, sizeof w);
            TdaSetTestLog(true);
            return 1;
        }
        case OP_TEST_LOG:
            // A toggle, so after an OP_STATUS the first call switches the log off.
            if (TdaTestLogOn()) {
                std::printf("======BYE BYE Tunetest.exe APP======\n");
                TdaSetTestLog(false);
            } else {
                std::printf("======START Tunetest.exe APP======\n");
                TdaSetTestLog(true);
            }
            std::fflush(stdout);
            return 1;
        default:
            return 0;
    }
}
