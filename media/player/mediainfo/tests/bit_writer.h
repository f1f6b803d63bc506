/*
 * Two writers whose calls chain by returning the object itself. BitWriter sends each field and
 * code through bit(), which alone opens new bytes and keeps the bit count. ByteWriter builds its
 * integers from u8(), and put_le32 can go back to fill in a value that was not known when its
 * place was written.
 */
#pragma once
// Builds bit streams for the tests: fields most significant bit first, Exp-Golomb codes,
// and big/little-endian words for boxes and chunks.
#include <cstdint>
#include <string_view>
#include <vector>

namespace mediainfo::testing {

class BitWriter {
public:
    // Writes the low n bits of value, n at most 64; higher bits are dropped, and n of 0 writes
    // nothing.
    BitWriter& bits(uint64_t value, int n) {
        for (int i = n - 1; i >= 0; --i) bit((value >> i) & 1);
        return *this;
    }
    BitWriter& bit(uint64_t b) {
        // A fresh zero byte is opened on each boundary, so only 1 bits need setting and an
        // unfinished last byte reads as zero-filled.
        if (used_ % 8 == 0) bytes_.push_back(0);
        if (b) bytes_.back() |= static_cast<uint8_t>(0x80 >> (used_ % 8));
        ++used_;
        return *this;
    }
    // Writes v + 1 in binary after as many zeros as it has bits below its leading 1. For v = 3 the
    // code is 100, len is 2, and 00100 is written.
    BitWriter& ue(uint64_t v) {
        uint64_t code = v + 1;
        int len = 0;
        while ((code >> len) > 1) ++len;
        bits(0, len);
        return bits(code, len + 1);
    }
    // Maps signed values to ue codes: 0, 1, -1, 2, -2 become 0, 1, 2, 3, 4.
    BitWriter& se(int64_t v) { return ue(v > 0 ? uint64_t(2 * v - 1) : uint64_t(-2 * v)); }
    // rbsp_trailing_bits: a 1, then zeros to the byte boundary.
    BitWriter& trailing() {
        bit(1);
        while (used_ % 8) bit(0);
        return *this;
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    uint64_t used_ = 0;
};

// Bits beyond the named width are dropped: be16(0x12345) writes 23 45.
class ByteWriter {
public:
    ByteWriter& u8(uint32_t v) {
        b_.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    ByteWriter& be16(uint32_t v) { return u8(v >> 8).u8(v); }
    ByteWriter& be24(uint32_t v) { return u8(v >> 16).be16(v); }
    ByteWriter& be32(uint32_t v) { return be16(v >> 16).be16(v); }
    ByteWriter& le16(uint32_t v) { return u8(v).u8(v >> 8); }
    ByteWriter& le32(uint32_t v) { return le16(v).le16(v >> 16); }
    ByteWriter& le64(uint64_t v) { return le32(uint32_t(v)).le32(uint32_t(v >> 32)); }
    ByteWriter& fourcc(std::string_view s) {
        for (char c : s) u8(uint8_t(c));
        return *this;
    }
    ByteWriter& bytes(const std::vector<uint8_t>& v) {
        b_.insert(b_.end(), v.begin(), v.end());
        return *this;
    }
    ByteWriter& zeros(size_t n) {
        b_.insert(b_.end(), n, 0);
        return *this;
    }
    // Overwrites four bytes already written and does not grow the buffer, so at + 4 must not
    // exceed size().
    void put_le32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b_[at + i] = uint8_t(v >> (8 * i));
    }
    size_t size() const { return b_.size(); }
    std::vector<uint8_t>& data() { return b_; }

private:
    std::vector<uint8_t> b_;
};

}  // namespace mediainfo::testing
