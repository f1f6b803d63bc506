// MP4 sample tables: reading the boxes, durations, sizes and the per-sample offsets, on
// hand-built boxes and on files made by ffmpeg (compared with ffprobe's packets).
#include <algorithm>
#include <gtest/gtest.h>

#include <numeric>

#include "Mp4SampleTables.h"
#include "bit_writer.h"
#include "encoded_fixtures.h"
#include "Seams.h"

namespace mediainfo {
namespace {

using testing::ByteWriter;
// Builds MP4 sample-table box bodies, feeds them to CMp4SampleTables and checks durations, sample
// counts, sizes and file offsets. Stts, Stsc, Stsz and Stco make the bodies without the box
// header, Tables::box passes them to ReadTable, and SetSampleOffset must run once the tables are
// in before offsets() has anything to show. The last part finds the same boxes in ffmpeg's files
// with WalkBoxes and compares the results with ffprobe's packets.
constexpr int kVideo = CMp4SampleTables::kKindVideo;
constexpr uint32_t kCo64 = 0x636F3634;  // 'co64'

// The meaning depends on the table: sample count and ticks per sample in stts, first chunk and
// samples per chunk in stsc.
struct Pair {
    uint32_t a, b;
};

// declared overrides the entry count in the header so that it can disagree with the entries. It is
// 64 bits wide so that 0xFFFFFFFF stays distinct from -1, which writes the true count.
std::vector<uint8_t> Stts(const std::vector<Pair>& entries, int64_t declared = -1) {
    ByteWriter w;
    w.u8(0).be24(0).be32(declared < 0 ? uint32_t(entries.size()) : uint32_t(declared));
    for (auto [count, delta] : entries) w.be32(count).be32(delta);
    return w.data();
}
std::vector<uint8_t> Stsc(const std::vector<Pair>& entries) {
    ByteWriter w;
    w.u8(0).be24(0).be32(uint32_t(entries.size()));
    // The third field, the sample description index, is fixed at 1.
    for (auto [first, perChunk] : entries) w.be32(first).be32(perChunk).be32(1);
    return w.data();
}
// A constant other than 0 is the size of every sample and no list follows; with 0 the sizes are
// listed. count is given separately so that it can exceed the list.
std::vector<uint8_t> Stsz(uint32_t constant, uint32_t count, const std::vector<uint32_t>& sizes) {
    ByteWriter w;
    w.u8(0).be24(0).be32(constant).be32(count);
    for (uint32_t s : sizes) w.be32(s);
    return w.data();
}
std::vector<uint8_t> Stco(const std::vector<uint32_t>& offsets, int64_t declared = -1) {
    ByteWriter w;
    w.u8(0).be24(0).be32(declared < 0 ? uint32_t(offsets.size()) : uint32_t(declared));
    for (uint32_t o : offsets) w.be32(o);
    return w.data();
}

// One kind's tables, read from the boxes given.
struct Tables {
    CMp4SampleTables t;
    // The bodies are mostly temporaries, gone before the results are read, so ReadTable has to
    // copy what it keeps. Returning the object lets calls be chained.
    Tables& box(uint32_t type, const std::vector<uint8_t>& body) {
        EXPECT_EQ(t.ReadTable(kVideo, type, ByteCursor(body)), S_OK);
        return *this;
    }
    std::vector<uint32_t> offsets() {
        auto s = t.SampleOffsets(kVideo);
        return {s.begin(), s.end()};
    }
};

// --- durations ---------------------------------------------------------------------------

struct DurationCase {
    const char* name;
    std::vector<Pair> stts;
    uint32_t timescale;
    uint32_t ms;
};

TEST(Mp4Duration, SumsEachEntryAtTheMediaTimeScale) {
    // Expected times are whole milliseconds, rounded down: 23219.95 gives 23219. The ALAC row adds
    // up to 667 x 4096 + 2168 = 2734200 ticks, exactly 62 s at 44100. 0xFFFFFFFF ms, about 49.7
    // days, is the upper limit.
    const DurationCase cases[] = {
        // 1000 x 1024 / 44100 s = 23.2199... s
        {"aac frames", {{1000, 1024}}, 44100, 23219},
        {"25 fps at 90 kHz", {{250, 3600}}, 90000, 10000},
        {"entries add", {{10, 1000}, {5, 2000}}, 1000, 20000},
        // 62 s of ALAC: 667 full frames and a short last one; each entry on its own is a
        // fraction of 100 ns short of its time, so adding converted entries gives 61.999 s
        {"entries summed before converting", {{667, 4096}, {1, 2168}}, 44100, 62000},
        {"no entries", {}, 1000, 0},
        {"time scale 0", {{10, 10}}, 0, 0},
        // 2^64 - 1 ticks times 10^7 does not fit 64 bits: the longest time, never a wrap
        {"product beyond 64 bits", {{0xFFFFFFFF, 0xFFFFFFFF}}, 1, 0xFFFFFFFF},
        {"beyond 49 days", {{0xFFFFFFFF, 1000}}, 1000, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        Tables t;
        t.box(kMp4BoxStts, Stts(c.stts));
        EXPECT_EQ(t.t.Duration(kVideo, c.timescale), c.ms) << c.name;
    }
    // Tables into which no stts was read also report 0.
    CMp4SampleTables none;
    EXPECT_EQ(none.Duration(kVideo, 1000), 0u);
}

// --- reading the boxes -------------------------------------------------------------------

TEST(Mp4TableRead, EntryCountBeyondTheBoxKeepsOnlyTheEntriesPresent) {
    Tables t;
    // Two of the declared million entries are present, so the duration is 2 x 10 x 100 = 2000
    // ticks, or 2000 ms at scale 1000.
    t.box(kMp4BoxStts, Stts({{10, 100}, {10, 100}}, 1000000));
    t.box(kMp4BoxStsz, Stsz(0, 0x40000000, {7, 8, 9}));
    t.box(kMp4BoxStco, Stco({100, 200}, 0xFFFFFFFF));
    t.box(kMp4BoxStsc, Stsc({{1, 2}}));
    EXPECT_EQ(t.t.Duration(kVideo, 1000), 2000u);
    // The count agrees with the sizes the box really holds.
    EXPECT_EQ(t.t.SampleCount(kVideo), 3u);
    EXPECT_EQ(t.t.SampleSize(kVideo, 2), 9u);
    // An index past the last sample gives size 0 instead of reading beyond the table.
    EXPECT_EQ(t.t.SampleSize(kVideo, 3), 0u);
    EXPECT_EQ(t.t.Tables(kVideo).stco->chunkOffset.size(), 2u);
    ASSERT_TRUE(t.t.SetSampleOffset(kVideo));
    // With two samples per chunk, samples 0 and 1 sit at 100 and 100 + 7, and sample 2 opens the
    // second chunk at 200.
    EXPECT_EQ(t.offsets(), (std::vector<uint32_t>{100, 107, 200}));
}

TEST(Mp4TableRead, BoxTooShortForItsHeaderLeavesNoTable) {
    CMp4SampleTables t;
    auto good = Stco({100});
    ASSERT_EQ(t.ReadTable(kVideo, kMp4BoxStco, ByteCursor(good)), S_OK);
    // Six bytes cover version and flags but not the whole entry count, which ends at byte 8.
    const std::vector<uint8_t> shortBody = {0, 0, 0, 0, 0, 0};
    for (uint32_t type : {kMp4BoxStts, kMp4BoxStsc, kMp4BoxStsz, kMp4BoxStco}) {
        EXPECT_EQ(t.ReadTable(kVideo, type, ByteCursor(shortBody)), E_FAIL);
    }
    // The failed read must also drop the good stco read before it, or offsets could be built from
    // a table that a later box meant to replace.
    EXPECT_FALSE(t.Tables(kVideo).stco.has_value());
    EXPECT_EQ(t.ReadTable(kVideo, kCo64, ByteCursor(good)), E_FAIL);
    EXPECT_EQ(t.ReadTable(6, kMp4BoxStco, ByteCursor(good)), E_FAIL);
}

TEST(Mp4TableRead, LaterBoxReplacesTheEarlierOne) {
    Tables t;
    // The second box has a constant size, so nothing of the first one's list may remain: 5 samples
    // of 100 bytes make 500.
    t.box(kMp4BoxStsz, Stsz(0, 2, {1, 2}));
    t.box(kMp4BoxStsz, Stsz(100, 5, {}));
    EXPECT_EQ(t.t.SampleCount(kVideo), 5u);
    EXPECT_EQ(t.t.SampleSize(kVideo, 0), 100u);
    EXPECT_EQ(t.t.TotalBytes(kVideo), 500u);
}

TEST(Mp4TableRead, ConstantSizeTotalNeedsNoPassOverTheSamples) {
    Tables t;
    // The total is a 64-bit product, which (2^32 - 1) squared still fits; adding sample by sample
    // would take over four billion steps.
    t.box(kMp4BoxStsz, Stsz(0xFFFFFFFF, 0xFFFFFFFF, {}));
    EXPECT_EQ(t.t.TotalBytes(kVideo), 0xFFFFFFFFull * 0xFFFFFFFFull);
}

// --- sample offsets ----------------------------------------------------------------------

TEST(Mp4SampleOffset, SingleEntryPatternContinuesIntoTheRemainingChunks) {
    std::vector<uint32_t> sizes(35);
    std::iota(sizes.begin(), sizes.end(), 1);
    Tables t;
    // One entry of 10 samples per chunk covers all four chunks, and the last chunk holds just the
    // remaining 5 of the 35.
    t.box(kMp4BoxStsc, Stsc({{1, 10}}))
        .box(kMp4BoxStsz, Stsz(0, 35, sizes))
        .box(kMp4BoxStco, Stco({1000, 2000, 3000, 4000}));
    ASSERT_TRUE(t.t.SetSampleOffset(kVideo));
    auto off = t.offsets();
    ASSERT_EQ(off.size(), 35u);
    for (uint32_t s = 0; s < 35; ++s) {
        // Recomputes each offset independently: sample 12 is in the second chunk after sizes 11
        // and 12, so it lies at 2000 + 23 = 2023.
        uint32_t chunk = s / 10, first = chunk * 10;
        uint32_t before = 0;
        for (uint32_t i = first; i < s; ++i) before += sizes[i];
        EXPECT_EQ(off[s], 1000 * (chunk + 1) + before) << "sample " << s;
    }
}

struct OffsetCase {
    const char* name;
    std::vector<Pair> stsc;
    uint32_t constantSize;
    uint32_t samples;
    std::vector<uint32_t> chunks;
    std::optional<std::vector<uint32_t>> offsets;  // nothing: the build fails
};

TEST(Mp4SampleOffset, BuildsOrRejectsEachTableSet) {
    // In the offsets column {} means that the build must fail, while {{}} means success with an
    // empty table. In the third row the first two chunks use 8 of 10 samples, and the entry for
    // chunk 3 asks for 4 with 2 left. In the 32-bit row the second sample would lie at 0x80000001
    // + 0x80000000, just past the range.
    const OffsetCase cases[] = {
        {"constant size inside a chunk", {{1, 3}}, 512, 3, {100}, {{100, 612, 1124}}},
        {"entries cover chunk ranges",
         {{1, 2}, {3, 1}},
         10,
         6,
         {100, 200, 300, 400, 500},
         {{100, 110, 200, 210, 300, 400}}},
        {"stsc describes more samples than stsz", {{1, 4}, {3, 4}}, 1, 10, {0, 10, 20}, {}},
        {"first chunk too big for the samples", {{1, 12}}, 1, 10, {0}, {}},
        {"chunk numbers start at 1", {{0, 1}}, 1, 1, {50}, {}},
        {"last entry without samples cannot place the rest", {{1, 1}, {2, 0}}, 1, 3, {0}, {}},
        {"chunks past the table use the last offset", {{1, 1}}, 1, 3, {40, 80}, {{40, 80, 80}}},
        {"no chunk offsets: offset 8", {{1, 2}}, 4, 2, {}, {{8, 12}}},
        {"no samples, no entries (fragmented)", {}, 0, 0, {}, {{}}},
        {"samples but no entries", {}, 1, 1, {0}, {}},
        {"offsets beyond 32 bits", {{1, 2}}, 0x80000000u, 2, {0x80000001u}, {}},
        // A last entry at chunk 2^32 - 1 goes on without the chunk number wrapping to 0.
        {"last chunk number at the top", {{0xFFFFFFFF, 1}}, 1, 3, {5, 6}, {{6, 6, 6}}},
    };
    for (const auto& c : cases) {
        Tables t;
        t.box(kMp4BoxStsc, Stsc(c.stsc))
            .box(kMp4BoxStsz, Stsz(c.constantSize, c.samples, {}))
            .box(kMp4BoxStco, Stco(c.chunks));
        bool ok = t.t.SetSampleOffset(kVideo);
        EXPECT_EQ(ok, c.offsets.has_value()) << c.name;
        if (ok && c.offsets) {
            EXPECT_EQ(t.offsets(), *c.offsets) << c.name;
        }
        // A failed build must not leave a partly filled offset table behind.
        if (!ok) {
            EXPECT_TRUE(t.offsets().empty()) << c.name;
        }
    }
}

TEST(Mp4SampleOffset, NeedsChunkOffsetsAndSampleToChunk) {
    // A file with 'co64' keeps no 'stco' here: its tables cannot become 32-bit offsets.
    Tables t;
    // No stco box is read at all, which fails, unlike the stco box without entries above, which
    // builds from offset 8.
    t.box(kMp4BoxStsc, Stsc({{1, 1}})).box(kMp4BoxStsz, Stsz(1, 1, {}));
    EXPECT_FALSE(CMp4SampleTables::IsTableBox(kCo64));
    EXPECT_FALSE(t.t.SetSampleOffset(kVideo));
    EXPECT_FALSE(t.t.SetSampleOffset(2));  // only video and audio get offset tables
}

TEST(Mp4SampleOffset, HugeCountsEndQuickly) {
    // A sample count of 2^32 - 1 at a constant size, and 2^32 chunks without samples:
    // neither allocates a giant table nor walks the counts one by one (a stuck loop shows
    // as the test's time-out).
    Tables big;
    big.box(kMp4BoxStsc, Stsc({{1, 1}}))
        .box(kMp4BoxStsz, Stsz(1, 0xFFFFFFFF, {}))
        .box(kMp4BoxStco, Stco({0}));
    // At four bytes an offset, a table for this many samples would take about 16 GiB, so the build
    // has to refuse it.
    EXPECT_FALSE(big.t.SetSampleOffset(kVideo));

    Tables empty;
    // The first entry gives no samples to chunks 1 to 0xFFFFFFEF, a range that must be passed in
    // one step. The second then places both samples, using the last known chunk offset.
    empty.box(kMp4BoxStsc, Stsc({{1, 0}, {0xFFFFFFF0, 1}}))
        .box(kMp4BoxStsz, Stsz(1, 2, {}))
        .box(kMp4BoxStco, Stco({0}));
    EXPECT_TRUE(empty.t.SetSampleOffset(kVideo));
}

TEST(Mp4SampleOffset, ReleasedChunkTablesLeaveSizesAndOffsets) {
    Tables t;
    t.box(kMp4BoxStts, Stts({{2, 1}}))
        .box(kMp4BoxStsc, Stsc({{1, 2}}))
        .box(kMp4BoxStsz, Stsz(3, 2, {}))
        .box(kMp4BoxStco, Stco({10}));
    ASSERT_TRUE(t.t.SetSampleOffset(kVideo));
    // Anything that needs stts has to be asked before this call: the duration was 2 ticks at scale
    // 1, or 2000 ms, and is 0 afterwards. Offsets already built do not depend on the released
    // tables.
    t.t.ReleaseTimeToSample();
    t.t.ReleaseChunkTables();
    EXPECT_EQ(t.t.Duration(kVideo, 1), 0u);
    EXPECT_EQ(t.t.SampleCount(kVideo), 2u);
    EXPECT_EQ(t.offsets(), (std::vector<uint32_t>{10, 13}));
}

// What the MP4 reader receives through its seam for one track kind's box bodies.
TEST(Mp4TablesSeam, SummarisesOneKind) {
    auto stts = Stts({{4, 1024}});
    auto stsc = Stsc({{1, 2}});
    auto stsz = Stsz(0, 4, {10, 20, 30, 40});
    auto stco = Stco({100, 500});
    // Four samples of 1024 ticks at scale 1024 last 4 s, and the listed sizes add up to 100 bytes.
    auto s = seams::SummariseMp4Kind({stts, stsc, stsz, stco, 1024});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->sample_count, 4u);
    EXPECT_EQ(s->total_bytes, 100u);
    EXPECT_EQ(s->duration_ms, 4000u);
    EXPECT_TRUE(s->offsets_ok);
    auto noStco = seams::SummariseMp4Kind({stts, stsc, stsz, {}, 1024});
    // Without chunk offsets there is still a summary; just the offsets are marked as unusable.
    ASSERT_TRUE(noStco);
    EXPECT_FALSE(noStco->offsets_ok);
}

// --- files made by ffmpeg ----------------------------------------------------------------

// The sample tables of each track of an MP4 file, found by walking its boxes.
struct TrackTables {
    uint32_t handler = 0;
    uint32_t timescale = 0;
    // The spans point into the file's bytes, so that buffer must outlive the tracks.
    std::map<uint32_t, std::span<const uint8_t>> boxes;
};

// Recurses into container boxes. What is found below a trak goes to tracks.back(), which works
// because the entry is added before its children are walked.
void WalkBoxes(ByteCursor c, std::vector<TrackTables>& tracks) {
    // Eight bytes are enough for size and type, so the two dereferences below have values.
    while (c.remaining() >= 8) {
        uint32_t size = *c.u32be();
        uint32_t type = *c.u32be();
        // A box size includes its header: 8 bytes, or 16 when size 1 announces a 64-bit size after
        // the type. Size 0 means that the box runs to the end of what encloses it.
        uint64_t body = size == 1 ? c.u64be().value_or(0) - 16 : uint64_t(size) - 8;
        if (size == 0) body = c.remaining();
        ByteCursor b = c.sub(body);
        if (c.failed()) return;
        switch (type) {
            case 0x7472616B:  // trak
                // Opens a new track, then falls through to walk the box like the other containers.
                tracks.emplace_back();
                [[fallthrough]];
            case 0x6D6F6F76:  // moov
            case 0x6D646961:  // mdia
            case 0x6D696E66:  // minf
            case 0x7374626C:  // stbl
                WalkBoxes(b, tracks);
                break;
            case 0x68646C72:  // hdlr: version/flags, pre_defined, handler_type
                b.skip(8);
                if (!tracks.empty()) tracks.back().handler = b.u32be().value_or(0);
                break;
            case 0x6D646864: {  // mdhd
                uint8_t version = b.u8().value_or(0);
                // Skips the flags (3 bytes) and two times, of 4 bytes each in version 0 and 8 in
                // version 1: 3 + 8 = 11 or 3 + 16 = 19. The time scale comes next.
                b.skip(version == 1 ? 19 : 11);
                if (!tracks.empty()) tracks.back().timescale = b.u32be().value_or(0);
                break;
            }
            default:
                // Table boxes outside a track are ignored, and a repeated type within a track
                // replaces the earlier one.
                if (!tracks.empty() && CMp4SampleTables::IsTableBox(type))
                    tracks.back().boxes[type] = b.rest();
                break;
        }
    }
}

struct Mp4Fixture {
    const char* name;
    const char* args;
};

// Two seconds each of a test picture and a tone give one video and one audio track. Each fixture's
// args are appended after these inputs, so they act as output options.
constexpr const char* kSources =
    "-f lavfi -i testsrc2=s=176x144:r=25:d=2 -f lavfi -i sine=f=440:d=2 -shortest ";

class Mp4FromFfmpeg : public ::testing::TestWithParam<Mp4Fixture> {};

TEST_P(Mp4FromFfmpeg, TablesAgreeWithFfprobePackets) {
    SKIP_WITHOUT_FFMPEG();
    const Mp4Fixture& fx = GetParam();
    auto file = testing::MakeFixture(fx.name, std::string(kSources) + fx.args);
    ASSERT_TRUE(file) << "ffmpeg could not make " << fx.name;
    auto bytes = testing::ReadFile(*file);
    std::vector<TrackTables> tracks;
    WalkBoxes(ByteCursor(bytes), tracks);
    ASSERT_EQ(tracks.size(), 2u);
    bool fragmented = std::string(fx.args).find("frag_keyframe") != std::string::npos;

    for (const TrackTables& track : tracks) {
        const bool video = track.handler == 0x76696465;  // 'vide'
        SCOPED_TRACE(video ? "video" : "audio");
        const int kind = video ? CMp4SampleTables::kKindVideo : CMp4SampleTables::kKindAudio;
        CMp4SampleTables t;
        // The map yields boxes by type code, stco first and stts last, whatever their order in the
        // file, so ReadTable cannot count on another table being there already.
        for (auto [type, body] : track.boxes) {
            ASSERT_EQ(t.ReadTable(kind, type, ByteCursor(body)), S_OK);
        }
        // This must also succeed for a fragmented file, whose tables have neither samples nor
        // entries.
        ASSERT_TRUE(t.SetSampleOffset(kind));
        if (fragmented) {  // the samples are in the fragments; the movie's tables are empty
            EXPECT_EQ(t.SampleCount(kind), 0u);
            EXPECT_EQ(t.Duration(kind, track.timescale), 0u);
            continue;
        }
        auto packets = testing::ProbePackets(*file, video ? "v:0" : "a:0");
        // Stops the test on a mismatch, because the loop below indexes the offsets by packet
        // number.
        ASSERT_EQ(t.SampleCount(kind), packets.size());
        auto offsets = t.SampleOffsets(kind);
        uint64_t bytesTotal = 0;
        int64_t ticks = 0;
        for (size_t i = 0; i < packets.size(); ++i) {
            EXPECT_EQ(offsets[i], packets[i].pos) << "sample " << i;
            EXPECT_EQ(t.SampleSize(kind, uint32_t(i)), packets[i].size) << "sample " << i;
            bytesTotal += packets[i].size;
            ticks += packets[i].duration;
        }
        EXPECT_EQ(t.TotalBytes(kind), bytesTotal);
        // Ticks are summed first and converted once, as Duration is expected to do; the 1 ms
        // tolerance covers rounding.
        int64_t ms = ticks * 1000 / track.timescale;
        EXPECT_NEAR(double(t.Duration(kind, track.timescale)), double(ms), 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Encoded, Mp4FromFfmpeg,
    ::testing::Values(
        Mp4Fixture{"h264_aac.mp4", "-c:v libx264 -preset ultrafast -bf 0 -c:a aac"},
        Mp4Fixture{"h264_bframes_faststart.mp4",
                   "-c:v libx264 -preset medium -bf 3 -c:a aac -movflags +faststart"},
        Mp4Fixture{"mpeg4_aac.mp4", "-c:v mpeg4 -c:a aac"},
        Mp4Fixture{"h264_fragmented.mp4",
                   "-c:v libx264 -preset ultrafast -c:a aac -movflags frag_keyframe+empty_moov"}),
    [](const auto& info) {
        // Test names may hold just letters, digits and underscores, so h264_aac.mp4 becomes
        // h264_aac_mp4.
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

}  // namespace
}  // namespace mediainfo
