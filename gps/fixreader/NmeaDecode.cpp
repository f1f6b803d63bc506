// The receiver test's measuring core: framing, checksum, sentence decoding, statistics.
#include "NmeaDecode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "CsLock.h"
#include "NmeaPort.h"
#include "ce/clock.h"
#include "ce/codepage.h"
#include "ce/debug.h"
#include "ce/format.h"
#include "ce/thread.h"

namespace {

enum ViewKind { kListClear, kListAdd, kListRedraw, kItemText, kBeep, kUpdateView };

constexpr BYTE kFirstSignalCn = 15;  // dB-Hz
constexpr int kMeasureMinSeconds = 10;
constexpr int kTimeSyncDateLimit = 70716;  // yymmdd: receivers report an older date until synced
constexpr int kTop4Bins = 55;

std::string_view Field(const std::vector<std::string_view>& f, size_t i) {
    return i < f.size() ? f[i] : std::string_view{};
}

// atoi of a field: optional sign, then digits.
long Num(std::string_view s) {
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9' && v < 1000000; ++i)
        v = v * 10 + (s[i] - '0');
    return neg ? -v : v;
}

template <class T>
T Clamped(long v, long lo, long hi) {
    return static_cast<T>(std::clamp(v, lo, hi));
}

std::u16string Widen(std::string_view s) {
    return ce::widen(s, ce::kLatin1).value_or(u"");
}

// Characters [pos, pos + n) of a field, as far as it has them.
std::string_view Part(std::string_view s, size_t pos, size_t n) {
    return pos < s.size() ? s.substr(pos, n) : std::string_view{};
}

bool HexDigitsOf(BYTE sum, std::string_view digits) {
    static const char kHex[] = "0123456789ABCDEF";
    return digits.size() == 2 && digits[0] == kHex[sum >> 4] && digits[1] == kHex[sum & 15];
}

// ddmm.mmmm into whole degrees, minutes and seconds, in single precision. A field that holds
// no such angle (a number too large for one, an infinity, not a number) reads as an empty one.
void SplitAngle(std::string_view field, int* d, int* m, int* s) {
    std::string text(field);
    float v = static_cast<float>(std::atof(text.c_str()));
    if (!(std::fabs(v) < 100000.0f)) v = 0.0f;
    *d = static_cast<int>(v * 0.01f);
    float minutes = v - 100.0f * static_cast<float>(*d);
    *m = static_cast<int>(minutes);
    *s = static_cast<int>((minutes - static_cast<float>(*m)) * 60.0f);
}

}  // namespace

CNmeaDecoder::CNmeaDecoder() {
    InitializeCriticalSection(&m_cs);
}

CNmeaDecoder::~CNmeaDecoder() {
    StopThread(5000);
    CloseFiles();
    DeleteCriticalSection(&m_cs);
}

void CNmeaDecoder::SetSettings(const T_NMEA_TEST_SETTINGS& settings) {
    CsLock lock(m_cs);
    m_settings = settings;
}

void CNmeaDecoder::Show(int kind, int id, std::u16string text) {
    m_ops.push_back({kind, id, std::move(text)});
}

void CNmeaDecoder::FlushView() {
    std::vector<ViewOp> ops;
    {
        CsLock lock(m_cs);
        ops.swap(m_ops);
    }
    if (!m_pView) return;
    for (const ViewOp& op : ops) {
        switch (op.kind) {
            case kListClear:
                m_pView->ListClear();
                break;
            case kListAdd:
                m_pView->ListAdd(op.text.c_str());
                break;
            case kListRedraw:
                m_pView->ListSetRedraw(op.id);
                break;
            case kItemText:
                m_pView->SetItemText(op.id, op.text.c_str());
                break;
            case kBeep:
                m_pView->Beep();
                break;
            case kUpdateView:
                m_pView->UpdateView();
                break;
        }
    }
}

DWORD CNmeaDecoder::SecondsSince(DWORD tick) const {
    return (GetTickCount() - tick) / 1000;
}

void CNmeaDecoder::StatsReset() {
    CsLock lock(m_cs);
    for (T_NMEA_SAT& sat : m_aSat) {
        sat.lCnSum = 0;
        sat.lReports = 0;
    }
    m_stats = {};
    m_satUse.reset();
    m_timeSync.reset();
    m_constellation.reset();
    m_firstSignal.reset();
}

void CNmeaDecoder::RestartLocked() {
    m_dwStart = GetTickCount();
    NmeaRingReset();
    m_nRmcCount = 0;
    StatsReset();
    m_bMeasuring = true;
}

void CNmeaDecoder::MeasureRestart() {
    CsLock lock(m_cs);
    RestartLocked();
}

void CNmeaDecoder::PushByte(BYTE b) {
    if (b == '$') {
        m_szSentence[0] = '$';
        m_nLen = 1;
        m_bReceiving = true;
        m_bOverlong = false;
    } else if (b == '\n') {
        m_bReceiving = false;
    } else if (b == '\r') {
        if (m_nLen > 0) {
            m_szSentence[m_nLen] = '\0';
            std::string_view text(m_szSentence, m_nLen);
            m_nLen = 0;
            m_bReceiving = false;
            ++m_uSentences;
            if (text[0] == '$') HandleSentence(text);
        } else if (m_bOverlong) {
            m_bOverlong = false;
            ++m_uSentences;
        }
    } else if (m_bReceiving) {
        if (m_nLen + 1 >= kNmeaSentenceMax) {
            // Longer than any NMEA sentence: dropped whole, never cut into a false one.
            ce::log_line("NMEA", "Warning: sentence longer than %d characters dropped",
                         kNmeaSentenceMax - 1);
            m_nLen = 0;
            m_bReceiving = false;
            m_bOverlong = true;
        } else {
            m_szSentence[m_nLen++] = static_cast<char>(b);
        }
    }
}

void CNmeaDecoder::HandleSentence(std::string_view text) {
    {
        CsLock lock(m_cs);
        size_t star = text.find('*');
        bool ok = text.size() > 1 && star != std::string_view::npos && star >= 1 &&
                  HexDigitsOf(NmeaChecksum(text.data() + 1, star - 1), text.substr(star + 1));
        if (!ok) {
            bool restart = (text.size() > 2 && text[1] == 'V' && text[2] == 'e') ||
                           (text.size() > 5 && text[5] == 'X');
            if (restart) {
                Show(kListClear, 0, {});
                RestartLocked();
            }
            Show(kListAdd, 0, Widen(text));
            Show(kBeep, 0, {});
        } else {
            if (m_fpLog) {
                std::fwrite(text.data(), 1, text.size(), m_fpLog);
                std::fputc('\n', m_fpLog);
                std::fflush(m_fpLog);
            }
            if (text.size() > 1 && text[1] != ' ') {
                std::vector<std::string_view> f;
                std::string_view body = text.substr(1, star - 1);
                while (f.size() < kNmeaMaxFields) {
                    size_t comma = body.find(',');
                    f.push_back(body.substr(0, comma));
                    if (comma == std::string_view::npos) break;
                    body.remove_prefix(comma + 1);
                }
                std::string_view id = f[0];
                if (id == "GPGGA")
                    DecodeGga(f);
                else if (id == "GPGSA")
                    DecodeGsa(f);
                else if (id == "GPGSV")
                    DecodeGsv(f);
                else if (id == "GPRMC")
                    DecodeRmc(f);
                else if (id == "PSRFTXT")
                    Show(kListAdd, 0, Widen(text));
            }
        }
    }
    FlushView();
}

void CNmeaDecoder::DecodeGga(const std::vector<std::string_view>& f) {
    if (Field(f, 1).empty()) {
        m_nSatsUsed = 0;
        return;
    }
    m_nFixQuality = f.size() > 6 ? static_cast<int>(Num(f[6])) : 0;
    m_nSatsUsed = f.size() >= 8 ? static_cast<int>(Num(f[7])) : 0;
    if (m_nSatsUsed < 1 && m_firstSignal) {
        m_satUse = static_cast<int>(SecondsSince(*m_firstSignal));
        Show(kItemText, IDC_NMEA_SAT_USE, ce::format(u"%d", *m_satUse));
    }
}

void CNmeaDecoder::DecodeGsa(const std::vector<std::string_view>& f) {
    for (int id = 1; id <= kNmeaMaxSat; ++id) m_aSat[id].bUsed = false;
    for (size_t i = 3; i <= 14; ++i) {
        std::string_view v = Field(f, i);
        if (v.empty()) continue;
        long id = Num(v);
        if (id >= 1 && id <= kNmeaMaxSat) m_aSat[id].bUsed = true;
    }
}

void CNmeaDecoder::DecodeGsv(const std::vector<std::string_view>& f) {
    if (f.size() <= 4) return;
    long k = Num(f[2]);
    m_nSatsInView = static_cast<int>(Num(f[3]));
    if (k == 1) {
        for (int id = 1; id <= kNmeaMaxSat; ++id) {
            m_aSat[id].bCn = 0;
            m_aSat[id].sAzimuth = 0;
            m_aSat[id].bHeard = false;
        }
    }
    for (size_t i = 1; i <= 4; ++i) {
        long id = Num(Field(f, 4 * i));
        if (id >= 1 && id <= kNmeaMaxSat) {
            T_NMEA_SAT& sat = m_aSat[id];
            std::string_view cn = Field(f, 4 * i + 3);
            if (!cn.empty()) {
                sat.bCn = Clamped<BYTE>(Num(cn), 0, 255);
                sat.bHeard = true;
            } else {
                sat.bCn = 0;
            }
            sat.sAzimuth = Clamped<short>(Num(Field(f, 4 * i + 2)), -32768, 32767);
            sat.bElevation = Clamped<BYTE>(Num(Field(f, 4 * i + 1)), 0, 255);
            if (sat.bCn > 0) {
                sat.lCnSum += sat.bCn;
                sat.lReports += 1;
            }
        }
        if (4 * (k - 1) + static_cast<long>(i) == m_nSatsInView) break;
    }
}

void CNmeaDecoder::ShowTop4() {
    int bins[kTop4Bins] = {};
    for (int id = 1; id <= kNmeaMaxSat; ++id) ++bins[std::min<int>(m_aSat[id].bCn, kTop4Bins - 1)];
    int total = 0, sum = 0;
    std::optional<std::u16string> text;
    for (int x = kTop4Bins - 1; x >= 1; --x) {
        total += bins[x];
        sum += x * bins[x];
        if (total < 3) {
            text = u"---";
        } else if (total == 4) {
            text = ce::format(u"%d(%d)", sum / total, total);
            break;
        }
    }
    if (text) Show(kItemText, IDC_NMEA_TOP4, std::move(*text));
}

void CNmeaDecoder::DecodeRmc(const std::vector<std::string_view>& f) {
    std::string_view timef = Field(f, 1), status = Field(f, 2), lat = Field(f, 3), ns = Field(f, 4),
                     lon = Field(f, 5), ew = Field(f, 6), datef = Field(f, 9);
    std::string date = std::string(Part(datef, 4, 2)) + "/" + std::string(Part(datef, 2, 2)) + "/" +
                       std::string(Part(datef, 0, 2));
    std::string time = std::string(Part(timef, 0, 2)) + ":" + std::string(Part(timef, 2, 2)) + ":" +
                       std::string(Part(timef, 4, 2));
    int latD = 0, latM = 0, latS = 0, lonD = 0, lonM = 0, lonS = 0;
    std::string_view latH, lonH;
    if (!lat.empty()) {
        SplitAngle(lat, &latD, &latM, &latS);
        SplitAngle(lon, &lonD, &lonM, &lonS);
        latH = ns;
        lonH = ew;
    }
    bool fix = status == "A";
    if (fix) {
        ++m_stats.nFixes;
        if (m_nSatsUsed < 4) ++m_stats.nFixes2D;
        m_stats.nUsedSum += m_nSatsUsed;
        if (!m_timeSync) Show(kItemText, IDC_NMEA_TIME_SYNC, u"0");
    } else {
        ++m_stats.nAcquisition;
        long yymmdd =
            Num(Part(datef, 4, 2)) * 10000 + Num(Part(datef, 2, 2)) * 100 + Num(Part(datef, 0, 2));
        if (!m_timeSync && m_firstSignal && yymmdd < kTimeSyncDateLimit) {
            m_timeSync = static_cast<int>(SecondsSince(*m_firstSignal));
            Show(kItemText, IDC_NMEA_TIME_SYNC, ce::format(u"%d", *m_timeSync));
        }
    }
    ++m_stats.nAllRmc;

    if (m_bMeasuring) {
        m_nTtff = static_cast<int>(SecondsSince(m_dwStart));
        if (fix && m_nTtff > kMeasureMinSeconds) {
            m_bMeasuring = false;
            // A fix at the first second that may end the measurement reads as 0: the
            // factory's result files count it so.
            if (m_nTtff == kMeasureMinSeconds + 1) m_nTtff = 0;
            Show(kBeep, 0, {});
        }
    }

    Show(kListRedraw, FALSE, {});
    Show(kListClear, 0, {});
    std::u16string wdate = Widen(date), wtime = Widen(time);
    Show(kItemText, IDC_NMEA_TTFF,
         ce::format(u"20%s %s TTFF:%d분%d초", wdate.c_str(), wtime.c_str(), m_nTtff / 60,
                    m_nTtff % 60));
    const char16_t* state = !fix ? u"탐색중" : m_nFixQuality == 2 ? u"위치계산(D)" : u"위치계산";
    std::u16string wlatH = Widen(latH), wlonH = Widen(lonH);
    Show(kListAdd, 0,
         ce::format(u"%s, %02d %02d %02d%s, %02d %02d %02d%s", state, latD, latM, latS,
                    wlatH.c_str(), lonD, lonM, lonS, wlonH.c_str()));
    Show(kListAdd, 0, ce::format(u"사용위성수:%d개/가시위성수:%d", m_nSatsUsed, m_nSatsInView));
    Show(kListAdd, 0, u"위성 C/N 방위 고도 평균C/N[횟수]");
    for (int id = 1; id <= kNmeaMaxSat; ++id) {
        const T_NMEA_SAT& sat = m_aSat[id];
        if (sat.lReports <= 0 || sat.bCn == 0) continue;
        Show(kListAdd, 0,
             ce::format(u" %02d   %02d  %03d  %03d  %3.1f[%03d]", id, sat.bCn, sat.sAzimuth,
                        sat.bElevation,
                        static_cast<double>(static_cast<float>(sat.lCnSum) /
                                            static_cast<float>(sat.lReports)),
                        static_cast<int>(sat.lReports)));
    }
    Show(kUpdateView, 0, {});

    bool anyAzimuth = false;
    for (int id = 1; id <= kNmeaMaxSat; ++id) anyAzimuth |= m_aSat[id].sAzimuth != 0;
    if (!anyAzimuth && m_firstSignal) {
        m_constellation = static_cast<int>(SecondsSince(*m_firstSignal));
        Show(kItemText, IDC_NMEA_CONSTELLATION, ce::format(u"%d", *m_constellation));
    } else if (!m_constellation) {
        Show(kItemText, IDC_NMEA_CONSTELLATION, u"0");
    }

    if (!m_firstSignal && m_bMeasuring) {
        for (int id = 1; id <= kNmeaMaxSat; ++id) {
            if (m_aSat[id].bCn > kFirstSignalCn) {
                m_firstSignal = GetTickCount();
                Show(kItemText, IDC_NMEA_FIRST_SIGNAL,
                     ce::format(u"%d", static_cast<int>(SecondsSince(m_dwStart))));
                break;
            }
        }
    }

    ShowTop4();

    if (m_fpTxt && !m_bMeasuring) {
        std::fprintf(m_fpTxt, "%s,%d,|", time.c_str(), m_nTtff);
        for (int id = 1; id <= 31; ++id) std::fprintf(m_fpTxt, ",%d", m_aSat[id].bCn);
        std::fputc('\n', m_fpTxt);
        std::fflush(m_fpTxt);
    }
    if (m_fpResult && m_nRmcCount == 0) WriteClockLines(date, time);

    ++m_nRmcCount;
    if (m_nRmcCount == m_settings.nTestLength) {
        if (m_fpResult) {
            WriteClockLines(date, time);
            WriteReportLocked();
        }
        Show(kBeep, 0, {});
        Show(kListAdd, 0, u"============ TEST ENDED =============");
    }
    Show(kItemText, IDC_NMEA_RMC_COUNT, ce::format(u"%d", m_nRmcCount));
    Show(kListRedraw, TRUE, {});
}

BOOL CNmeaDecoder::StartThread() {
    if (m_hThread) return FALSE;
    m_bStop = false;
    m_hThread = CreateThread(nullptr, 0, NmeaDecodeThread, this, 0, nullptr);
    return m_hThread ? TRUE : FALSE;
}

bool CNmeaDecoder::StopThread(DWORD timeout_ms) {
    m_bStop = true;
    if (!m_hThread) return true;
    if (WaitForSingleObject(m_hThread, timeout_ms) != WAIT_OBJECT_0) return false;
    CloseHandle(m_hThread);
    m_hThread = nullptr;
    return true;
}

void CNmeaDecoder::Run() {
    while (!m_bStop.load()) {
        NmeaRingLock();
        int b = NmeaRingTake();
        NmeaRingUnlock();
        if (b < 0) {
            Sleep(20);
            continue;
        }
        PushByte(static_cast<BYTE>(b));
    }
}

DWORD WINAPI NmeaDecodeThread(LPVOID decoder) {
    static_cast<CNmeaDecoder*>(decoder)->Run();
    return 0;
}

void CNmeaDecoder::GetSatellites(T_NMEA_SAT (&sats)[kNmeaMaxSat + 1]) const {
    CsLock lock(m_cs);
    std::copy(std::begin(m_aSat), std::end(m_aSat), std::begin(sats));
}

#define NMEA_GETTER(type, name, expr) \
    type CNmeaDecoder::name() const { \
        CsLock lock(m_cs);            \
        return expr;                  \
    }
NMEA_GETTER(T_NMEA_STATS, GetStats, m_stats)
NMEA_GETTER(int, GetCnThreshold, m_settings.nCnThreshold)
NMEA_GETTER(int, GetTestLength, m_settings.nTestLength)
NMEA_GETTER(int, GetTtffSeconds, m_nTtff)
NMEA_GETTER(bool, Measuring, m_bMeasuring)
NMEA_GETTER(int, GetRmcCount, m_nRmcCount)
NMEA_GETTER(int, GetFixQuality, m_nFixQuality)
NMEA_GETTER(int, GetSatsUsed, m_nSatsUsed)
NMEA_GETTER(int, GetSatsInView, m_nSatsInView)
#undef NMEA_GETTER
