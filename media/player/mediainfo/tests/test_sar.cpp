// Bit reader, H.264 SPS and MPEG-4 Visual VOL aspect ratios: hand-built headers for every
// branch, and streams from ffmpeg's encoders compared with ffprobe's sample_aspect_ratio.
#include <gtest/gtest.h>

#include <numeric>

#include "BitReader.h"
#include "SampleAspectRatio.h"
#include "bit_writer.h"
#include "encoded_fixtures.h"

namespace mediainfo {
namespace {

using testing::BitWriter;
using testing::ByteWriter;
using Sar = std::optional<std::pair<uint32_t, uint32_t>>;

// --- bit reader --------------------------------------------------------------------------

TEST(BitReader, ExpGolombCodesReadBackAcrossTheirRange) {
    // A code is the value plus one in binary, behind one zero fewer than it has digits. Lengths
    // jump where a digit is added: 254 takes 15 bits and 255 takes 17. The last value is the
    // largest that 31 leading zeros can give.
    const uint64_t ue[] = {0, 1, 2, 3, 7, 8, 254, 255, 65535, 0x7FFFFFFF, 0xFFFFFFFE};
    // Signed values are folded onto unsigned codes: k above 0 becomes 2k - 1, the others -2k. So
    // 0x7FFFFFFF and its negative use the top two codes, 0xFFFFFFFD and 0xFFFFFFFE.
    const int64_t se[] = {0, 1, -1, 2, -2, 1000, -1000, 0x7FFFFFFF, -0x7FFFFFFF};
    BitWriter w;
    for (uint64_t v : ue) w.ue(v);
    for (int64_t v : se) w.se(v);
    w.bits(0x5, 3);
    T_BIT_READER br(w.bytes());
    for (uint64_t v : ue) EXPECT_EQ(br.ReadUe(), v);
    for (int64_t v : se) EXPECT_EQ(br.ReadSe(), v);
    // These closing bits read back right only if the codes before them used up exactly the bits
    // they were written with.
    EXPECT_EQ(br.ReadBits(3), 0x5u);
    EXPECT_TRUE(br.IsValid());
}

TEST(BitReader, OverlongExpGolombCodeIsPassedOverAsZero) {
    // 40 leading zeros: no 32-bit value; the code's length is skipped, nothing is read
    // outside the 16 bytes.
    BitWriter w;
    w.bits(0, 40).bit(1).bits(0x12345, 40).bits(0xAB, 8);
    while (w.bytes().size() < 16) w.bits(0, 8);
    T_BIT_READER br(w.bytes());
    EXPECT_EQ(br.ReadUe(), 0u);
    // A code with 40 leading zeros has a 1 and 40 more bits behind them, 81 in all. The reader
    // must stand behind them, or what follows would be read out of step.
    EXPECT_EQ(br.BitPosition(), 40u + 41u);
    EXPECT_TRUE(br.IsValid());

    // 32 zeros is one too many as well; 31 zeros gives the largest value.
    BitWriter w32;
    w32.bits(0, 32).bit(1).bits(0, 32);
    T_BIT_READER br32(w32.bytes());
    // By the formula this code would be 2^32 - 1 + 0 = 0xFFFFFFFF, but the reader gives 0 for it
    // as for the longer one.
    EXPECT_EQ(br32.ReadUe(), 0u);
    BitWriter w31;
    w31.bits(0, 31).bit(1).bits(0x7FFFFFFF, 31);
    T_BIT_READER br31(w31.bytes());
    // 2^31 - 1 + 0x7FFFFFFF.
    EXPECT_EQ(br31.ReadUe(), 0xFFFFFFFEu);
}

TEST(BitReader, ReadsPastTheEndGiveZeroAndStayInvalid) {
    const std::vector<uint8_t> one = {0xFF};
    T_BIT_READER br(one);
    EXPECT_EQ(br.ReadBits(8), 0xFFu);
    EXPECT_TRUE(br.IsValid());
    // The bits that exist are all ones, so the 0 shows that nothing is repeated from the buffer.
    // The reader does not recover afterwards: later reads still give 0.
    EXPECT_EQ(br.ReadBit(), 0u);
    EXPECT_FALSE(br.IsValid());
    EXPECT_EQ(br.ReadUe(), 0u);

    const std::vector<uint8_t> zeros(4, 0);
    T_BIT_READER z(zeros);
    EXPECT_EQ(z.ReadUe(), 0u);  // no 1 bit before the end
    EXPECT_FALSE(z.IsValid());

    T_BIT_READER back(one);
    // Stepping back from the first bit leaves the buffer at its front, which counts as invalid
    // just like running off the end.
    back.StepBack();
    EXPECT_FALSE(back.IsValid());

    T_BIT_READER skip(one);
    // Standing exactly at the end, 8 of 8 bits, is still valid; only the next bit is out of range.
    skip.SkipBits(8);
    EXPECT_TRUE(skip.IsValid());
    skip.SkipBits(1);
    EXPECT_FALSE(skip.IsValid());

    T_BIT_READER wide(zeros);
    // One bit more than the four bytes hold.
    wide.ReadBits(33);
    EXPECT_FALSE(wide.IsValid());
}

// --- H.264 sequence parameter sets ------------------------------------------------------

struct Sps {
    // BuildSps writes the chroma and scaling fields only for profiles 100 and 244, so for the
    // default they have no effect.
    uint32_t profile = 66;
    uint32_t chroma = 1;
    bool scaling = false;
    uint32_t pocType = 0;
    // Used only with pocType 1.
    uint32_t pocCycle = 0;
    // Stored as the count less one: 10 means 11 macroblocks, 176 pixels.
    uint32_t widthMbs = 10;
    bool frameMbsOnly = true;
    bool cropping = false;
    // With vui false nothing below it is written; with aspectPresent false the same goes for idc
    // and the two SAR terms.
    bool vui = true;
    bool aspectPresent = true;
    // An index into the standard's table of ratios. At 255 the ratio is written out as sarWidth
    // and sarHeight.
    uint32_t idc = 1;
    uint32_t sarWidth = 0;
    uint32_t sarHeight = 0;
};

// Inserts emulation prevention bytes as an encoder does.
std::vector<uint8_t> Escape(const std::vector<uint8_t>& rbsp) {
    std::vector<uint8_t> out;
    int zeros = 0;
    for (uint8_t b : rbsp) {
        // After two zero bytes, a byte of 0 to 3 could be taken for a start code or for an escape,
        // so a 3 goes in between: 00 00 01 becomes 00 00 03 01.
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            // The inserted 3 breaks the run, so counting starts again with the byte pushed next.
            // Four zeros become 00 00 03 00 00.
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

std::vector<uint8_t> BuildSps(const Sps& s) {
    BitWriter w;
    // 0x67 is the unit header of type 7, an SPS. Profile, constraint flags, level 3.0 and the
    // set's ID 0 follow.
    w.bits(0x67, 8).bits(s.profile, 8).bits(0, 8).bits(30, 8).ue(0);
    if (s.profile == 100 || s.profile == 244) {
        w.ue(s.chroma);
        // The separate colour plane flag exists only for 4:4:4; in other formats this bit would
        // shift the fields behind it.
        if (s.chroma == 3) w.bit(0);
        w.ue(0).ue(0).bit(0).bit(s.scaling);
        if (s.scaling) {
            int lists = s.chroma == 3 ? 12 : 8;
            for (int i = 0; i < lists; ++i) {
                w.bit(1);
                // The first six lists are 4x4 matrices, the rest 8x8.
                int n = i < 6 ? 16 : 64;
                // A scale starts at 8 and runs 13, 10, 15, 12 and upwards. If a sum came to 0, a
                // reader would end the list there, while this loop would go on writing deltas.
                for (int j = 0; j < n; ++j) w.se(j % 2 ? -3 : 5);  // never reaches 0
            }
        }
    }
    w.ue(0).ue(s.pocType);
    if (s.pocType == 0) w.ue(2);
    if (s.pocType == 1) {
        w.bit(0).se(-1).se(2).ue(s.pocCycle);
        // The bound still lets the 300-entry case write all of its offsets, so that SPS is refused
        // for its count and not for lack of data.
        for (uint32_t i = 0; i < s.pocCycle && i < 300; ++i) w.se(i % 5);
    }
    w.ue(1).bit(0).ue(s.widthMbs).ue(8).bit(s.frameMbsOnly);
    // The field coding flag is present only when frames may be coded as fields.
    if (!s.frameMbsOnly) w.bit(1);
    w.bit(1).bit(s.cropping);
    if (s.cropping) w.ue(0).ue(4).ue(0).ue(2);
    w.bit(s.vui);
    if (s.vui) {
        w.bit(s.aspectPresent);
        if (s.aspectPresent) {
            w.bits(s.idc, 8);
            if (s.idc == 255) w.bits(s.sarWidth, 16).bits(s.sarHeight, 16);
        }
        w.bit(0).bit(0).bit(0).bit(0).bit(0).bit(0).bit(0).bit(0).bit(0);
    }
    w.trailing();
    // Escaping comes last, over the finished bytes, because zero runs depend on how the fields
    // fall on byte boundaries.
    return Escape(w.bytes());
}

Sar ReadSps(const std::vector<uint8_t>& nal) {
    uint32_t w = 0, h = 0;
    if (!ReadH264Sps(nal, w, h)) {
        // A failed read must leave both outputs untouched at 0. Every case that expects no pair
        // goes through this check as well.
        EXPECT_EQ(w, 0u);
        EXPECT_EQ(h, 0u);
        return std::nullopt;
    }
    return std::pair{w, h};
}

struct SpsCase {
    const char* name;
    Sps sps;
    Sar sar;
};

TEST(H264Sps, AspectRatioFromEachSpsShape) {
    // Each case starts from the default SPS and changes only what it names, so a failure points at
    // those fields.
    auto with = [](auto change) {
        Sps s;
        change(s);
        return s;
    };
    const SpsCase cases[] = {
        {"baseline without VUI", with([](Sps& s) { s.vui = false; }), std::nullopt},
        {"VUI without aspect ratio", with([](Sps& s) { s.aspectPresent = false; }), std::nullopt},
        {"table 1:1", with([](Sps& s) { s.idc = 1; }), std::pair{1u, 1u}},
        {"table 10:11", with([](Sps& s) { s.idc = 3; }), std::pair{10u, 11u}},
        {"table 160:99", with([](Sps& s) { s.idc = 13; }), std::pair{160u, 99u}},
        {"idc 0 unspecified", with([](Sps& s) { s.idc = 0; }), std::nullopt},
        {"table 4:3 (idc 14)", with([](Sps& s) { s.idc = 14; }), std::pair{4u, 3u}},
        {"table 2:1 (idc 16)", with([](Sps& s) { s.idc = 16; }), std::pair{2u, 1u}},
        {"reserved idc 17", with([](Sps& s) { s.idc = 17; }), std::nullopt},
        {"explicit 4:3", with([](Sps& s) {
             s.idc = 255;
             s.sarWidth = 4;
             s.sarHeight = 3;
         }),
         std::pair{4u, 3u}},
        {"explicit with a zero term", with([](Sps& s) {
             // The terms are read properly, but a ratio with a 0 in it is reported as none.
             s.idc = 255;
             s.sarWidth = 0;
             s.sarHeight = 3;
         }),
         std::nullopt},
        {"High with scaling matrices", with([](Sps& s) {
             s.profile = 100;
             s.scaling = true;
             s.idc = 2;
         }),
         std::pair{12u, 11u}},
        {"High 4:4:4 with twelve scaling lists", with([](Sps& s) {
             // Chroma 3 brings in the colour plane bit and four more 8x8 lists. One bit miscounted
             // among them would turn idc 5 into another index.
             s.profile = 244;
             s.chroma = 3;
             s.scaling = true;
             s.idc = 5;
         }),
         std::pair{40u, 33u}},
        {"picture order cycle", with([](Sps& s) {
             s.pocType = 1;
             s.pocCycle = 3;
             s.idc = 4;
         }),
         std::pair{16u, 11u}},
        // More than 255 reference frames in the cycle is no valid SPS; nor is it walked.
        {"picture order cycle too long", with([](Sps& s) {
             s.pocType = 1;
             s.pocCycle = 300;
         }),
         std::nullopt},
        {"fields and cropping", with([](Sps& s) {
             // Interlaced coding adds one flag and cropping four codes, all in front of the VUI,
             // so they must be stepped over to reach the ratio.
             s.frameMbsOnly = false;
             s.cropping = true;
             s.idc = 6;
         }),
         std::pair{24u, 11u}},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadSps(BuildSps(c.sps)), c.sar) << c.name;
}

TEST(H264Sps, EmulationPreventionBytesAreNotReadAsData) {
    // Widths whose long Exp-Golomb codes hold runs of zero bytes: the first that the encoder
    // side has to escape is the fixture.
    auto escaped = [](const std::vector<uint8_t>& nal) {
        for (size_t i = 0; i + 2 < nal.size(); ++i)
            if (nal[i] == 0 && nal[i + 1] == 0 && nal[i + 2] == 3) return true;
        return false;
    };
    Sps s;
    s.idc = 255;
    s.sarWidth = 0x0100;
    s.sarHeight = 0x0003;
    std::vector<uint8_t> nal;
    // The code for 2^24 opens with 24 zero bits, which hold two whole zero bytes at any bit
    // offset. Whether the next byte is 3 or less depends on the offset and the low bits, hence the
    // search. The condition rebuilds nal on each turn, so it matches the width at which the loop
    // ends.
    for (s.widthMbs = 1u << 24; !escaped(nal = BuildSps(s)); ++s.widthMbs) {
        ASSERT_LT(s.widthMbs, (1u << 24) + 64) << "no width needs escaping";
    }
    // If the inserted 3 were read as data, the fields behind it would come 8 bits late and the
    // pair would be wrong.
    EXPECT_EQ(ReadSps(nal), (std::pair{0x100u, 3u}));
}

TEST(H264Sps, TruncatedSpsGivesNoPair) {
    Sps s;
    s.idc = 255;
    s.sarWidth = 64;
    s.sarHeight = 45;
    auto nal = BuildSps(s);
    ASSERT_EQ(ReadSps(nal), (std::pair{64u, 45u}));
    for (size_t cut = 1; cut <= 4; ++cut) {
        // The unit has 14 bytes and its SAR height ends at bit 101. Each cut drops one byte more
        // than its number, so even the first keeps only 96 bits and loses the last five of the
        // height.
        std::vector<uint8_t> shortNal(nal.begin(), nal.end() - cut - 1);  // keep no trailing
        EXPECT_EQ(ReadSps(shortNal), std::nullopt) << "cut " << cut;
    }
}

// --- containers' forms -------------------------------------------------------------------

std::vector<uint8_t> Pps() {
    // The unit header 0x68 is type 8, a picture parameter set, which the search for an SPS has to
    // pass over.
    return {0x68, 0xCE, 0x38, 0x80};
}

// The MP4 reader's blob: each unit behind a 32-bit big-endian length.
std::vector<uint8_t> Blob(const std::vector<std::vector<uint8_t>>& units) {
    ByteWriter w;
    for (const auto& u : units) w.be32(uint32_t(u.size())).bytes(u);
    return w.data();
}

Sar Mp4Form(const std::vector<uint8_t>& blob) {
    uint32_t w = 0, h = 0;
    if (!GetH264SarMp4(blob, w, h)) return std::nullopt;
    return std::pair{w, h};
}

TEST(H264Mp4Form, FindsTheSpsAmongTheUnits) {
    Sps s;
    s.idc = 3;
    auto sps = BuildSps(s);
    EXPECT_EQ(Mp4Form(Blob({sps, Pps()})), (std::pair{10u, 11u}));
    EXPECT_EQ(Mp4Form(Blob({Pps(), sps})), (std::pair{10u, 11u}));
    // An empty unit is just four zero bytes of length, which must be stepped over without ending
    // the search.
    EXPECT_EQ(Mp4Form(Blob({{}, sps})), (std::pair{10u, 11u}));
    EXPECT_EQ(Mp4Form(Blob({Pps()})), std::nullopt);
    EXPECT_EQ(Mp4Form({}), std::nullopt);

    // An SPS whose length runs past the blob, and lengths that would wrap the position.
    auto past = Blob({sps});
    // Byte 3 is the low byte of the big-endian length, so the SPS now claims one byte more than
    // the blob has.
    past[3] += 1;
    EXPECT_EQ(Mp4Form(past), std::nullopt);
    for (uint32_t len : {0xFFFFFFFFu, 0xFFFFFFFCu, 0x80000000u}) {
        ByteWriter w;
        // In 32 bits, 4 + 0xFFFFFFFC wraps to 0 and 4 + 0xFFFFFFFF to 3, positions back inside the
        // blob. The good SPS at the end must not be found behind such a length.
        w.be32(len).bytes(Pps()).bytes(Blob({sps}));
        EXPECT_EQ(Mp4Form(w.data()), std::nullopt) << std::hex << len;
    }
}

Sar AviForm(const std::vector<uint8_t>& chunk) {
    uint32_t w = 0, h = 0;
    if (!GetH264SarAvi(chunk, w, h)) return std::nullopt;
    return std::pair{w, h};
}

TEST(H264AviForm, ReadsTheFirstSpsBehindAStartCode) {
    Sps s;
    s.idc = 255;
    s.sarWidth = 8;
    s.sarHeight = 9;
    ByteWriter chunk;
    chunk
        .bytes({0, 0, 0, 1, 0x09, 0xF0})  // access unit delimiter
        .bytes({0, 0, 0, 1})
        .bytes(BuildSps(s))
        .bytes({0, 0, 0, 1})
        .bytes(Pps())
        .bytes({0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33, 0xFF});
    EXPECT_EQ(AviForm(chunk.data()), (std::pair{8u, 9u}));

    // It has a start code and an SPS header byte, so only its length keeps it from being searched.
    const std::vector<uint8_t> tiny = {0, 0, 1, 0x67, 0x42, 0, 30, 0xFF};
    EXPECT_EQ(AviForm(tiny), std::nullopt);  // 8 bytes or fewer: not looked at
    // Long enough to be searched, but its only unit is of type 5, a slice.
    const std::vector<uint8_t> noSps = {0, 0, 1, 0x65, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(AviForm(noSps), std::nullopt);
}

// --- MPEG-4 Visual -----------------------------------------------------------------------

// A video object layer start code and its first fields.
std::vector<uint8_t> Vol(uint32_t info, bool identifier = false, uint32_t parW = 0,
                         uint32_t parH = 0) {
    BitWriter w;
    // Codes 0x120 to 0x12F start a video object layer. The random access bit and the 8-bit object
    // type come before the identifier flag.
    w.bits(0x00000120, 32).bit(0).bits(1, 8).bit(identifier);
    // Version and priority move the aspect field seven bits on, so a reader that ignores the flag
    // would take the wrong four bits.
    if (identifier) w.bits(2, 4).bits(1, 3);
    w.bits(info, 4);
    // Only the value 15 carries its own pair; the others are table entries or not allowed.
    if (info == 15) w.bits(parW, 8).bits(parH, 8);
    w.bits(0xFFFF, 16);  // the fields that follow
    return w.bytes();
}

Sar Mpeg4(const std::vector<uint8_t>& data) {
    uint32_t w = 0, h = 0;
    if (!GetMpeg4VisualSar(data, w, h)) return std::nullopt;
    return std::pair{w, h};
}

TEST(Mpeg4Vol, AspectRatioInfoOfEachHeader) {
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        Sar sar;
    };
    auto cat = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Start codes of the sequence, the visual object and the video object, none of them a layer
    // header. The scan has to go past all three.
    const std::vector<uint8_t> vos = {0, 0, 1, 0xB0, 0x01, 0, 0, 1, 0xB5, 0x09, 0, 0, 1, 0x00};
    const Case cases[] = {
        {"10:11 without layer identifier", Vol(3), std::pair{10u, 11u}},
        {"12:11 with layer identifier", Vol(2, true), std::pair{12u, 11u}},
        {"extended PAR", Vol(15, false, 4, 3), std::pair{4u, 3u}},
        {"extended PAR with a zero term", Vol(15, false, 0, 3), std::nullopt},
        {"forbidden 0", Vol(0), std::nullopt},
        {"reserved 7", Vol(7), std::nullopt},
        {"after the sequence headers", cat(vos, Vol(1)), std::pair{1u, 1u}},
        {"a later header wins", cat(Vol(1), Vol(2)), std::pair{12u, 11u}},
        {"an unusable later header keeps the pair", cat(Vol(4), Vol(0)), std::pair{16u, 11u}},
        // A start code at the very end: its fields are not in the buffer.
        {"header cut short", cat(Vol(5), {0, 0, 1, 0x21, 0x00}), std::pair{40u, 33u}},
        {"cut short alone", {0, 0, 1, 0x20, 0x00}, std::nullopt},
        {"no start code", {1, 2, 3, 4, 5, 6, 7, 8}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Mpeg4(c.data), c.sar) << c.name;
}

// --- streams from ffmpeg -----------------------------------------------------------------

// ffprobe's "W:H" for the first video stream; nothing for "N/A" or "0:1".
Sar ProbedSar(const std::filesystem::path& file) {
    std::string s = testing::ProbeStream(file, "v:0", "sample_aspect_ratio");
    auto colon = s.find(':');
    if (colon == std::string::npos) return std::nullopt;
    // stoul stops at the first character that is no digit, so a line end after the height does no
    // harm.
    uint32_t w = std::stoul(s.substr(0, colon)), h = std::stoul(s.substr(colon + 1));
    if (w == 0 || h == 0) return std::nullopt;
    return std::pair{w, h};
}

Sar Reduced(Sar sar) {
    if (!sar) return sar;
    // ffprobe prints ratios in lowest terms, while a header may hold any multiple: 8:6 has the
    // divisor 2 and becomes 4:3. The terms must not both be 0, since the divisor would be 0 too.
    uint32_t g = std::gcd(sar->first, sar->second);
    return std::pair{sar->first / g, sar->second / g};
}

std::optional<size_t> Find(const std::vector<uint8_t>& d, std::string_view tag, size_t from = 0) {
    // Adding on the left side keeps this right for data shorter than the tag, where size() -
    // tag.size() would wrap.
    for (size_t i = from; i + tag.size() <= d.size(); ++i)
        if (std::equal(tag.begin(), tag.end(), d.begin() + i)) return i;
    return std::nullopt;
}

// The blob the MP4 reader builds from 'avcC': the first SPS and PPS, each behind 00 00 and
// its 16-bit length.
std::vector<uint8_t> AvcBlobFromFile(const std::vector<uint8_t>& file) {
    auto at = Find(file, "avcC");
    if (!at) return {};
    ByteCursor c{std::span<const uint8_t>(file).subspan(*at + 4)};
    // Version, profile, compatibility, level and the length size take one byte each.
    c.skip(5);
    c.skip(1);  // SPS count
    auto spsLen = c.u16be();
    auto sps = spsLen ? c.bytes(*spsLen) : std::nullopt;
    c.skip(1);  // PPS count
    auto ppsLen = c.u16be();
    auto pps = ppsLen ? c.bytes(*ppsLen) : std::nullopt;
    if (!sps || !pps) return {};
    // Blob writes 32-bit lengths, and these fit in 16 bits, so the upper two bytes come out as the
    // 00 00 of that form.
    return Blob({{sps->begin(), sps->end()}, {pps->begin(), pps->end()}});
}

// The data of the first '00dc' chunk of an AVI file's 'movi' list.
std::vector<uint8_t> FirstAviVideoChunk(const std::vector<uint8_t>& file) {
    auto movi = Find(file, "movi");
    if (!movi) return {};
    ByteCursor c{std::span<const uint8_t>(file).subspan(*movi + 4)};
    // Eight bytes left cover the ID and the size, which is why both are used below without a
    // check.
    while (c.remaining() >= 8) {
        auto id = c.bytes(4);
        uint32_t size = *c.u32le();
        if (std::equal(id->begin(), id->end(), "00dc")) {
            auto data = c.bytes(size);
            return data ? std::vector<uint8_t>(data->begin(), data->end()) : std::vector<uint8_t>{};
        }
        // Chunks are padded to an even length that the size does not count: after 5 bytes of data
        // the next header is 6 bytes on.
        if (!c.skip(size + (size & 1))) break;
    }
    return {};
}

struct EncodedCase {
    const char* name;
    // Placed behind the common test input, so these options apply to the output; the name's
    // extension picks the container.
    const char* args;
    enum Reader { kMp4Avc, kAviAvc, kMp4Visual, kAviVisual } reader;
};

class SarFromFfmpeg : public ::testing::TestWithParam<EncodedCase> {};

TEST_P(SarFromFfmpeg, MatchesFfprobe) {
    SKIP_WITHOUT_FFMPEG();
    const EncodedCase& c = GetParam();
    // The input lasts 0.4 seconds at 25 frames, ten small frames, which is enough since only
    // headers are looked at.
    auto file = testing::MakeFixture(
        c.name, std::string("-f lavfi -i testsrc2=s=176x144:r=25:d=0.4 ") + c.args);
    ASSERT_TRUE(file) << "ffmpeg could not make " << c.name;
    Sar expected = ProbedSar(*file);
    // Without a ratio from ffprobe there is nothing to compare with, so the case fails here and
    // not as a mismatch.
    ASSERT_TRUE(expected) << "ffprobe sees no aspect ratio in " << c.name;
    auto bytes = testing::ReadFile(*file);
    uint32_t w = 0, h = 0;
    bool found = false;
    switch (c.reader) {
        case EncodedCase::kMp4Avc: {
            auto blob = AvcBlobFromFile(bytes);
            ASSERT_FALSE(blob.empty());
            found = GetH264SarMp4(blob, w, h);
            break;
        }
        case EncodedCase::kAviAvc:
            found = GetH264SarAvi(FirstAviVideoChunk(bytes), w, h);
            break;
        case EncodedCase::kMp4Visual: {
            // The decoder-specific information sits inside 'esds'; the scan finds its VOL.
            auto at = Find(bytes, "esds");
            ASSERT_TRUE(at);
            // The file must go on for at least 200 bytes from 'esds', as subspan does not check
            // this. The limit keeps the scan near the box and out of the coded frames, where a
            // later layer header would win.
            found = GetMpeg4VisualSar(std::span(bytes).subspan(*at, 200), w, h);
            break;
        }
        case EncodedCase::kAviVisual:
            found = GetMpeg4VisualSar(FirstAviVideoChunk(bytes), w, h);
            break;
    }
    ASSERT_TRUE(found);
    // Both sides have to be in lowest terms, so only the ratio is compared and not how the encoder
    // wrote it.
    EXPECT_EQ(Reduced(std::pair{w, h}), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Encoded, SarFromFfmpeg,
    ::testing::Values(
        EncodedCase{"sar_x264_explicit.mp4", "-vf setsar=4/3 -c:v libx264 -preset ultrafast",
                    EncodedCase::kMp4Avc},
        EncodedCase{"sar_x264_table.mp4", "-vf setsar=16/11 -c:v libx264 -preset ultrafast",
                    EncodedCase::kMp4Avc},
        EncodedCase{"sar_x264_high_cqm.mp4",
                    "-vf setsar=40/33 -c:v libx264 -profile:v high -x264-params cqm=jvt",
                    EncodedCase::kMp4Avc},
        EncodedCase{"sar_x264_444_cqm.mp4",
                    "-vf setsar=12/11,format=yuv444p -c:v libx264 -x264-params cqm=jvt",
                    EncodedCase::kMp4Avc},
        EncodedCase{"sar_x264.avi", "-vf setsar=32/11 -c:v libx264 -preset ultrafast",
                    EncodedCase::kAviAvc},
        EncodedCase{"sar_mpeg4.mp4", "-vf setsar=10/11 -c:v mpeg4", EncodedCase::kMp4Visual},
        EncodedCase{"sar_mpeg4_par.mp4", "-vf setsar=5/4 -c:v mpeg4", EncodedCase::kMp4Visual},
        EncodedCase{"sar_xvid.avi", "-vf setsar=16/11 -c:v mpeg4 -vtag XVID",
                    EncodedCase::kAviVisual}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "sar_xvid.avi" becomes
        // "sar_xvid_avi". Names that differ only in such characters would collide.
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

}  // namespace
}  // namespace mediainfo
