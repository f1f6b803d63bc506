// The bad line's faults.
#include "BtLineFaults.h"

#include <algorithm>

namespace unit::sim {

// A rate outside the range is pulled to its nearer end: 1.5 acts as 1.
BtLineFaults::BtLineFaults(double rate, uint32_t seed)
    : rate_(std::clamp(rate, 0.0, 1.0)), random_(seed) {}

// The generator and the counts run on from call to call, so a second pass of the same bytes may
// meet other faults.
std::vector<uint8_t> BtLineFaults::pass(std::span<const uint8_t> bytes) {
    std::vector<uint8_t> out;
    out.reserve(bytes.size() + 4);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::uniform_int_distribution<int> kind(0, 2);
    std::uniform_int_distribution<int> flip(1, 255);  // never 0: a change changes the byte
    for (uint8_t b : bytes) {
        ++counts_.passed;
        // A rate of 0 draws no random numbers, so good stretches leave the generator where it was.
        if (rate_ <= 0 || chance(random_) >= rate_) {
            out.push_back(b);
            continue;
        }
        switch (kind(random_)) {
            case 0:
                ++counts_.lost;
                break;
            case 1:
                ++counts_.doubled;
                out.push_back(b);
                out.push_back(b);
                break;
            default:
                ++counts_.changed;
                out.push_back(static_cast<uint8_t>(b ^ flip(random_)));
                break;
        }
    }
    return out;
}

}  // namespace unit::sim
