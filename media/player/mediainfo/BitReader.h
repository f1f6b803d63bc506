#pragma once
// T_BIT_READER: most-significant-bit-first reads over one header's bytes, with the
// Exp-Golomb codes of ITU-T H.264 clause 9.1. A read past the end yields 0 bits and clears
// the valid flag for good; nothing ever touches a byte outside the buffer.
#include <cstdint>
#include <span>

#include "ByteCursor.h"

namespace mediainfo {

class T_BIT_READER {
public:
    // The longest Exp-Golomb code whose value fits 32 bits: 31 zeros, the marker bit and
    // 31 value bits; the marker and value bits are read as one field of at most 32 bits.
    static constexpr uint64_t kMaxExpGolombBits = 32;

    explicit T_BIT_READER(std::span<const uint8_t> data) : data_(data) {}
    // Over what the cursor has not read yet.
    explicit T_BIT_READER(const ByteCursor& cursor) : data_(cursor.rest()) {}

    bool IsValid() const { return valid_; }
    size_t Length() const { return data_.size(); }
    uint64_t BitPosition() const { return pos_; }

    uint32_t ReadBit() {
        if (pos_ >= bit_length()) {
            valid_ = false;
            return 0;
        }
        uint32_t bit = (data_[pos_ / 8] >> (7 - pos_ % 8)) & 1u;
        ++pos_;
        return bit;
    }

    // n bits, first bit most significant; n from 1 to 32.
    uint32_t ReadBits(uint32_t n) {
        if (n == 0 || n > 32) {
            valid_ = false;
            return 0;
        }
        uint32_t v = 0;
        for (uint32_t i = 0; i < n; ++i) v = (v << 1) | ReadBit();
        return v;
    }

    void SkipBits(uint64_t n) {
        if (n > bit_length() - pos_) {
            pos_ = bit_length();
            valid_ = false;
            return;
        }
        pos_ += n;
    }

    void StepBack() {
        if (pos_ == 0) {
            valid_ = false;
            return;
        }
        --pos_;
    }

    void ByteAlign() { SkipBits((8 - pos_ % 8) % 8); }

    // ue(v). A code that runs off the buffer gives 0; one too long for 32 bits is passed
    // over and gives 0.
    uint32_t ReadUe() {
        if (!valid_) return 0;
        uint64_t n = 0;
        for (;;) {
            uint32_t bit = ReadBit();
            if (!valid_) return 0;
            ++n;
            if (bit) break;
        }
        StepBack();
        if (n <= kMaxExpGolombBits) {
            uint64_t v = 0;
            for (uint64_t i = 0; i < n; ++i) v = (v << 1) | ReadBit();
            return static_cast<uint32_t>(v - 1);
        }
        SkipBits(n);
        return 0;
    }

    // se(v): codeNum k maps to 0, 1, -1, 2, -2, ...
    int32_t ReadSe() {
        uint64_t v = static_cast<uint64_t>(ReadUe()) + 1;
        int64_t half = static_cast<int64_t>(v / 2);
        return static_cast<int32_t>((v % 2 == 1) ? -half : half);
    }

private:
    uint64_t bit_length() const { return static_cast<uint64_t>(data_.size()) * 8; }

    std::span<const uint8_t> data_;
    uint64_t pos_ = 0;  // in bits from the start
    bool valid_ = true;
};

}  // namespace mediainfo
