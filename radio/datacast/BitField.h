#pragma once
// Every bit field of a block or block word goes through here: Count bits from bit First
// (bit 0 is the least significant).
#include <cstdint>

template <unsigned First, unsigned Count>
constexpr uint32_t GetBits(uint32_t dwWord) {
    static_assert(Count >= 1 && First + Count <= 32);
    if constexpr (Count == 32) {
        return dwWord;
    } else {
        return (dwWord >> First) & ((uint32_t{1} << Count) - 1);
    }
}

template <unsigned Bit>
constexpr bool GetBit(uint32_t dwWord) {
    return GetBits<Bit, 1>(dwWord) != 0;
}
