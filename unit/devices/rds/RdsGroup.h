#pragma once
// One RDS group as it comes off the air: four 16-bit blocks, each received or lost.
#include <array>
#include <cstdint>

namespace unit::rds {

enum BlockId : int { kBlockA = 0, kBlockB = 1, kBlockC = 2, kBlockD = 3 };

struct Group {
    std::array<uint16_t, 4> blocks{};
    std::array<bool, 4> received{true, true, true, true};

    int type() const { return blocks[kBlockB] >> 12; }
    bool version_b() const { return (blocks[kBlockB] >> 11) & 1; }
};

// The RDS driver's block word: the 16 information bits, the block id in bits 20-21 and the
// three "received correctly" bits 23-25. A lost block keeps its id with the status clear,
// so the decoder drops the group exactly as it would on air.
constexpr uint32_t block_word(uint16_t info, int id, bool received) {
    return uint32_t{info} | (uint32_t(id & 3) << 20) | (received ? (7u << 23) : 0u);
}

// FM frequency (10 kHz units) of an AF code 1-204 and back; 0 for anything else.
constexpr uint32_t af_code_to_freq(uint8_t code) {
    return code >= 1 && code <= 204 ? (uint32_t{code} + 875) * 10 : 0;
}
constexpr uint8_t freq_to_af_code(uint32_t freq) {
    if (freq % 10 != 0) return 0;
    uint32_t n = freq / 10;
    return n >= 876 && n <= 1079 ? static_cast<uint8_t>(n - 875) : 0;
}

}  // namespace unit::rds
