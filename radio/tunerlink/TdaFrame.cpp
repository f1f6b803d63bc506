/*
 * Turns DSP addresses and words into the byte strings sent over I2C, and converts between doubles
 * and the chip's 24-bit fixed point. The functions keep no state and check no arguments: they cut
 * values to the field width, so ranges are up to the caller.
 */
#include "TdaFrame.h"

#include <cmath>

namespace tda {

namespace {
// Only the low 20 address bits survive: 0x019000 with form 0xF0 becomes F1 90 00.
void PutAddress(std::vector<BYTE>& out, BYTE byForm, DWORD dwAddr) {
    out.push_back(static_cast<BYTE>(byForm | ((dwAddr >> 16) & 0x0F)));
    out.push_back(static_cast<BYTE>(dwAddr >> 8));
    out.push_back(static_cast<BYTE>(dwAddr));
}
}  // namespace

std::vector<BYTE> MemWriteBytes(DWORD dwAddr, std::span<const DWORD> words) {
    std::vector<BYTE> out;
    out.reserve(3 + 3 * words.size());
    PutAddress(out, words.size() == 1 ? 0x90 : 0xF0, dwAddr);
    for (DWORD w : words) {
        out.push_back(static_cast<BYTE>(w >> 16));
        out.push_back(static_cast<BYTE>(w >> 8));
        out.push_back(static_cast<BYTE>(w));
    }
    return out;
}

std::array<BYTE, 3> MemReadHeader(DWORD dwAddr, DWORD n) {
    BYTE byForm = n == 1 ? 0x30 : 0x70;
    return {static_cast<BYTE>(byForm | ((dwAddr >> 16) & 0x0F)), static_cast<BYTE>(dwAddr >> 8),
            static_cast<BYTE>(dwAddr)};
}

std::vector<BYTE> Raw32WriteBytes(const BYTE* pAddr3, const BYTE* pWords, DWORD n) {
    std::vector<BYTE> out(3 + 4 * size_t(n));
    out[0] = static_cast<BYTE>(pAddr3[0] | (n == 1 ? 0x80 : 0xE0));
    out[1] = pAddr3[1];
    out[2] = pAddr3[2];
    for (size_t i = 0; i < 4 * size_t(n); ++i) out[3 + i] = pWords[i];
    return out;
}

std::vector<DWORD> CommandFrame(DWORD dwCommand, std::span<const DWORD> params) {
    std::vector<DWORD> frame;
    frame.reserve(params.size() + 2);
    frame.push_back(((dwCommand << 12) | DWORD(params.size() + 1)) & kMask24);
    for (DWORD p : params) frame.push_back(p & kMask24);
    // The checksum is the sum modulo 2^24 of header and parameters: command 26 with {2, 4} has
    // header 0x01A003 and checksum 0x01A009.
    DWORD dwSum = 0;
    for (DWORD w : frame) dwSum = (dwSum + w) & kMask24;
    frame.push_back(dwSum);
    return frame;
}

double FixedToReal(DWORD w) {
    w &= kMask24;
    // Bit 23 set means negative: 0xC00000 - 0x1000000 = -0x400000, which gives -0.5.
    double v = (w & 0x800000) ? double(int64_t(w) - 0x1000000) : double(w);
    return v / 8388608.0;
}

DWORD RealToFixed(double x) {
    // 1.0 itself has no 24-bit form, so it becomes the largest positive word.
    if (!(x < 1.0)) return 0x7FFFFF;  // also NaN
    if (x <= -1.0) return 0x800000;
    auto v = static_cast<int64_t>(std::floor(x * 8388608.0));
    return static_cast<DWORD>(v) & kMask24;
}

}  // namespace tda
