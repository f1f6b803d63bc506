#pragma once
// CConfig: the RDS switch set, its defaults per config type and its file
// "\NAND Flash\Rds.cfg".
//
// T_RDS_CFG_FILE, 44 bytes, little-endian:
//   0 AfOn  4 RegOn  8 AfModeRateHigh  12 AfModePiMute  16 TaOn  20 TaModeTpSeek
//   24 TaVolume (1 byte, 3 pad)  28 EonOn  32 RtOn  36 NewsOn
//   40 check byte (XOR of all 44 bytes is 0), 41 three pad bytes
#include <array>
#include <optional>
#include <span>

#include "ce/types.h"

struct T_RDS_CFG_FILE {
    DWORD dwAfOn;
    DWORD dwRegOn;
    DWORD dwAfModeRateHigh;
    DWORD dwAfModePiMute;
    DWORD dwTaOn;
    DWORD dwTaModeTpSeek;
    BYTE byTaVolume;
    BYTE abyPad1[3];
    DWORD dwEonOn;
    DWORD dwRtOn;
    DWORD dwNewsOn;
    BYTE byCheck;
    BYTE abyPad2[3];
};
static_assert(sizeof(T_RDS_CFG_FILE) == 44);

namespace datacast {

inline constexpr size_t kCfgFileSize = 44;
using CfgImage = std::array<BYTE, kCfgFileSize>;

CfgImage EncodeCfg(const T_RDS_CFG_FILE& cfg);
// The record of a file image; nothing when the size or the check byte is wrong.
std::optional<T_RDS_CFG_FILE> DecodeCfg(std::span<const BYTE> image);

}  // namespace datacast

class CConfig {
public:
    static constexpr const char16_t* kPath = u"\\NAND Flash\\Rds.cfg";

    void SetType(DWORD dwType) { m_dwType = dwType; }
    DWORD GetType() const { return m_dwType; }

    void SetDefault();
    int Load();
    int Save();

    T_RDS_CFG_FILE& File() { return m_file; }
    const T_RDS_CFG_FILE& File() const { return m_file; }

private:
    DWORD m_dwType = 0;
    T_RDS_CFG_FILE m_file{};
};
