#pragma once
// The phone's frame the client mirrors: a generated test card, RGBA one byte a channel.
#include <cstdint>
#include <vector>

namespace mirrorclient {

inline constexpr int kCardWidth = 1280;
inline constexpr int kCardHeight = 720;

// Colour bars over a grey ramp, a band of fine lines, a frame and a circle, and the card's
// name and size in its middle.
std::vector<uint8_t> make_test_card(int width = kCardWidth, int height = kCardHeight);

}  // namespace mirrorclient
