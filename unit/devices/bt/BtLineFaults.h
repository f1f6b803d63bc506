#pragma once
// A bad serial line between the module and the host: each byte that passes is, at the
// given rate, lost, sent twice or changed into another byte (the three alike likely). The
// choice comes from a seeded generator, so the same bytes with the same seed meet the
// same faults. The module's frames carry no checksum: this is what the link must live with.
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace unit::sim {

struct BtLineFaultCounts {
    size_t passed = 0;  // bytes offered to the line
    size_t lost = 0;
    size_t doubled = 0;
    size_t changed = 0;
};

class BtLineFaults {
public:
    // rate: the chance of a fault per byte (0 to 1); 0 passes every byte untouched.
    explicit BtLineFaults(double rate = 0, uint32_t seed = 1);

    // The bytes as they come out at the line's other end.
    std::vector<uint8_t> pass(std::span<const uint8_t> bytes);
    double rate() const { return rate_; }
    const BtLineFaultCounts& counts() const { return counts_; }

private:
    double rate_;
    std::mt19937 random_;
    BtLineFaultCounts counts_;
};

}  // namespace unit::sim
