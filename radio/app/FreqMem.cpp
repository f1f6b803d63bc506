/*
 * Keeps the tuner's band, frequency and presets in memory and carries them to and from a checked
 * file, moving the RDS library's networks along with them. The frequency in use lives in m_dwFreq;
 * m_dwBandFreq gets it back only when the band changes or the memory is saved. SetRegion has to
 * run before Load or SetDefault, because the file is judged, and the defaults are chosen, by the
 * region. Both end in SelectBand, which makes the band's frequency, limits and network current.
 * Auto-store ranks the current band's presets by level, in arrays that all bands share.
 */
#include "FreqMem.h"

#include "Tunerlink.h"
#include "ce/debug.h"
#include "ce/error.h"
#include "ce/handles.h"
#include "ce/state_file.h"
#include "ce/storage.h"
#include "ce/text.h"

namespace {

// The data before the check byte fills 4 + 6 * 4 + 6 * 4 + 36 * 4 = 196 bytes.
constexpr size_t kCheckOffset = 196;

// Writing byte by byte keeps the file layout independent of the processor's byte order: 8750
// (0x222E) becomes 2E 22 00 00.
void PutDword(uint8_t* p, DWORD v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

DWORD GetDword(const uint8_t* p) {
    // Each byte is widened to DWORD before its shift; as a plain int, a top byte of 0x80 or more
    // would be shifted into the sign bit.
    return DWORD{p[0]} | DWORD{p[1]} << 8 | DWORD{p[2]} << 16 | DWORD{p[3]} << 24;
}

uint8_t XorAll(std::span<const uint8_t> bytes) {
    uint8_t x = 0;
    for (uint8_t b : bytes) x ^= b;
    return x;
}

// FM values count 10 kHz, so 8750 is 87.50 MHz; AM values are in kHz.
struct T_REGION_LIMITS {
    DWORD dwFmMin, dwFmMax, dwFmStep, dwAmMin, dwAmMax, dwAmStep;
};

std::optional<T_REGION_LIMITS> RegionLimits(DWORD region) {
    switch (region) {
        case 0:
        case 7:
            return T_REGION_LIMITS{8750, 10800, 5, 522, 1620, 9};
        case 1:
            return T_REGION_LIMITS{8750, 10800, 10, 530, 1620, 10};
        case 2:
            return T_REGION_LIMITS{8750, 10790, 10, 530, 1620, 10};
        case 3:
            return T_REGION_LIMITS{8750, 10790, 20, 530, 1710, 10};
        case 4:
            return T_REGION_LIMITS{8750, 10800, 10, 531, 1602, 9};
        case 5:
            return T_REGION_LIMITS{7600, 9000, 10, 522, 1629, 9};
        case 6:
            return T_REGION_LIMITS{8750, 10800, 10, 520, 1620, 5};
        default:
            return std::nullopt;
    }
}

using PresetRow = std::array<DWORD, PRESET_COUNT>;

// Each default lies within the limits and on the raster of the regions that use its row, as Load
// demands once it has been saved. For region 4, (900 - 531) % 9 is 0.
constexpr PresetRow kAmEurope = {531, 603, 999, 1404, 1602, 531};
constexpr PresetRow kAmKorea = {531, 603, 900, 1233, 1602, 531};
constexpr PresetRow kAmAmerica = {530, 600, 1000, 1400, 1620, 530};
constexpr PresetRow kFm = {8750, 9010, 9810, 10610, 10790, 8750};
constexpr PresetRow kFmJapan = {7600, 8000, 8300, 8800, 9000, 7600};
constexpr PresetRow kOirt = {6581, 6644, 6722, 6830, 6926, 6581};
constexpr PresetRow kLw = {144, 153, 171, 198, 261, 144};

// Default AM and FM presets of a region; none for a region without a table.
const PresetRow* DefaultAm(DWORD region) {
    switch (region) {
        case 0:
        case 5:
        case 7:
            return &kAmEurope;
        case 4:
            return &kAmKorea;
        case 1:
        case 2:
        case 3:
        case 6:
            return &kAmAmerica;
        default:
            return nullptr;
    }
}

const PresetRow* DefaultFm(DWORD region) {
    if (region >= REGION_COUNT) return nullptr;
    return region == 5 ? &kFmJapan : &kFm;
}

// Band 2, preset 3 gives 1 * 6 + 3 = 9. The band must be an FM band, which the callers test first:
// band 0 would wrap round in the unsigned subtraction.
DWORD PresetNetwork(DWORD band, DWORD preset) {
    return (band - 1) * PRESET_COUNT + preset;
}

}  // namespace

std::array<uint8_t, RADIO_DB_SIZE> EncodeRadioDb(const T_RADIO_DB& db) {
    std::array<uint8_t, RADIO_DB_SIZE> out{};
    PutDword(&out[0], db.dwBand);
    for (DWORD b = 0; b < BAND_COUNT; ++b) {
        PutDword(&out[4 + 4 * b], db.dwPresetIndex[b]);
        PutDword(&out[28 + 4 * b], db.dwBandFreq[b]);
        for (DWORD p = 0; p < PRESET_COUNT; ++p)
            PutDword(&out[52 + 4 * (b * PRESET_COUNT + p)], db.dwPreset[b][p]);
    }
    // The check byte is still 0 while the XOR is taken, so storing the result brings the XOR of
    // the whole image to 0, which is what DecodeRadioDb tests.
    out[kCheckOffset] = XorAll(out);
    return out;
}

std::optional<T_RADIO_DB> DecodeRadioDb(std::span<const uint8_t> bytes) {
    // The XOR alone does not prove useful content: an image of nothing but zeros passes too, and
    // Load turns it away by its zero band frequencies.
    if (bytes.size() != RADIO_DB_SIZE || XorAll(bytes) != 0) return std::nullopt;
    T_RADIO_DB db;
    db.dwBand = GetDword(&bytes[0]);
    for (DWORD b = 0; b < BAND_COUNT; ++b) {
        db.dwPresetIndex[b] = GetDword(&bytes[4 + 4 * b]);
        db.dwBandFreq[b] = GetDword(&bytes[28 + 4 * b]);
        for (DWORD p = 0; p < PRESET_COUNT; ++p)
            db.dwPreset[b][p] = GetDword(&bytes[52 + 4 * (b * PRESET_COUNT + p)]);
    }
    return db;
}

CFreqMem::CFreqMem() = default;

void CFreqMem::SetRegion(DWORD dwRegion, DWORD dwRdsOption) {
    m_dwRegion = dwRegion;
    m_dwRdsOption = dwRdsOption;
    // An unknown region keeps the limits set before. The limits of the current band (m_dwCurMin
    // and its neighbours) change only with the next SelectBand.
    if (auto limits = RegionLimits(dwRegion)) {
        m_dwFmMin = limits->dwFmMin;
        m_dwFmMax = limits->dwFmMax;
        m_dwFmStep = limits->dwFmStep;
        m_dwAmMin = limits->dwAmMin;
        m_dwAmMax = limits->dwAmMax;
        m_dwAmStep = limits->dwAmStep;
    }
    m_dwOirtMin = 6581;
    m_dwOirtMax = 7400;
    m_dwOirtStep = 3;
    m_dwLwMin = 144;
    m_dwLwMax = 288;
    m_dwLwStep = 9;
}

DWORD CFreqMem::GetBandMin(DWORD dwBand) const {
    if (dwBand == BAND_AM) return m_dwAmMin;
    if (IsFmBand(dwBand)) return m_dwFmMin;
    if (dwBand == BAND_OIRT) return m_dwOirtMin;
    return dwBand == BAND_LW ? m_dwLwMin : 0;
}

DWORD CFreqMem::GetBandMax(DWORD dwBand) const {
    if (dwBand == BAND_AM) return m_dwAmMax;
    if (IsFmBand(dwBand)) return m_dwFmMax;
    if (dwBand == BAND_OIRT) return m_dwOirtMax;
    return dwBand == BAND_LW ? m_dwLwMax : 0;
}

DWORD CFreqMem::GetBandStep(DWORD dwBand) const {
    if (dwBand == BAND_AM) return m_dwAmStep;
    if (IsFmBand(dwBand)) return m_dwFmStep;
    if (dwBand == BAND_OIRT) return m_dwOirtStep;
    return dwBand == BAND_LW ? m_dwLwStep : 0;
}

DWORD CFreqMem::GetBandFreq(DWORD dwBand) const {
    return dwBand < BAND_COUNT ? m_dwBandFreq[dwBand] : 0;
}

int CFreqMem::SetDefault() {
    const PresetRow* am = DefaultAm(m_dwRegion);
    const PresetRow* fm = DefaultFm(m_dwRegion);
    for (DWORD b = 0; b < BAND_COUNT; ++b) {
        const PresetRow* row = b == BAND_AM     ? am
                               : IsFmBand(b)    ? fm
                               : b == BAND_OIRT ? &kOirt
                                                : &kLw;
        for (DWORD p = 0; p < PRESET_COUNT; ++p) m_dwPreset[b][p] = row ? (*row)[p] : 0;
        // A region without a table gets empty presets and starts at the lower band limit, with no
        // preset selected.
        m_dwBandFreq[b] = row ? (*row)[0] : GetBandMin(b);
        m_dwPresetIndex[b] = 0;
        // The preset index counts from 1, and 0 means none. The rows end with the value they begin
        // with, so the search stops at the first match and selects preset 1, not 6.
        for (DWORD p = 0; p < PRESET_COUNT; ++p) {
            // An empty preset holds no frequency, not even the missing one of a region
            // without this band.
            if (m_dwPreset[b][p] != 0 && m_dwPreset[b][p] == m_dwBandFreq[b]) {
                m_dwPresetIndex[b] = p + 1;
                break;
            }
        }
    }
    m_dwBand = BAND_FM1;
    Tunerlink_Datacast_LoadNetworkPool(3, 18, 1);
    SelectBand();
    return 1;
}

int CFreqMem::Load() {
    HANDLE hFile = CreateFileW(RADIO_DB_PATH, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        NKDbgPrintfW(u"ERROR: CFreqMem::Load - File Open Fail! ec=%d\r\n", GetLastError());
        return 0;
    }
    std::array<uint8_t, RADIO_DB_SIZE> image{};
    DWORD dwHigh = 0;
    const DWORD dwSize = GetFileSize(hFile, &dwHigh);
    // A failed GetFileSize returns 0xFFFFFFFF and is refused here as well.
    if (dwSize != RADIO_DB_SIZE || dwHigh != 0) {
        NKDbgPrintfW(u"ERROR: CFreqMem::Load - File Size unmatched!\r\n");
        CloseHandle(hFile);
        return 0;
    }
    DWORD dwRead = 0;
    const BOOL bRead = ReadFile(hFile, image.data(), RADIO_DB_SIZE, &dwRead, nullptr);
    // Closed before the results are looked at, so that no return below leaves the handle open.
    CloseHandle(hFile);
    if (!bRead) {
        NKDbgPrintfW(u"ERROR: CFreqMem::Load - ReadFile Fail! \r\n");
        return 0;
    }
    if (dwRead != RADIO_DB_SIZE) {
        NKDbgPrintfW(u"ERROR: CFreqMem::Load - Read File Size unmatched! \r\n");
        return 0;
    }
    std::optional<T_RADIO_DB> db = DecodeRadioDb(image);
    if (!db) {
        NKDbgPrintfW(u"ERROR: CFreqMem::Load - Check Sum Fail!\r\n");
        return 0;
    }
    // Zero is tested apart from the limits because limits that were never set are 0 to 0 and would
    // let it through.
    for (DWORD f : db->dwBandFreq)
        if (f == 0) return 0;
    // Nothing of the file is taken unless all of it is valid.
    if (!IsValidImage(*db)) {
        NKDbgPrintfW(u"[Radio\t] Error:: Load CheckValid....!! \n");
        return 0;
    }
    m_dwBand = db->dwBand;
    for (DWORD b = 0; b < BAND_COUNT; ++b) {
        m_dwPresetIndex[b] = db->dwPresetIndex[b];
        m_dwBandFreq[b] = db->dwBandFreq[b];
        for (DWORD p = 0; p < PRESET_COUNT; ++p) m_dwPreset[b][p] = db->dwPreset[b][p];
    }
    Tunerlink_Datacast_LoadNetworkPool(3, 18, 0);
    SelectBand();
    return 1;
}

// The current band's entry is the frequency last written back, not m_dwFreq; Save therefore copies
// m_dwFreq over before it takes the image.
T_RADIO_DB CFreqMem::GetImage() const {
    T_RADIO_DB db;
    db.dwBand = m_dwBand;
    for (DWORD b = 0; b < BAND_COUNT; ++b) {
        db.dwPresetIndex[b] = m_dwPresetIndex[b];
        db.dwBandFreq[b] = m_dwBandFreq[b];
        for (DWORD p = 0; p < PRESET_COUNT; ++p) db.dwPreset[b][p] = m_dwPreset[b][p];
    }
    return db;
}

int CFreqMem::Save() {
    CreateDirectoryW(u"\\NAND Flash\\", nullptr);
    m_dwBandFreq[m_dwBand] = m_dwFreq;
    // The networks in use go to the library first, so that the pool saved next includes them.
    SaveBandNetworks();
    Tunerlink_Datacast_SaveNetworkPool();
    const std::array<uint8_t, RADIO_DB_SIZE> image = EncodeRadioDb(GetImage());
    // Written beside the old file and renamed over it: a power cut keeps one of the two.
    ce::storage::SaveFault fault{};
    if (!ce::storage::save_file_atomic(RADIO_DB_PATH, image, &fault)) {
        const std::u16string text = ce::from_utf8(ce::storage::save_fault_text(fault));
        // The file that could not be made or put in place says why; a write says no more.
        if (ce::storage::save_fault_in_write(fault))
            NKDbgPrintfW(u"ERROR: CFreqMem::Save - %s! \r\n", text.c_str());
        else
            NKDbgPrintfW(u"ERROR: CFreqMem::Save - %s! ec=%d\r\n", text.c_str(), GetLastError());
        return 0;
    }
    return 1;
}

// Within the band's limits and on its channel raster: a file saved under another region
// (AM 1010 from the USA in Korea's 9 kHz band) would leave the tuner stepping and seeking
// between the channels for good. FM also takes the 100 kHz grid, where the alternative
// frequencies of RDS lie, in the regions whose FM step is coarser.
bool CFreqMem::InBand(DWORD dwBand, DWORD dwFreq) const {
    const DWORD min = GetBandMin(dwBand), step = GetBandStep(dwBand);
    if (dwFreq < min || dwFreq > GetBandMax(dwBand)) return false;
    // A step of 0 means that no raster has been set, and the test keeps it out of the modulo. In
    // region 4, AM 1010 fails: (1010 - 531) % 9 is 2.
    if (step == 0 || (dwFreq - min) % step == 0) return true;
    // With region 3's step of 20, 8760 is off the raster but passes here, while 8755 is refused.
    return IsFmBand(dwBand) && dwFreq % 10 == 0;
}

bool CFreqMem::IsValidImage(const T_RADIO_DB& db) const {
    if (db.dwBand >= BAND_COUNT) return false;
    for (DWORD b = 0; b < BAND_COUNT; ++b) {
        // An index equal to PRESET_COUNT is valid, since it names the last preset and 0 names
        // none. Empty presets pass below, but a band frequency must always be in band.
        if (!InBand(b, db.dwBandFreq[b]) || db.dwPresetIndex[b] > PRESET_COUNT) return false;
        for (DWORD f : db.dwPreset[b])
            if (f != 0 && !InBand(b, f)) return false;
    }
    return true;
}

// Judges the stored band frequencies; a newer m_dwFreq counts only after SetBand or Save has
// written it back.
BOOL CFreqMem::CheckValid() const {
    return IsValidImage(GetImage()) ? TRUE : FALSE;
}

void CFreqMem::SelectBand() {
    m_dwFreq = m_dwBandFreq[m_dwBand];
    m_dwCurMin = GetBandMin(m_dwBand);
    m_dwCurMax = GetBandMax(m_dwBand);
    m_dwCurStep = GetBandStep(m_dwBand);
    // Without the RDS option the library is left alone. With it, the old network is released for
    // every band, but only FM bands have one to load.
    if (!m_dwRdsOption) return;
    Tunerlink_Datacast_ReleaseNetwork();
    if (IsFm()) Tunerlink_Datacast_LoadBandNetwork(m_dwBand - 1, nullptr, nullptr);
}

void CFreqMem::SetBand(DWORD dwBand) {
    if (dwBand >= BAND_COUNT) return;
    // The frequency and networks must be saved while m_dwBand still names the old band; after the
    // change they would land in the new band's places.
    m_dwBandFreq[m_dwBand] = m_dwFreq;
    SaveBandNetworks();
    m_dwBand = dwBand;
    SelectBand();
}

void CFreqMem::SetFreq(DWORD dwFreq) {
    Tunerlink_Datacast_ReleaseNetwork();
    m_dwFreq = dwFreq;
}

// Unlike SetFreq, this keeps the RDS network, because an alternative frequency carries the same
// programme.
void CFreqMem::SetFreqIfFm(DWORD dwFreq) {
    if (IsFm()) m_dwFreq = dwFreq;
}

DWORD CFreqMem::GetPreset(DWORD i) const {
    return i < PRESET_COUNT ? m_dwPreset[m_dwBand][i] : 0;
}

void CFreqMem::SetPreset(DWORD i, DWORD dwFreq) {
    if (i < PRESET_COUNT) m_dwPreset[m_dwBand][i] = dwFreq;
}

void CFreqMem::SetPresetIndex(DWORD n) {
    if (n <= PRESET_COUNT) m_dwPresetIndex[m_dwBand] = n;
}

// The index is set before LoadPresetNetwork, which finds the network to load through it.
void CFreqMem::RecallPreset(DWORD i) {
    if (i >= PRESET_COUNT) return;
    m_dwFreq = m_dwPreset[m_dwBand][i];
    m_dwPresetIndex[m_dwBand] = i + 1;
    LoadPresetNetwork();
}

void CFreqMem::StorePreset(DWORD i) {
    if (i >= PRESET_COUNT) return;
    m_dwPreset[m_dwBand][i] = m_dwFreq;
    m_dwPresetIndex[m_dwBand] = i + 1;
    // Reads the index set just above. SavePresetNetwork would not do here: it returns early on AM
    // or without RDS, where the caption must be redrawn too.
    SavePresetNetworkOnly();
    RedrawCaption(i);
}

DWORD CFreqMem::MatchPreset() {
    DWORD n = 0;
    // A frequency of 0 skips the search, or it would match an empty preset. If two presets hold
    // the same frequency, the lower one is selected.
    for (DWORD p = 0; p < PRESET_COUNT && m_dwFreq != 0; ++p) {
        if (m_dwPreset[m_dwBand][p] == m_dwFreq) {
            n = p + 1;
            break;
        }
    }
    m_dwPresetIndex[m_dwBand] = n;
    return n;
}

// Counts filled presets wherever they stand, gaps included, and keeps the result for
// GetPresetCount.
DWORD CFreqMem::CountPresets() {
    m_dwPresetCount = 0;
    for (DWORD f : m_dwPreset[m_dwBand])
        if (f != 0) ++m_dwPresetCount;
    return m_dwPresetCount;
}

BOOL CFreqMem::GetPresetStationName(DWORD i, char* pszName8) {
    if (!m_dwRdsOption || !IsFm() || i >= PRESET_COUNT || !pszName8) return FALSE;
    DWORD dwFreq = 0;
    if (!Tunerlink_Datacast_GetPresetNetworkInfo(PresetNetwork(m_dwBand, i), &dwFreq, pszName8))
        return FALSE;
    // A network without a name counts as no name, even though the library call succeeded.
    return pszName8[0] != '\0';
}

void CFreqMem::ResetPresetNetwork(DWORD i) {
    if (IsFm() && i < PRESET_COUNT)
        Tunerlink_Datacast_ResetPresetNetwork(PresetNetwork(m_dwBand, i));
}

void CFreqMem::LoadPresetNetwork() {
    if (!m_dwRdsOption) return;
    Tunerlink_Datacast_ReleaseNetwork();
    const DWORD n = m_dwPresetIndex[m_dwBand];
    // Index 0, no preset selected, ends with the old network released and none loaded; the test
    // also keeps n - 1 from wrapping round.
    if (IsFm() && n >= 1 && n <= PRESET_COUNT)
        Tunerlink_Datacast_LoadPresetNetwork(PresetNetwork(m_dwBand, n - 1), nullptr, nullptr);
}

void CFreqMem::SavePresetNetworkOnly() {
    const DWORD n = m_dwPresetIndex[m_dwBand];
    if (!m_dwRdsOption || !IsFm() || n < 1 || n > PRESET_COUNT) return;
    Tunerlink_Datacast_SavePresetNetwork(PresetNetwork(m_dwBand, n - 1));
}

// Repeats the tests of SavePresetNetworkOnly because the caption is to be redrawn only when a
// network was really saved.
void CFreqMem::SavePresetNetwork() {
    const DWORD n = m_dwPresetIndex[m_dwBand];
    if (!m_dwRdsOption || !IsFm() || n < 1 || n > PRESET_COUNT) return;
    SavePresetNetworkOnly();
    RedrawCaption(n - 1);
}

void CFreqMem::SaveBandNetworks() {
    if (!m_dwRdsOption || !IsFm()) return;
    Tunerlink_Datacast_SaveBandNetwork(m_dwBand - 1);
    SavePresetNetworkOnly();
}

void CFreqMem::RedrawCaption(DWORD i) {
    // Calling an empty std::function would throw, so without a registered callback nothing
    // happens.
    if (m_redrawCaption) m_redrawCaption(i);
}

// Starts an auto-store run. Levels and PI codes are not kept per band or in the file, so without
// this AutoStoreInsert would compare new stations with values that do not belong to these presets.
void CFreqMem::ClearBandPresets() {
    for (DWORD p = 0; p < PRESET_COUNT; ++p) {
        m_dwPreset[m_dwBand][p] = 0;
        m_byLevel[p] = 0;
        m_wPi[p] = 0;
        ResetPresetNetwork(p);
    }
    m_dwPresetCount = 0;
}

void CFreqMem::PlaceRanked(DWORD i, DWORD dwFreq, BYTE byLevel, WORD wPi) {
    m_dwPreset[m_dwBand][i] = dwFreq;
    m_byLevel[i] = byLevel;
    m_wPi[i] = wPi;
    // The network stored for this place belonged to the station that was here before.
    ResetPresetNetwork(i);
}

// Later filled presets move one place up with their level and PI; the last one empties.
void CFreqMem::RemoveRanked(DWORD i) {
    DWORD* preset = m_dwPreset[m_dwBand];
    // Relies on filled presets standing without gaps. With A, B, C and i = 0, B and C move to
    // places 0 and 1, i follows to 2, and place 2 is emptied below. Its network is left to the
    // PlaceRanked call that refills it.
    for (DWORD k = i; k + 1 < PRESET_COUNT && preset[k + 1] != 0; ++k) {
        PlaceRanked(k, preset[k + 1], m_byLevel[k + 1], m_wPi[k + 1]);
        i = k + 1;
    }
    preset[i] = 0;
    m_byLevel[i] = 0;
    m_wPi[i] = 0;
}

// Presets stay in the order of arrival, not sorted by strength; the level only decides who is
// replaced. A new station takes the first empty place, replaces a weaker entry with the same PI,
// or pushes out the weakest when all six are full.
void CFreqMem::AutoStoreInsert(DWORD dwFreq, BYTE byLevel, WORD wPi, BOOL bAfOn) {
    const DWORD* preset = m_dwPreset[m_dwBand];
    DWORD weakest = PRESET_COUNT;
    for (DWORD p = 0; p < PRESET_COUNT; ++p) {
        // Filled places come first, so on reaching an empty one every stored station has already
        // been compared by PI.
        if (preset[p] == 0) {
            PlaceRanked(p, dwFreq, byLevel, wPi);
            m_dwPresetCount = p + 1;
            return;
        }
        // The strict comparison makes the earliest of several equally weak presets the one to go.
        if (weakest == PRESET_COUNT || m_byLevel[p] < m_byLevel[weakest]) weakest = p;
        // A PI of 0 is never compared; otherwise all stations stored without one would count as
        // the same programme.
        if (bAfOn && wPi != 0 && m_wPi[p] == wPi) {
            // The same programme again: keep the stronger of the two.
            if (m_byLevel[p] >= byLevel) return;
            RemoveRanked(p);
            // The search sees the result of RemoveRanked because preset points into the live
            // array. One station went and one comes, so the preset count stays as it was.
            DWORD last = 0;
            while (last < PRESET_COUNT && preset[last] != 0) ++last;
            PlaceRanked(last, dwFreq, byLevel, wPi);
            return;
        }
    }
    // A tie keeps the stored station. With levels 40, 30, 50, 30, 60, 45, a new 30 is dropped,
    // while a new 35 removes the second preset and leaves 40, 50, 30, 60, 45, 35.
    if (byLevel <= m_byLevel[weakest]) return;
    RemoveRanked(weakest);
    PlaceRanked(PRESET_COUNT - 1, dwFreq, byLevel, wPi);
    m_dwPresetCount = PRESET_COUNT;
}
