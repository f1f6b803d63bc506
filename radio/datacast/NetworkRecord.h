#pragma once
// CNetworkRecord: what was learned of one programme: its current (tuned) frequency in
// entry 0 and up to 24 alternatives, each with its level and the PI last seen on it.
//
// T_RDS_AF_ENTRY (16 bytes): 0 freq (10 kHz, 0 empty), 4 pi (0xFFFF unknown, 0 no PI),
//   6 level, 7 pad, 8 piTime, 12 seenTime (seconds counter, -1 never).
// T_RDS_NETWORK (416 bytes): 0 ps[8], 8 af[25], 408 reserved, 412 count (entry 0
//   included; 0 also when only entry 0's frequency is set), 413 pad.
#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <span>

#include "ce/types.h"

struct T_RDS_AF_ENTRY {
    DWORD dwFreq;
    WORD wPi;
    BYTE byLevel;
    BYTE byPad;
    DWORD dwPiTime;
    DWORD dwSeenTime;
};
static_assert(sizeof(T_RDS_AF_ENTRY) == 16);

inline constexpr DWORD kRdsAfEntries = 25;
inline constexpr DWORD kRdsNever = 0xFFFFFFFFu;

struct T_RDS_NETWORK {
    char szPs[8];
    T_RDS_AF_ENTRY af[kRdsAfEntries];
    DWORD dwReserved;
    BYTE byCount;
    BYTE abyPad[3];
};
static_assert(sizeof(T_RDS_NETWORK) == 416);

namespace datacast {
inline constexpr size_t kNetworkImageSize = 416;
using NetworkImage = std::array<BYTE, kNetworkImageSize>;
NetworkImage EncodeNetwork(const T_RDS_NETWORK& net);
T_RDS_NETWORK DecodeNetwork(std::span<const BYTE, kNetworkImageSize> image);
void EmptyNetwork(T_RDS_NETWORK* pNet);
}  // namespace datacast

class CNetworkRecord {
public:
    static constexpr DWORD kPiStaleSeconds = 600;

    using NowFn = std::function<DWORD()>;
    explicit CNetworkRecord(NowFn fnNow = {});

    int Reset();
    int SetCurrent(DWORD dwFreq);
    int AddAf(DWORD dwFreq);
    int SetPs(const char* pPs);
    int GetPs(char* pPs);
    int SetPi(WORD wPi);
    int SetAfPi(WORD wPi, DWORD i);
    int SetLevel(DWORD i, BYTE byLevel);
    DWORD Count();
    DWORD Freq(DWORD i);
    WORD Pi(DWORD i);
    BYTE Level(DWORD i);
    int Remove(DWORD i);
    int FindStalest(DWORD* pIndex);
    // 1 accepted, 0 refused; kind 0 same PI, 1 regional variant, 2 another programme.
    int CheckPi(WORD wPi, DWORD* pKind, bool bRegOn);
    int IsPiStale(DWORD i);
    int BestAf(DWORD* pIndex, bool bRegOn);
    int LoadFrom(const T_RDS_NETWORK* pNet);
    int SaveTo(T_RDS_NETWORK* pNet);
    void SetAnnouncedCount(BYTE byCount);

    // Frequencies of every used entry, entry 0 first (for one AF search).
    DWORD Frequencies(DWORD* pFreqs, DWORD dwMax);

private:
    bool Valid(DWORD i) const { return i < kRdsAfEntries && i < m_net.byCount; }
    DWORD Now() const { return m_fnNow ? m_fnNow() : 0; }
    bool PiStale(DWORD i) const;
    int CheckPiLocked(WORD wPi, DWORD* pKind, bool bRegOn) const;

    std::recursive_mutex m_lock;
    T_RDS_NETWORK m_net{};
    NowFn m_fnNow;
    BYTE m_byAnnounced = 0;
};
