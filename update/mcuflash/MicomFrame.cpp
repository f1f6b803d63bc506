// Frame building and checking of the boot loader protocol.
#include "MicomFrame.h"

namespace mcuflash {
namespace {

BYTE Negated(unsigned sum) {
    return static_cast<BYTE>(0x100 - (sum & 0xFF));
}

}  // namespace

size_t BuildCommandFrame(std::span<BYTE> out, BYTE command, std::span<const BYTE> data) {
    if (data.size() > 254 || out.size() < data.size() + 5) return 0;
    BYTE len = static_cast<BYTE>(data.size() + 1);
    out[0] = MICOM_SOH;
    out[1] = len;
    out[2] = command;
    unsigned sum = len + command;
    for (size_t i = 0; i < data.size(); ++i) {
        out[3 + i] = data[i];
        sum += data[i];
    }
    out[3 + data.size()] = Negated(sum);
    out[4 + data.size()] = MICOM_ETX;
    return data.size() + 5;
}

size_t BuildDataFrame(std::span<BYTE> out, std::span<const BYTE> data, bool last) {
    if (data.empty() || data.size() > MICOM_BLOCK_SIZE || out.size() < data.size() + 4) return 0;
    BYTE len = static_cast<BYTE>(data.size() & 0xFF);  // 256 goes as 0x00
    out[0] = MICOM_STX;
    out[1] = len;
    unsigned sum = len;
    for (size_t i = 0; i < data.size(); ++i) {
        out[2 + i] = data[i];
        sum += data[i];
    }
    out[2 + data.size()] = Negated(sum);
    out[3 + data.size()] = last ? MICOM_ETX : MICOM_ETB;
    return data.size() + 4;
}

std::optional<T_MICOM_STATUS> CheckStatusFrame(std::span<const BYTE> buf, size_t at) {
    if (at >= buf.size() || buf.size() - at < 2 || buf[at] != MICOM_STX) return std::nullopt;
    size_t len = buf[at + 1];
    if (buf.size() - at < len + 4) return std::nullopt;
    unsigned sum = static_cast<unsigned>(len) + buf[at + 2 + len];
    T_MICOM_STATUS frame;
    frame.byLen = static_cast<BYTE>(len);
    for (size_t i = 0; i < len; ++i) {
        frame.data[i] = buf[at + 2 + i];
        sum += frame.data[i];
    }
    if ((sum & 0xFF) != 0) return std::nullopt;
    return frame;
}

std::optional<T_MICOM_SIGNATURE> DecodeSignature(BYTE chip, const T_MICOM_STATUS& frame) {
    // Dn is data byte n, counted from 1; each contributes its low 7 bits.
    auto d = [&](int n) { return static_cast<DWORD>(frame.data[n - 1] & 0x7F); };
    struct Layout {
        int addrFirst, addrBytes, nameFirst, nameChars, blockCount;
    };
    static constexpr Layout layouts[] = {
        {5, 3, 8, 9, 0},    // chip 0
        {4, 3, 7, 10, 17},  // chip 1
        {6, 4, 18, 10, 0},  // chip 2
    };
    if (chip >= 3) return std::nullopt;
    const Layout& l = layouts[chip];
    int needed = l.nameFirst + l.nameChars - 1;
    if (l.blockCount > needed) needed = l.blockCount;
    if (frame.byLen < needed || frame.byLen < 1) return std::nullopt;
    T_MICOM_SIGNATURE sig;
    sig.byVendor = static_cast<BYTE>(d(1));
    if (frame.data[0] != MICOM_VENDOR_CODE) return std::nullopt;
    for (int i = 0; i < l.addrBytes; ++i) sig.dwLastAddress |= d(l.addrFirst + i) << (7 * i);
    for (int i = 0; i < l.nameChars; ++i)
        sig.szDeviceName[i] = static_cast<WCHAR>(d(l.nameFirst + i));
    sig.szDeviceName[l.nameChars] = 0;
    if (l.blockCount) sig.byBlockCount = static_cast<BYTE>(d(l.blockCount));
    return sig;
}

}  // namespace mcuflash
