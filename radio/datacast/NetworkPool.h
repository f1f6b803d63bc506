#pragma once
// CNetworkPool: one network record per radio band and per preset, kept in
// "\NAND Flash\Rds.DB": the band records, then the preset records (416 bytes each, as in
// memory), then one check byte, the XOR of all record bytes. No header; 3 bands and 18
// presets make 8737 bytes.
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "NetworkRecord.h"

class CNetworkPool {
public:
    static constexpr const char16_t* kPath = u"\\NAND Flash\\Rds.DB";

    CNetworkPool(BYTE nBand, BYTE nPreset, CNetworkRecord::NowFn fnNow = {});

    int Reset();
    int Load();
    int Save();
    // The file's bytes applied as Load applies them: 1, or 0 (the pool unchanged).
    int LoadImage(std::span<const BYTE> file);

    int LoadBand(DWORD i, CNetworkRecord* pRecord, DWORD* pFreq, char* pPs);
    int LoadPreset(DWORD i, CNetworkRecord* pRecord, DWORD* pFreq, char* pPs);
    int BandInfo(DWORD i, DWORD* pFreq, char* pPs);
    int PresetInfo(DWORD i, DWORD* pFreq, char* pPs);
    int SaveBand(DWORD i, CNetworkRecord* pRecord);
    int SavePreset(DWORD i, CNetworkRecord* pRecord);
    int ResetPreset(DWORD i);
    int OtherNetworkAf(WORD wPi, DWORD dwFreq);

    BYTE BandCount() const { return m_nBand; }
    BYTE PresetCount() const { return m_nPreset; }
    std::optional<T_RDS_NETWORK> Band(DWORD i);
    std::optional<T_RDS_NETWORK> Preset(DWORD i);
    std::vector<BYTE> Image();

private:
    int LoadFromArray(std::vector<T_RDS_NETWORK>& array, DWORD i, CNetworkRecord* pRecord,
                      DWORD* pFreq, char* pPs);
    int InfoFromArray(std::vector<T_RDS_NETWORK>& array, DWORD i, DWORD* pFreq, char* pPs);

    std::vector<T_RDS_NETWORK> m_band;
    std::vector<T_RDS_NETWORK> m_preset;
    std::recursive_mutex m_lock;
    BYTE m_nBand;
    BYTE m_nPreset;
    CNetworkRecord::NowFn m_fnNow;
};
