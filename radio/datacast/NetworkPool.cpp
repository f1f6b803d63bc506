#include "NetworkPool.h"

#include <cstring>

#include "DatacastLog.h"
#include "ce/error.h"
#include "ce/state_file.h"
#include "ce/storage.h"

CNetworkPool::CNetworkPool(BYTE nBand, BYTE nPreset, CNetworkRecord::NowFn fnNow)
    : m_band(nBand),
      m_preset(nPreset),
      m_nBand(nBand),
      m_nPreset(nPreset),
      m_fnNow(std::move(fnNow)) {
    Reset();
}

int CNetworkPool::Reset() {
    std::lock_guard guard(m_lock);
    for (auto& n : m_band) datacast::EmptyNetwork(&n);
    for (auto& n : m_preset) datacast::EmptyNetwork(&n);
    return 1;
}

namespace {
// Reads exactly the buffer; the messages name the part being read.
bool ReadPart(HANDLE h, BYTE* p, DWORD n, const char* pszReadFail, const char* pszShort) {
    DWORD dwRead = 0;
    if (!ReadFile(h, p, n, &dwRead, nullptr)) {
        DcLog("%s", pszReadFail);
        return false;
    }
    if (dwRead != n) {
        DcLog("%s", pszShort);
        return false;
    }
    return true;
}
}  // namespace

int CNetworkPool::Load() {
    HANDLE h =
        CreateFileW(kPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DcLog("ERROR: CNetworkPool::Load - File Open Fail! ec=%d\r\n",
              static_cast<int>(GetLastError()));
        return 0;
    }
    const size_t nBandBytes = size_t{m_nBand} * datacast::kNetworkImageSize;
    const size_t nPresetBytes = size_t{m_nPreset} * datacast::kNetworkImageSize;
    std::vector<BYTE> file(nBandBytes + nPresetBytes + 1);
    bool ok = ReadPart(h, file.data(), static_cast<DWORD>(nBandBytes),
                       "ERROR: CNetworkPool::Load - bandNwp - ReadFile Fail! \r\n",
                       "ERROR: CNetworkPool::Load - bandNwp - read File Size unmatched! \r\n") &&
              ReadPart(h, file.data() + nBandBytes, static_cast<DWORD>(nPresetBytes),
                       "ERROR: CNetworkPool::Load - presetNwp - ReadFile Fail! \r\n",
                       "ERROR: CNetworkPool::Load - presetNwp - read File Size unmatched! \r\n") &&
              ReadPart(h, file.data() + nBandBytes + nPresetBytes, 1,
                       "ERROR: CNetworkPool::Load - Check Sum - ReadFile Fail! \r\n",
                       "ERROR: CNetworkPool::Load - Check sum read Fail! \r\n");
    CloseHandle(h);
    if (!ok) return 0;
    return LoadImage(file);
}

int CNetworkPool::LoadImage(std::span<const BYTE> file) {
    const size_t nRecords = size_t{m_nBand} + m_nPreset;
    const size_t nBytes = nRecords * datacast::kNetworkImageSize;
    if (file.size() < nBytes + 1) return 0;
    BYTE x = 0;
    for (size_t i = 0; i < nBytes; ++i) x ^= file[i];
    if (x != file[nBytes]) {
        DcLog("ERROR: CNetworkPool::Load - Check sum Fail! \r\n");
        return 0;
    }
    std::lock_guard guard(m_lock);
    for (size_t r = 0; r < nRecords; ++r) {
        auto part =
            file.subspan(r * datacast::kNetworkImageSize).first<datacast::kNetworkImageSize>();
        T_RDS_NETWORK net = datacast::DecodeNetwork(part);
        // The seconds counter starts again with every process.
        for (auto& e : net.af) e.dwPiTime = e.dwSeenTime = kRdsNever;
        (r < m_nBand ? m_band[r] : m_preset[r - m_nBand]) = net;
    }
    return 1;
}

std::vector<BYTE> CNetworkPool::Image() {
    std::lock_guard guard(m_lock);
    std::vector<BYTE> out;
    out.reserve((size_t{m_nBand} + m_nPreset) * datacast::kNetworkImageSize + 1);
    BYTE x = 0;
    for (const auto* array : {&m_band, &m_preset}) {
        for (const auto& net : *array) {
            auto im = datacast::EncodeNetwork(net);
            for (BYTE b : im) x ^= b;
            out.insert(out.end(), im.begin(), im.end());
        }
    }
    out.push_back(x);
    return out;
}

int CNetworkPool::Save() {
    std::vector<BYTE> file = Image();
    // Replaced atomically, so a power cut leaves the old file or the new one. Both arrays and
    // the check byte go in one write, so its failure line names no array.
    ce::storage::SaveFault fault{};
    if (!ce::storage::save_file_atomic(kPath, file, &fault)) {
        if (ce::storage::save_fault_in_write(fault))
            DcLog("ERROR: CNetworkPool::Save - %s! \r\n", ce::storage::save_fault_text(fault));
        else
            DcLog("ERROR: CNetworkPool::Save - %s! ec=%d\r\n", ce::storage::save_fault_text(fault),
                  static_cast<int>(GetLastError()));
        return 0;
    }
    return 1;
}

int CNetworkPool::LoadFromArray(std::vector<T_RDS_NETWORK>& array, DWORD i, CNetworkRecord* pRecord,
                                DWORD* pFreq, char* pPs) {
    if (pFreq) *pFreq = 0;
    if (pPs) std::memset(pPs, 0, 8);
    if (!pRecord || i >= array.size()) return 0;
    std::lock_guard guard(m_lock);
    if (!pRecord->LoadFrom(&array[i])) return 0;
    if (pFreq) *pFreq = array[i].af[0].dwFreq;
    if (pPs) std::memcpy(pPs, array[i].szPs, 8);
    return 1;
}

int CNetworkPool::InfoFromArray(std::vector<T_RDS_NETWORK>& array, DWORD i, DWORD* pFreq,
                                char* pPs) {
    if (pFreq) *pFreq = 0;
    if (pPs) std::memset(pPs, 0, 8);
    if (i >= array.size()) return 0;
    std::lock_guard guard(m_lock);
    if (pFreq) *pFreq = array[i].af[0].dwFreq;
    if (pPs) std::memcpy(pPs, array[i].szPs, 8);
    return 1;
}

int CNetworkPool::LoadBand(DWORD i, CNetworkRecord* pRecord, DWORD* pFreq, char* pPs) {
    return LoadFromArray(m_band, i, pRecord, pFreq, pPs);
}
int CNetworkPool::LoadPreset(DWORD i, CNetworkRecord* pRecord, DWORD* pFreq, char* pPs) {
    return LoadFromArray(m_preset, i, pRecord, pFreq, pPs);
}
int CNetworkPool::BandInfo(DWORD i, DWORD* pFreq, char* pPs) {
    return InfoFromArray(m_band, i, pFreq, pPs);
}
int CNetworkPool::PresetInfo(DWORD i, DWORD* pFreq, char* pPs) {
    return InfoFromArray(m_preset, i, pFreq, pPs);
}

int CNetworkPool::SaveBand(DWORD i, CNetworkRecord* pRecord) {
    if (!pRecord || i >= m_band.size()) return 0;
    std::lock_guard guard(m_lock);
    return pRecord->SaveTo(&m_band[i]);
}

int CNetworkPool::SavePreset(DWORD i, CNetworkRecord* pRecord) {
    if (!pRecord || i >= m_preset.size()) return 0;
    std::lock_guard guard(m_lock);
    return pRecord->SaveTo(&m_preset[i]);
}

int CNetworkPool::ResetPreset(DWORD i) {
    if (i >= m_preset.size()) return 0;
    std::lock_guard guard(m_lock);
    datacast::EmptyNetwork(&m_preset[i]);
    return 1;
}

int CNetworkPool::OtherNetworkAf(WORD wPi, DWORD dwFreq) {
    if (wPi == 0 || wPi == 0xFFFF) return 0;
    std::lock_guard guard(m_lock);
    CNetworkRecord work(m_fnNow);
    for (auto* array : {&m_band, &m_preset}) {
        for (auto& net : *array) {
            if (net.af[0].wPi != wPi) continue;
            work.LoadFrom(&net);
            work.AddAf(dwFreq);
            work.SaveTo(&net);
        }
    }
    return 1;
}

std::optional<T_RDS_NETWORK> CNetworkPool::Band(DWORD i) {
    std::lock_guard guard(m_lock);
    if (i >= m_band.size()) return std::nullopt;
    return m_band[i];
}

std::optional<T_RDS_NETWORK> CNetworkPool::Preset(DWORD i) {
    std::lock_guard guard(m_lock);
    if (i >= m_preset.size()) return std::nullopt;
    return m_preset[i];
}
