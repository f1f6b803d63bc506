#pragma once
// CFreqMem: the radio's frequency memory. Current band and frequency, the last frequency
// of each band, six presets per band, the region's limits and steps and the auto-store
// ranking; kept in "\NAND Flash\Radio.DB" and in step with the RDS library's band and
// preset networks.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "RadioBands.h"
#include "ce/types.h"

inline constexpr const WCHAR* RADIO_DB_PATH = u"\\NAND Flash\\Radio.DB";
inline constexpr size_t RADIO_DB_SIZE = 200;

// Radio.DB, 200 bytes little-endian:
//   0 band, 4 presetIndex[6], 28 bandFreq[6], 52 preset[6][6] (band-major),
//   196 check byte (the XOR of all 200 bytes is 0), 197..199 zero.
struct T_RADIO_DB {
    DWORD dwBand = 0;
    DWORD dwPresetIndex[BAND_COUNT] = {};
    DWORD dwBandFreq[BAND_COUNT] = {};
    DWORD dwPreset[BAND_COUNT][PRESET_COUNT] = {};
};

std::array<uint8_t, RADIO_DB_SIZE> EncodeRadioDb(const T_RADIO_DB& db);
// nullopt unless the image has the right size and its XOR is 0.
std::optional<T_RADIO_DB> DecodeRadioDb(std::span<const uint8_t> bytes);

class CFreqMem {
public:
    CFreqMem();

    void SetRegion(DWORD dwRegion, DWORD dwRdsOption);
    int SetDefault();
    int Load();
    int Save();
    BOOL CheckValid() const;

    void SetBand(DWORD dwBand);
    DWORD GetBand() const { return m_dwBand; }
    DWORD GetFreq() const { return m_dwFreq; }
    // Releases the RDS network of the old frequency first.
    void SetFreq(DWORD dwFreq);
    // For alternative-frequency changes: taken only on FM1-3.
    void SetFreqIfFm(DWORD dwFreq);
    BOOL IsFm() const { return IsFmBand(m_dwBand); }
    BOOL IsFmOrOirt() const { return IsFmOrOirtBand(m_dwBand); }

    DWORD GetRegion() const { return m_dwRegion; }
    DWORD GetRdsOption() const { return m_dwRdsOption; }
    DWORD GetCurMin() const { return m_dwCurMin; }
    DWORD GetCurMax() const { return m_dwCurMax; }
    DWORD GetCurStep() const { return m_dwCurStep; }
    DWORD GetBandMin(DWORD dwBand) const;
    DWORD GetBandMax(DWORD dwBand) const;
    DWORD GetBandStep(DWORD dwBand) const;
    DWORD GetBandFreq(DWORD dwBand) const;

    DWORD GetPreset(DWORD i) const;
    void SetPreset(DWORD i, DWORD dwFreq);
    DWORD GetPresetIndex() const { return m_dwPresetIndex[m_dwBand]; }
    void SetPresetIndex(DWORD n);
    void RecallPreset(DWORD i);
    void StorePreset(DWORD i);
    DWORD MatchPreset();
    DWORD CountPresets();
    DWORD GetPresetCount() const { return m_dwPresetCount; }
    BYTE GetPresetLevel(DWORD i) const { return i < PRESET_COUNT ? m_byLevel[i] : 0; }
    WORD GetPresetPi(DWORD i) const { return i < PRESET_COUNT ? m_wPi[i] : 0; }

    // RDS networks of the FM bands: band network band - 1, preset network
    // (band - 1) * 6 + preset.
    BOOL GetPresetStationName(DWORD i, char* pszName8);
    void ResetPresetNetwork(DWORD i);
    void LoadPresetNetwork();
    void SavePresetNetwork();
    void SaveBandNetworks();

    void ClearBandPresets();
    void AutoStoreInsert(DWORD dwFreq, BYTE byLevel, WORD wPi, BOOL bAfOn);

    // Called with a preset number 0-5 whenever its caption must be drawn again.
    void SetCaptionRedraw(std::function<void(DWORD)> redraw) { m_redrawCaption = redraw; }

    T_RADIO_DB GetImage() const;

private:
    void SelectBand();
    bool IsValidImage(const T_RADIO_DB& db) const;
    // Within the band's limits and on its channel raster.
    bool InBand(DWORD dwBand, DWORD dwFreq) const;
    void SavePresetNetworkOnly();
    void RedrawCaption(DWORD i);
    void RemoveRanked(DWORD i);
    void PlaceRanked(DWORD i, DWORD dwFreq, BYTE byLevel, WORD wPi);

    DWORD m_dwRegion = 0;
    DWORD m_dwRdsOption = 0;
    DWORD m_dwBand = BAND_FM1;
    DWORD m_dwFreq = 0;
    DWORD m_dwBandFreq[BAND_COUNT] = {};
    DWORD m_dwPresetIndex[BAND_COUNT] = {};
    DWORD m_dwPreset[BAND_COUNT][PRESET_COUNT] = {};
    DWORD m_dwPresetCount = 0;
    DWORD m_dwFmMin = 0, m_dwFmMax = 0, m_dwAmMin = 0, m_dwAmMax = 0;
    DWORD m_dwOirtMin = 0, m_dwOirtMax = 0, m_dwLwMin = 0, m_dwLwMax = 0;
    DWORD m_dwFmStep = 0, m_dwAmStep = 0, m_dwOirtStep = 0, m_dwLwStep = 0;
    DWORD m_dwCurMin = 0, m_dwCurMax = 0, m_dwCurStep = 0;
    BYTE m_byLevel[PRESET_COUNT] = {};
    WORD m_wPi[PRESET_COUNT] = {};
    std::function<void(DWORD)> m_redrawCaption;
};
