#include "Config.h"

#include <cstring>

#include "DatacastLog.h"
#include "ce/error.h"
#include "ce/storage.h"
#include "ce/state_file.h"

namespace datacast {
namespace {

void PutDword(BYTE* p, DWORD v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
DWORD GetDword(const BYTE* p) {
    return DWORD{p[0]} | DWORD{p[1]} << 8 | DWORD{p[2]} << 16 | DWORD{p[3]} << 24;
}

}  // namespace

CfgImage EncodeCfg(const T_RDS_CFG_FILE& cfg) {
    CfgImage im{};
    PutDword(&im[0], cfg.dwAfOn);
    PutDword(&im[4], cfg.dwRegOn);
    PutDword(&im[8], cfg.dwAfModeRateHigh);
    PutDword(&im[12], cfg.dwAfModePiMute);
    PutDword(&im[16], cfg.dwTaOn);
    PutDword(&im[20], cfg.dwTaModeTpSeek);
    im[24] = cfg.byTaVolume;
    std::memcpy(&im[25], cfg.abyPad1, 3);
    PutDword(&im[28], cfg.dwEonOn);
    PutDword(&im[32], cfg.dwRtOn);
    PutDword(&im[36], cfg.dwNewsOn);
    im[40] = cfg.byCheck;
    std::memcpy(&im[41], cfg.abyPad2, 3);
    return im;
}

std::optional<T_RDS_CFG_FILE> DecodeCfg(std::span<const BYTE> image) {
    if (image.size() != kCfgFileSize) return std::nullopt;
    BYTE x = 0;
    for (BYTE b : image) x ^= b;
    if (x != 0) return std::nullopt;
    const BYTE* p = image.data();
    T_RDS_CFG_FILE cfg{};
    cfg.dwAfOn = GetDword(p + 0);
    cfg.dwRegOn = GetDword(p + 4);
    cfg.dwAfModeRateHigh = GetDword(p + 8);
    cfg.dwAfModePiMute = GetDword(p + 12);
    cfg.dwTaOn = GetDword(p + 16);
    cfg.dwTaModeTpSeek = GetDword(p + 20);
    cfg.byTaVolume = p[24];
    std::memcpy(cfg.abyPad1, p + 25, 3);
    cfg.dwEonOn = GetDword(p + 28);
    cfg.dwRtOn = GetDword(p + 32);
    cfg.dwNewsOn = GetDword(p + 36);
    cfg.byCheck = p[40];
    std::memcpy(cfg.abyPad2, p + 41, 3);
    return cfg;
}

}  // namespace datacast

void CConfig::SetDefault() {
    struct Row {
        DWORD dwType, af, reg, ta, eon, rt, news;
    };
    static constexpr Row kRows[] = {
        {0, 0, 0, 0, 0, 0, 0},  {1, 0, 0, 0, 0, 1, 1},  {16, 0, 1, 0, 0, 1, 0},
        {32, 1, 1, 0, 0, 0, 0}, {48, 1, 1, 1, 1, 1, 1},
    };
    const Row* row = &kRows[3];  // any other type gets the row of 32
    for (const Row& r : kRows)
        if (r.dwType == m_dwType) row = &r;
    m_file.dwAfOn = row->af;
    m_file.dwRegOn = row->reg;
    m_file.dwAfModeRateHigh = 0;
    m_file.dwAfModePiMute = 0;
    m_file.dwTaOn = row->ta;
    m_file.dwTaModeTpSeek = 0;
    m_file.byTaVolume = 0;
    m_file.dwEonOn = row->eon;
    m_file.dwRtOn = row->rt;
    m_file.dwNewsOn = row->news;
}

int CConfig::Load() {
    HANDLE h =
        CreateFileW(kPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    auto fail = [&](const char* msg) {
        DcLog("%s", msg);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        SetDefault();
        return 0;
    };
    if (h == INVALID_HANDLE_VALUE) {
        DcLog("[Datacast]ERROR: CConfig::Load - File Open Fail! ec=%d\r\n",
              static_cast<int>(GetLastError()));
        SetDefault();
        return 0;
    }
    if (GetFileSize(h, nullptr) != datacast::kCfgFileSize)
        return fail("[Datacast]ERROR: CConfig::Load - File Size unmatched!\r\n");
    datacast::CfgImage im{};
    DWORD dwRead = 0;
    if (!ReadFile(h, im.data(), static_cast<DWORD>(im.size()), &dwRead, nullptr))
        return fail("[Datacast]ERROR: CConfig::Load - ReadFile Fail! \r\n");
    if (dwRead != im.size())
        return fail("[Datacast]ERROR: CConfig::Load - Read File Size unmatched! \r\n");
    auto cfg = datacast::DecodeCfg(im);
    if (!cfg) return fail("[Datacast]ERROR: CConfig::Load - Check Sum Fail!\r\n");
    CloseHandle(h);
    m_file = *cfg;
    return 1;
}

int CConfig::Save() {
    m_file.byCheck = 0;
    datacast::CfgImage im = datacast::EncodeCfg(m_file);
    BYTE x = 0;
    for (BYTE b : im) x ^= b;
    m_file.byCheck = x;
    im[40] = x;
    // Replaced atomically, so a power cut leaves the old file or the new one.
    ce::storage::SaveFault fault{};
    if (!ce::storage::save_file_atomic(kPath, im, &fault)) {
        if (ce::storage::save_fault_in_write(fault))
            DcLog("[Datacast]ERROR: CConfig::Save - %s! \r\n", ce::storage::save_fault_text(fault));
        else
            DcLog("[Datacast]ERROR: CConfig::Save - %s! ec=%d\r\n",
                  ce::storage::save_fault_text(fault), static_cast<int>(GetLastError()));
        return 0;
    }
    return 1;
}
