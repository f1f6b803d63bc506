// The unit-devices records: what is encoded decodes the same, and every length is checked.
#include <gtest/gtest.h>

#include "ce/device_wire.h"

namespace {

namespace wire = ce::devices::wire;

// Round-trips unit-devices records through encode and the Decoder, then feeds both ends input they
// must refuse. The records made here serve as good input throughout: the stream test sends them
// all, and the malformed test spoils single bytes in the first three, which it picks by index, so
// their order and their field sizes matter. Damaged bodies go straight to decode_body, while
// damaged lengths go through the Decoder, which is the part that reads them.
std::vector<wire::Record> samples() {
    std::vector<wire::Record> out;
    wire::Record open;
    open.type = wire::Type::kOpen;
    open.clock_ms = 123456789012ull;
    open.name = "zal1";
    out.push_back(open);
    wire::Record ioctl;
    ioctl.type = wire::Type::kIoctl;
    ioctl.clock_ms = 100;
    ioctl.code = 0x223F88;
    ioctl.size = 4;
    ioctl.out_present = false;
    ioctl.data = {0, 2, 0, 0, 0, 0, 0, 4};
    out.push_back(ioctl);
    wire::Record i2c;
    i2c.type = wire::Type::kI2c;
    i2c.address = 0x61;
    i2c.size = 9;
    i2c.data = {0x31, 0x90, 0x0A};
    out.push_back(i2c);
    wire::Record reply;
    reply.type = wire::Type::kReply;
    reply.result = 1;
    reply.count = 4;
    reply.data = {1, 2, 3, 4};
    out.push_back(reply);
    return out;
}

// The round trip checks only the fields compared here, so a field added to Record has to be added
// to this list too.
bool same(const wire::Record& a, const wire::Record& b) {
    return a.type == b.type && a.clock_ms == b.clock_ms && a.name == b.name && a.code == b.code &&
           a.size == b.size && a.out_present == b.out_present && a.address == b.address &&
           a.result == b.result && a.error == b.error && a.count == b.count && a.data == b.data;
}

TEST(Wire, RecordsSurviveAStreamSplitAnywhere) {
    std::vector<uint8_t> stream;
    for (const auto& r : samples()) {
        auto bytes = wire::encode(r);
        ASSERT_TRUE(bytes);
        stream.insert(stream.end(), bytes->begin(), bytes->end());
    }
    wire::Decoder d;
    std::vector<wire::Record> got;
    // After each byte the decoder is drained until it has no whole record left, so it must hold
    // partial lengths and bodies between pushes.
    for (uint8_t b : stream) {  // one byte at a time: the worst split
        d.push({&b, 1});
        while (auto r = d.next()) got.push_back(*r);
    }
    ASSERT_FALSE(d.failed());
    const auto want = samples();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(same(got[i], want[i])) << i;
    EXPECT_EQ(d.pending(), 0u);
}

// Drops the four-byte length that goes before each body. The record must be one that encode
// accepts, since the result is used unchecked.
std::vector<uint8_t> body_of(const wire::Record& r) {
    auto bytes = *wire::encode(r);
    return {bytes.begin() + 4, bytes.end()};
}

// Writes the lowest byte first, so 9 becomes 09 00 00 00. at() throws if a changed layout moves
// the field past the end.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

TEST(Wire, MalformedBodiesAreRefused) {
    const auto s = samples();
    struct Case {
        const char* what;
        std::vector<uint8_t> body;
    };
    std::vector<Case> cases;
    auto ioctl = body_of(s[1]);
    auto longer = ioctl;
    // The ioctl record carries 8 data bytes and its length field starts at byte 18, so 9 reaches
    // past the end and 7 leaves one byte unread.
    put32(longer, 18, 9);  // in length one past the bytes there
    cases.push_back({"in length past the end", longer});
    auto shorter = ioctl;
    put32(shorter, 18, 7);  // a byte left over
    cases.push_back({"trailing byte", shorter});
    auto huge = ioctl;
    put32(huge, 13, wire::kMaxData + 1);  // out size over the limit
    cases.push_back({"out size over the limit", huge});
    auto flag = ioctl;
    flag[17] = 2;
    cases.push_back({"out flag not 0 or 1", flag});
    auto open = body_of(s[0]);
    // Byte 11 lies within the name "zal1".
    open[11] = '/';
    cases.push_back({"name with a path character", open});
    auto i2c = body_of(s[2]);
    // 0x80 is one more than 0x7F, the largest seven-bit address.
    i2c[9] = 0x80;
    cases.push_back({"address beyond 7 bits", i2c});
    cases.push_back({"unknown type", {0x7E, 0, 0}});
    cases.push_back({"empty", {}});
    for (const auto& c : cases) EXPECT_FALSE(wire::decode_body(c.body)) << c.what;
}

TEST(Wire, ABadLengthStopsTheStreamForGood) {
    // The two lengths just outside the allowed range, 1 to kMaxBody. Only the four length bytes
    // are pushed, so the failure must come from the length itself without waiting for a body.
    for (uint32_t length : {0u, wire::kMaxBody + 1}) {
        wire::Decoder d;
        std::vector<uint8_t> b(4);
        put32(b, 0, length);
        d.push(b);
        EXPECT_FALSE(d.next());
        EXPECT_TRUE(d.failed());
        auto good = *wire::encode(samples()[0]);
        d.push(good);
        EXPECT_FALSE(d.next());  // nothing after a failure is trusted
    }
}

TEST(Wire, OversizedRecordsAreNotEncoded) {
    wire::Record r;
    r.type = wire::Type::kWrite;
    // One byte over the limit, so encode must refuse by returning nothing instead of cutting the
    // data.
    r.data.resize(wire::kMaxData + 1);
    EXPECT_FALSE(wire::encode(r));
    wire::Record open;
    open.type = wire::Type::kOpen;
    open.name = std::string(wire::kMaxName + 1, 'a');
    EXPECT_FALSE(wire::encode(open));
}

}  // namespace
