/*
 * Holds one programme's frequency list and converts it to and from a 416-byte file image. Entry 0
 * is the tuned frequency; entries 1 to byCount - 1 are alternatives, which SetCurrent, Remove and
 * BestAf move about, so an index is good only until the list next changes. The public methods take
 * m_lock, while CheckPiLocked and PiStale rely on their caller holding it. Times come from the
 * clock given to the constructor and are 0 without one.
 */
#include "NetworkRecord.h"

#include <cstring>
#include <utility>

namespace datacast {
namespace {
// Low byte first whatever the machine's own order: 0x12345678 is stored as 78 56 34 12.
void Put32(BYTE* p, DWORD v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
DWORD Get32(const BYTE* p) {
    return DWORD{p[0]} | DWORD{p[1]} << 8 | DWORD{p[2]} << 16 | DWORD{p[3]} << 24;
}
}  // namespace

// Places every field at a fixed offset, so the image does not depend on the machine's byte order.
// Entry i starts at 8 + 16 * i; the last one, 24, starts at 392 and ends at 408, where dwReserved
// follows. DecodeNetwork must use the same offsets.
NetworkImage EncodeNetwork(const T_RDS_NETWORK& net) {
    NetworkImage im{};
    std::memcpy(&im[0], net.szPs, 8);
    for (DWORD i = 0; i < kRdsAfEntries; ++i) {
        BYTE* p = &im[8 + 16 * i];
        const T_RDS_AF_ENTRY& e = net.af[i];
        Put32(p, e.dwFreq);
        p[4] = static_cast<BYTE>(e.wPi);
        p[5] = static_cast<BYTE>(e.wPi >> 8);
        p[6] = e.byLevel;
        p[7] = e.byPad;
        Put32(p + 8, e.dwPiTime);
        Put32(p + 12, e.dwSeenTime);
    }
    Put32(&im[408], net.dwReserved);
    im[412] = net.byCount;
    std::memcpy(&im[413], net.abyPad, 3);
    return im;
}

T_RDS_NETWORK DecodeNetwork(std::span<const BYTE, kNetworkImageSize> im) {
    T_RDS_NETWORK net{};
    std::memcpy(net.szPs, &im[0], 8);
    for (DWORD i = 0; i < kRdsAfEntries; ++i) {
        const BYTE* p = &im[8 + 16 * i];
        T_RDS_AF_ENTRY& e = net.af[i];
        e.dwFreq = Get32(p);
        e.wPi = static_cast<WORD>(p[4] | p[5] << 8);
        e.byLevel = p[6];
        e.byPad = p[7];
        e.dwPiTime = Get32(p + 8);
        e.dwSeenTime = Get32(p + 12);
    }
    net.dwReserved = Get32(&im[408]);
    // A count from a file never reaches past the entries.
    net.byCount = im[412] <= kRdsAfEntries ? im[412] : static_cast<BYTE>(kRdsAfEntries);
    std::memcpy(net.abyPad, &im[413], 3);
    return net;
}

void EmptyNetwork(T_RDS_NETWORK* pNet) {
    std::memset(pNet, 0, sizeof *pNet);
    // Zero would read as "no PI" and as a time at second 0, so the unknown PI and the never times
    // are set after the clearing.
    for (auto& e : pNet->af) {
        e.wPi = 0xFFFF;
        e.dwPiTime = kRdsNever;
        e.dwSeenTime = kRdsNever;
    }
}

}  // namespace datacast

namespace {
T_RDS_AF_ENTRY EmptyEntry() {
    return T_RDS_AF_ENTRY{0, 0xFFFF, 0, 0, kRdsNever, kRdsNever};
}
}  // namespace

CNetworkRecord::CNetworkRecord(NowFn fnNow) : m_fnNow(std::move(fnNow)) {
    Reset();
}

int CNetworkRecord::Reset() {
    std::lock_guard guard(m_lock);
    datacast::EmptyNetwork(&m_net);
    return 1;
}

int CNetworkRecord::SetCurrent(DWORD dwFreq) {
    if (dwFreq == 0) return 0;
    std::lock_guard guard(m_lock);
    DWORD n = m_net.byCount;
    for (DWORD i = 1; i < n && i < kRdsAfEntries; ++i) {
        if (m_net.af[i].dwFreq == dwFreq) {
            // The whole entries change places, so the PI, level and times learned for each
            // frequency stay with it.
            std::swap(m_net.af[0], m_net.af[i]);
            return 1;
        }
    }
    // The old current frequency becomes the last alternative: 9010, 9500 with 9800 set gives 9800,
    // 9500, 9010. With count 0 it is just overwritten and the count stays 0; with all 25 entries
    // used there is no free slot and it is lost.
    if (n > 0 && n < kRdsAfEntries) {
        m_net.af[n] = m_net.af[0];
        m_net.byCount = static_cast<BYTE>(n + 1);
    }
    m_net.af[0] = T_RDS_AF_ENTRY{dwFreq, 0xFFFF, 0, 0, kRdsNever, Now()};
    return 1;
}

int CNetworkRecord::AddAf(DWORD dwFreq) {
    std::lock_guard guard(m_lock);
    if (m_net.byCount == 0) {
        // Entry 0 (the current frequency) now counts.
        m_net.byCount = 1;
        if (m_net.af[0].dwFreq == dwFreq) {
            m_net.af[0].dwSeenTime = Now();
            return 1;
        }
    }
    DWORD n = m_net.byCount;
    for (DWORD i = 0; i < n; ++i) {
        if (m_net.af[i].dwFreq == dwFreq) {
            m_net.af[i].dwSeenTime = Now();
            return 1;
        }
    }
    if (n < kRdsAfEntries) {
        // PI, level and PI time are not written here; this relies on slots past the count being
        // empty, as Reset and Remove leave them.
        m_net.af[n].dwFreq = dwFreq;
        m_net.af[n].dwSeenTime = Now();
        m_net.byCount = static_cast<BYTE>(n + 1);
    } else {
        // A full list gives up its last entry, whatever its level or age.
        m_net.af[kRdsAfEntries - 1] = T_RDS_AF_ENTRY{dwFreq, 0xFFFF, 0, 0, kRdsNever, Now()};
    }
    return 1;
}

int CNetworkRecord::SetPs(const char* pPs) {
    if (!pPs) return 0;
    std::lock_guard guard(m_lock);
    // Exactly 8 characters are copied and no terminator is looked for or added, so the caller's
    // buffer must hold 8.
    std::memcpy(m_net.szPs, pPs, 8);
    return 1;
}

int CNetworkRecord::GetPs(char* pPs) {
    if (!pPs) return 0;
    std::lock_guard guard(m_lock);
    std::memcpy(pPs, m_net.szPs, 8);
    return 1;
}

int CNetworkRecord::SetPi(WORD wPi) {
    std::lock_guard guard(m_lock);
    m_net.af[0].wPi = wPi;
    m_net.af[0].dwPiTime = Now();
    return 1;
}

int CNetworkRecord::SetAfPi(WORD wPi, DWORD i) {
    std::lock_guard guard(m_lock);
    if (!Valid(i)) return 0;
    m_net.af[i].wPi = wPi;
    m_net.af[i].dwPiTime = Now();
    return 1;
}

int CNetworkRecord::SetLevel(DWORD i, BYTE byLevel) {
    std::lock_guard guard(m_lock);
    if (!Valid(i)) return 0;
    m_net.af[i].byLevel = byLevel;
    return 1;
}

DWORD CNetworkRecord::Count() {
    std::lock_guard guard(m_lock);
    return m_net.byCount;
}

DWORD CNetworkRecord::Freq(DWORD i) {
    std::lock_guard guard(m_lock);
    // Entry 0 is the current frequency even before it counts.
    if (i == 0) return m_net.af[0].dwFreq;
    return Valid(i) ? m_net.af[i].dwFreq : 0;
}

WORD CNetworkRecord::Pi(DWORD i) {
    std::lock_guard guard(m_lock);
    if (i == 0) return m_net.af[0].wPi;
    return Valid(i) ? m_net.af[i].wPi : 0;
}

BYTE CNetworkRecord::Level(DWORD i) {
    std::lock_guard guard(m_lock);
    // Unlike Freq and Pi, this gives entry 0 no exception: its level reads 0 until the entry
    // counts.
    return Valid(i) ? m_net.af[i].byLevel : 0;
}

// Closes the gap by moving later entries down one place. With 4 entries and i = 1, entries 2 and 3
// move to 1 and 2, slot 3 is emptied and the count becomes 3. Entry 0 is refused, since it is the
// tuned frequency.
int CNetworkRecord::Remove(DWORD i) {
    std::lock_guard guard(m_lock);
    DWORD n = m_net.byCount;
    if (i < 1 || i >= n || n > kRdsAfEntries) return 0;
    for (DWORD k = i; k + 1 < n; ++k) m_net.af[k] = m_net.af[k + 1];
    m_net.af[n - 1] = EmptyEntry();
    m_net.byCount = static_cast<BYTE>(n - 1);
    return 1;
}

int CNetworkRecord::FindStalest(DWORD* pIndex) {
    std::lock_guard guard(m_lock);
    DWORD n = m_net.byCount;
    if (n == 0) return 0;
    DWORD best = 1;
    // A never-seen entry gets -1 and so ranks as older than second 0; compared as a plain DWORD it
    // would look like the newest. Equal ages are decided by the lower level.
    auto age_key = [](DWORD t) { return t == kRdsNever ? -1LL : static_cast<long long>(t); };
    for (DWORD i = 2; i < n && i < kRdsAfEntries; ++i) {
        long long ki = age_key(m_net.af[i].dwSeenTime), kb = age_key(m_net.af[best].dwSeenTime);
        if (ki < kb || (ki == kb && m_net.af[i].byLevel < m_net.af[best].byLevel)) best = i;
    }
    if (pIndex) *pIndex = best;
    return 1;
}

// Compares with entry 0's PI, leaving out bits 8 to 11, which tell regional variants apart. With
// own PI 0xD3A1, 0xD4A1 differs by 0x0700 and is kind 1, accepted only when bRegOn is false;
// 0xD3A2 differs by 0x0003 and is kind 2, always refused.
int CNetworkRecord::CheckPiLocked(WORD wPi, DWORD* pKind, bool bRegOn) const {
    WORD wOwn = m_net.af[0].wPi;
    DWORD dwKind;
    int nResult;
    if (wPi == wOwn) {
        dwKind = 0;
        nResult = 1;
    } else if (((wPi ^ wOwn) & ~0x0F00u) != 0) {
        dwKind = 2;
        nResult = 0;
    } else {
        dwKind = 1;
        nResult = bRegOn ? 0 : 1;
    }
    if (pKind) *pKind = dwKind;
    return nResult;
}

int CNetworkRecord::CheckPi(WORD wPi, DWORD* pKind, bool bRegOn) {
    std::lock_guard guard(m_lock);
    return CheckPiLocked(wPi, pKind, bRegOn);
}

bool CNetworkRecord::PiStale(DWORD i) const {
    DWORD t = m_net.af[i].dwPiTime;
    // The unsigned subtraction stays right when the seconds counter wraps: from 0xFFFFFFF0 to 0x10
    // is 32 seconds. An age of exactly 600 is not yet stale.
    return t == kRdsNever || Now() - t > kPiStaleSeconds;
}

int CNetworkRecord::IsPiStale(DWORD i) {
    std::lock_guard guard(m_lock);
    if (!Valid(i)) return 0;
    return PiStale(i) ? 1 : 0;
}

// Sorts the alternatives in place by falling level, then takes the first one worth tuning to, so
// the result index refers to the new order. On failure the index is 0.
int CNetworkRecord::BestAf(DWORD* pIndex, bool bRegOn) {
    std::lock_guard guard(m_lock);
    if (pIndex) *pIndex = 0;
    DWORD n = m_net.byCount;
    if (n <= 1 || n > kRdsAfEntries) return 0;
    for (DWORD i = 1; i + 1 < n; ++i) {
        DWORD strongest = i;
        for (DWORD k = i + 1; k < n; ++k)
            if (m_net.af[k].byLevel > m_net.af[strongest].byLevel) strongest = k;
        if (strongest != i) std::swap(m_net.af[i], m_net.af[strongest]);
    }
    for (DWORD i = 1; i < n; ++i) {
        WORD pi = m_net.af[i].wPi;
        // Only a PI that is known, recent and refused rules an entry out; an unknown or stale one
        // may be tried again.
        if (pi == 0xFFFF || CheckPiLocked(pi, nullptr, bRegOn) || PiStale(i)) {
            if (pIndex) *pIndex = i;
            return 1;
        }
    }
    return 0;
}

int CNetworkRecord::LoadFrom(const T_RDS_NETWORK* pNet) {
    if (!pNet) return 0;
    std::lock_guard guard(m_lock);
    m_net = *pNet;
    // Frequencies and AddAf go by the count alone, so a count above 25 would take them past the
    // array.
    if (m_net.byCount > kRdsAfEntries) m_net.byCount = kRdsAfEntries;
    return 1;
}

int CNetworkRecord::SaveTo(T_RDS_NETWORK* pNet) {
    if (!pNet) return 0;
    std::lock_guard guard(m_lock);
    *pNet = m_net;
    return 1;
}

void CNetworkRecord::SetAnnouncedCount(BYTE byCount) {
    std::lock_guard guard(m_lock);
    m_byAnnounced = byCount;
}

// The caller's array needs room for dwMax entries. While the count is 0 the result is 0, even if
// Freq(0) already gives a frequency.
DWORD CNetworkRecord::Frequencies(DWORD* pFreqs, DWORD dwMax) {
    std::lock_guard guard(m_lock);
    DWORD n = m_net.byCount < dwMax ? m_net.byCount : dwMax;
    for (DWORD i = 0; i < n; ++i) pFreqs[i] = m_net.af[i].dwFreq;
    return n;
}
