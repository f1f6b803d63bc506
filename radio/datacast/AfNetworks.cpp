// The network operations of the exports: the pool, the band and preset selection, and
// other-network frequencies for the stored networks. The pool pointer is replaced only
// under its lock, so the parser thread never meets a deleted pool.
#include <cstring>

#include "AfManager.h"

int CAfManager::LoadNetworkPool(BYTE nBand, BYTE nPreset, BOOL bReset) {
    auto pool = std::make_unique<CNetworkPool>(
        nBand, nPreset, [link = m_pLink] { return link ? link->Seconds() : 0; });
    int r = bReset ? pool->Reset() : pool->Load();
    if (!r) r = pool->Reset();
    std::lock_guard guard(m_poolLock);
    m_pPool = std::move(pool);
    return r;
}

int CAfManager::SaveNetworkPool() {
    std::lock_guard guard(m_poolLock);
    return m_pPool ? m_pPool->Save() : 0;
}

int CAfManager::ReleaseNetwork() {
    std::lock_guard guard(m_poolLock);  // the AF thread reads the selection under it
    m_bBandSelected = false;
    m_bPresetSelected = false;
    return 1;
}

bool CAfManager::HasPool() {
    std::lock_guard guard(m_poolLock);
    return m_pPool != nullptr;
}

int CAfManager::LoadBandNetwork(DWORD dwBand, DWORD* pFreq, char* pPs) {
    if (pFreq) *pFreq = 0;
    if (pPs) std::memset(pPs, 0, 8);
    std::lock_guard guard(m_poolLock);
    if (!m_pPool || dwBand >= m_pPool->BandCount()) return 0;
    m_bBandSelected = true;
    m_bPresetSelected = false;
    m_byBandIndex = static_cast<BYTE>(dwBand);
    return m_pPool->BandInfo(dwBand, pFreq, pPs);
}

int CAfManager::SaveBandNetwork(DWORD dwBand) {
    std::lock_guard guard(m_poolLock);
    return m_pPool ? m_pPool->SaveBand(dwBand, m_pRecord.get()) : 0;
}

int CAfManager::LoadPresetNetwork(DWORD dwIndex, DWORD* pFreq, char* pPs) {
    if (pFreq) *pFreq = 0;
    if (pPs) std::memset(pPs, 0, 8);
    std::lock_guard guard(m_poolLock);
    if (!m_pPool || dwIndex >= m_pPool->PresetCount()) return 0;
    m_bPresetSelected = true;
    m_bBandSelected = false;
    m_byPresetIndex = static_cast<BYTE>(dwIndex);
    return m_pPool->PresetInfo(dwIndex, pFreq, pPs);
}

int CAfManager::SavePresetNetwork(DWORD dwIndex) {
    std::lock_guard guard(m_poolLock);
    return m_pPool ? m_pPool->SavePreset(dwIndex, m_pRecord.get()) : 0;
}

int CAfManager::GetPresetNetworkInfo(DWORD dwIndex, DWORD* pFreq, char* pPs) {
    std::lock_guard guard(m_poolLock);
    if (!m_pPool) {
        if (pFreq) *pFreq = 0;
        if (pPs) std::memset(pPs, 0, 8);
        return 0;
    }
    return m_pPool->PresetInfo(dwIndex, pFreq, pPs);
}

int CAfManager::ResetPresetNetwork(DWORD dwIndex) {
    std::lock_guard guard(m_poolLock);
    return m_pPool ? m_pPool->ResetPreset(dwIndex) : 0;
}

int CAfManager::PoolOtherNetworkAf(WORD wPi, DWORD dwFreq) {
    std::lock_guard guard(m_poolLock);
    return m_pPool ? m_pPool->OtherNetworkAf(wPi, dwFreq) : 0;
}
