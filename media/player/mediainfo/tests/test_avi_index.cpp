// AVI chunk index: 'idx1' and OpenDML builders on hand-built index data, and on AVI files
// made by ffmpeg (compared with ffprobe's packets).
#include <gtest/gtest.h>

#include "AviIndex.h"
#include "bit_writer.h"
#include "encoded_fixtures.h"
#include "MediaFile.h"
#include "Seams.h"

namespace mediainfo {
namespace {

using testing::ByteWriter;

// Packs four characters with the first in the top byte, so "00dc" becomes 0x30306463, the order
// the index keeps its chunk ids in. The parameter type admits only four-character literals, and
// the casts through uint8_t stop a negative char from spreading its sign bits.
constexpr uint32_t Code(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 |
           uint32_t(uint8_t(s[2])) << 8 | uint32_t(uint8_t(s[3]));
}

// The fields stand in the order they are written to the file, four of 4 bytes each. Bit 0x10 of
// the flags marks a key frame.
struct Idx1Entry {
    const char* id;
    uint32_t flags;
    uint32_t offset;
    uint32_t size;
};

// A file whose 'idx1' entries start at `at` (what lies before them is filler).
struct Idx1File {
    std::vector<uint8_t> bytes;
    uint32_t at = 0;
    // The length handed to the builder. Tests change it apart from the bytes, to claim a torn
    // entry or more data than there is.
    uint32_t size = 0;
};

Idx1File MakeIdx1(const std::vector<Idx1Entry>& entries, uint32_t at = 64) {
    ByteWriter w;
    w.zeros(at);
    for (const auto& e : entries) w.fourcc(e.id).le32(e.flags).le32(e.offset).le32(e.size);
    return {w.data(), at, uint32_t(entries.size() * 16)};
}

struct Built {
    HRESULT hr;
    // Stays empty when the build failed.
    std::optional<T_AVI_INDEX> index;
};

// Starts from an empty index on purpose: the builder leaves an index that already exists as it is,
// so a reused one would hide the new result.
Built FromIdx1(const Idx1File& f, uint32_t moviPos) {
    CAviMemoryReader reader(f.bytes);
    Built b;
    b.hr = BuildIndexFromIdx1(b.index, reader, f.at, f.size, moviPos);
    return b;
}

// --- idx1 --------------------------------------------------------------------------------

TEST(AviIdx1, OffsetsAreRelativeToMoviWhenBelowItsPosition) {
    struct Case {
        uint32_t firstOffset;
        uint32_t moviPos;
        uint32_t header;
    };
    // The movi position is that of the list type, so a first chunk right behind it has offset 4
    // and lies at 2048 + 4 = 2052. The offset 2056 is beyond the position and is taken as
    // absolute. The offset 2048, equal to the position, still counts as relative and gives 4096.
    const Case cases[] = {{4, 2048, 2052}, {2056, 2048, 2056}, {2048, 2048, 4096}};
    for (const auto& c : cases) {
        auto b = FromIdx1(MakeIdx1({{"00dc", 0x10, c.firstOffset, 100}}), c.moviPos);
        ASSERT_EQ(b.hr, S_OK);
        EXPECT_EQ(b.index->FirstVideoChunkHeader(), c.header) << c.firstOffset;
    }
}

// The entries mix two video ids, two audio streams and one foreign id. Audio slots are handed out
// in order of first appearance, so "01wb" gets slot 0 and "02wb" slot 1.
TEST(AviIdx1, CountsAndFillsVideoAndAudioTables) {
    auto b = FromIdx1(MakeIdx1({
                          {"00dc", 0x10, 4, 1000},
                          {"01wb", 0x00, 1012, 4000},
                          {"00dc", 0x00, 5020, 300},
                          {"01wb", 0x00, 5328, 0x200000},  // over 1 MiB: not in the position
                          {"ix00", 0x00, 0, 50},           // neither video nor audio
                          {"02wb", 0x00, 9000, 10},
                          {"01wb", 0x00, 9100, 20},
                          {"00db", 0x10, 9200, 7},
                      }),
                      2048);
    ASSERT_EQ(b.hr, S_OK);
    const T_AVI_INDEX& ix = *b.index;
    EXPECT_EQ(ix.video.count, 3u);
    // The first video id seen is kept, although the last entry is a "00db", which is counted as
    // video too.
    EXPECT_EQ(ix.video.chunkId, Code("00dc"));
    EXPECT_EQ(ix.video.totalBytes, 1307u);
    // Comparing just the first three elements keeps the test independent of how long the tables
    // are.
    EXPECT_EQ(std::vector<uint32_t>(ix.video.offset.begin(), ix.video.offset.begin() + 3),
              (std::vector<uint32_t>{4, 5020, 9200}));
    EXPECT_EQ(std::vector<uint8_t>(ix.video.keyFrame.begin(), ix.video.keyFrame.begin() + 3),
              (std::vector<uint8_t>{1, 0, 1}));
    ASSERT_EQ(ix.audioStreams, 2u);
    const T_AVI_AUDIO_INDEX& a = ix.audio[0];
    EXPECT_EQ(a.chunkId, Code("01wb"));
    // The oversized chunk is counted and keeps its place in the table, but adds nothing to the
    // running position: 0, then 4000, then 4000 again, and 4020 in total with the last 20 bytes.
    EXPECT_EQ(a.count, 3u);
    EXPECT_EQ(std::vector<uint32_t>(a.bytePos.begin(), a.bytePos.begin() + 3),
              (std::vector<uint32_t>{0, 4000, 4000}));
    EXPECT_EQ(a.totalBytes, 4020u);
    EXPECT_EQ(ix.audio[1].chunkId, Code("02wb"));
    EXPECT_EQ(ix.audio[1].count, 1u);
}

TEST(AviIdx1, NinthAudioStreamFindsNoSlot) {
    std::vector<Idx1Entry> entries;
    const char* ids[] = {"01wb", "02wb", "03wb", "04wb", "05wb", "06wb", "07wb", "08wb", "09wb"};
    for (const char* id : ids) entries.push_back({id, 0, 100, 10});
    auto b = FromIdx1(MakeIdx1(entries), 0);
    ASSERT_EQ(b.hr, S_OK);
    EXPECT_EQ(b.index->audioStreams, kAviMaxAudioStreams);
    // Asking for a slot with creation allowed returns the maximum itself when the table is full,
    // so callers must compare the result with it before using it as an index.
    EXPECT_EQ(b.index->AudioSlot(Code("09wb"), true), kAviMaxAudioStreams);
    // Existing streams are still found: the eighth id sits in the last slot, 7.
    EXPECT_EQ(b.index->AudioSlot(Code("08wb"), false), 7u);
    EXPECT_EQ(b.index->video.count, 0u);
    // Without a video entry there is no position at all, rather than a position of 0.
    EXPECT_EQ(b.index->FirstVideoChunkHeader(), std::nullopt);
}

TEST(AviIdx1, EntriesAcrossReadBlocksAndATornLastEntry) {
    std::vector<Idx1Entry> entries;
    // 5000 entries of 16 bytes make 80000 bytes. The offsets rise by 16, so an entry lost or
    // repeated where two reads meet shows up as a wrong offset.
    for (uint32_t i = 0; i < 5000; ++i) entries.push_back({"00dc", 0x10, 4 + 16 * i, 8});
    auto f = MakeIdx1(entries);
    f.bytes.insert(f.bytes.end(), 7, 0xEE);  // a chunk size that is not whole entries
    // Seven bytes are less than one 16-byte entry and must be ignored, neither counted nor treated
    // as an error.
    f.size += 7;
    auto b = FromIdx1(f, 2048);
    ASSERT_EQ(b.hr, S_OK);
    ASSERT_EQ(b.index->video.count, 5000u);
    for (uint32_t i = 0; i < 5000; ++i) ASSERT_EQ(b.index->video.offset[i], 4 + 16 * i);
    EXPECT_EQ(b.index->video.totalBytes, 40000u);
}

TEST(AviIdx1, FailedReadLeavesNoIndexAndAnExistingIndexStays) {
    auto f = MakeIdx1({{"00dc", 0x10, 4, 1}});
    // A multiple of 16, so the failure comes from reading past the end and not from a torn entry.
    f.size = 0xFFFFFFF0;  // larger than the file
    auto b = FromIdx1(f, 0);
    EXPECT_EQ(b.hr, E_FAIL);
    EXPECT_FALSE(b.index);

    auto good = MakeIdx1({{"00dc", 0x10, 4, 1}});
    CAviMemoryReader reader(good.bytes);
    std::optional<T_AVI_INDEX> index{T_AVI_INDEX{}};
    // Marks the index so that the checks can tell it from a rebuilt one. The call succeeds without
    // reading the one video entry, and the count stays 0.
    index->fromOpenDml = true;
    EXPECT_EQ(BuildIndexFromIdx1(index, reader, good.at, good.size, 0), S_OK);
    EXPECT_TRUE(index->fromOpenDml);
    EXPECT_EQ(index->video.count, 0u);

    // No entries is not a failure: an index exists, and it is empty.
    auto empty = FromIdx1(MakeIdx1({}), 2048);
    EXPECT_EQ(empty.hr, S_OK);
    EXPECT_EQ(empty.index->video.count, 0u);
}

// What the RIFF reader receives through its seam: counts, totals and where the first
// video chunk lies, read through its own file object.
TEST(AviIndexSeam, SummarisesBothBuilders) {
    // An audio entry comes first, so the first video offset, 20, differs from the first offset of
    // the index.
    auto f = MakeIdx1({{"01wb", 0, 4, 10}, {"00dc", 0x10, 20, 300}, {"00dc", 0, 330, 5}});
    MemorySource src(f.bytes);
    MediaFile file(src);
    seams::AviIndexSummary s;
    ASSERT_EQ(seams::BuildAviIndexFromIdx1(file, f.at, f.size, 2048, s), S_OK);
    EXPECT_EQ(s.video_frames, 2u);
    EXPECT_EQ(s.video_bytes, 305u);
    // This is the offset as stored in the entry. The base is reported separately, and the chunk
    // header lies at 2048 + 20.
    EXPECT_EQ(s.first_video_offset, 20u);
    EXPECT_FALSE(s.from_opendml);
    EXPECT_EQ(s.movi_base, 2048u);
    f.size = 0x7FFFFFF0;
    EXPECT_EQ(seams::BuildAviIndexFromIdx1(file, f.at, f.size, 2048, s), E_FAIL);
}

// --- OpenDML -----------------------------------------------------------------------------

struct StdEntry {
    // Counted from the index chunk's base to the chunk's data, past its 8-byte header; 'idx1'
    // offsets point at the header instead.
    uint32_t offset;
    uint32_t size;  // bit 31: not a key frame
};

// A standard index chunk: header (32 bytes) and its entries; `inUse` defaults to the count.
std::vector<uint8_t> StdIndex(const char* id, uint64_t base, const std::vector<StdEntry>& entries,
                              int64_t inUse = -1, const char* fourcc = "ix00") {
    ByteWriter w;
    // The stored size leaves out the 8 bytes of id and size, so it is the other 24 header bytes
    // plus 8 for each entry. The 2 is the entry length in 32-bit words, and the last byte, 1,
    // marks an index of chunks.
    w.fourcc(fourcc).le32(uint32_t(24 + 8 * entries.size())).le16(2).u8(0).u8(1);
    w.le32(inUse < 0 ? uint32_t(entries.size()) : uint32_t(inUse)).fourcc(id).le64(base).le32(0);
    for (const auto& e : entries) w.le32(e.offset).le32(e.size);
    return w.data();
}

// An 'indx' chunk's content pointing at (offset, size) pairs.
std::vector<uint8_t> SuperIndex(const std::vector<std::pair<uint64_t, uint32_t>>& items,
                                int64_t inUse = -1, uint16_t longsPerEntry = 4) {
    ByteWriter w;
    w.le16(longsPerEntry).u8(0).u8(0);
    // Every super index made here carries the id "00dc", even for audio. The audio tests therefore
    // depend on the id inside the standard index, not on this one.
    w.le32(inUse < 0 ? uint32_t(items.size()) : uint32_t(inUse)).fourcc("00dc").zeros(12);
    // A 16-byte entry: position, size and a duration left at 0.
    for (auto [offset, size] : items) w.le64(offset).le32(size).le32(0);
    while (w.size() < 40) w.u8(0);
    // The fixed part is 24 bytes, so one item already reaches 40. The padding matters just for an
    // empty list, which would otherwise be shorter than the parser accepts.
    return w.data();
}

T_AVI_SUPER_INDEX ParseSuper(const std::vector<uint8_t>& content) {
    T_AVI_SUPER_INDEX s;
    // A non-fatal check, since the fatal form needs a function that returns nothing. After a
    // failure the test goes on with whatever was parsed.
    EXPECT_TRUE(ReadSuperIndex(ByteCursor(content), true, 0, s));
    return s;
}

// A file of index chunks laid out one after another from byte 1024.
struct OdmlFile {
    // The leading 1024 bytes keep chunk positions away from 0.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(1024, 0);
    // Appends a chunk and returns its position and full size, header included, which is the pair a
    // super index entry holds. The position is taken before the bytes go in.
    std::pair<uint64_t, uint32_t> add(const std::vector<uint8_t>& chunk) {
        uint64_t at = bytes.size();
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        return {at, uint32_t(chunk.size())};
    }
};

TEST(AviSuperIndex, ReadsTheEntriesTheChunkHolds) {
    T_AVI_SUPER_INDEX s;
    // One byte below the 40 that the shortest accepted content has.
    std::vector<uint8_t> small(39, 0);
    EXPECT_FALSE(ReadSuperIndex(ByteCursor(small), true, 0, s));

    auto claimsMore = SuperIndex({{1000, 64}, {2000, 64}}, 1000000);
    s = ParseSuper(claimsMore);
    // The claimed count is kept as read, while the tables hold just the two entries present, so
    // loops must go by the table sizes and not by this field.
    EXPECT_EQ(s.nEntriesInUse, 1000000u);
    EXPECT_EQ(s.qwOffset, (std::vector<uint64_t>{1000, 2000}));
    EXPECT_EQ(s.dwSize, (std::vector<uint32_t>{64, 64}));

    auto oddLongs = SuperIndex({{3000, 64}}, -1, 2);  // logged, read all the same
    s = ParseSuper(oddLongs);
    EXPECT_EQ(s.wLongsPerEntry, 2u);
    EXPECT_EQ(s.qwOffset, (std::vector<uint64_t>{3000}));
}

TEST(AviOpenDml, StandardIndexesAddUpToTheFrameCount) {
    OdmlFile f;
    std::vector<StdEntry> first(30000), second(20000);
    for (uint32_t i = 0; i < 30000; ++i) first[i] = {8 + 100 * i, 90};
    // Bit 31 marks these frames as not key frames. It must be removed before sizes are added up,
    // or the total would be far too large.
    for (uint32_t i = 0; i < 20000; ++i) second[i] = {8 + 100 * i, 90 | 0x80000000u};
    // One frame of a different size, at position 30005 of the joined table, shows whether the
    // second index was read entry by entry.
    second[5] = {8, 4096 | 0x80000000u};
    auto a = f.add(StdIndex("00dc", 0x10000, first));
    auto b = f.add(StdIndex("00db", 0x500000, second));
    auto super = ParseSuper(SuperIndex({a, b}));
    CAviMemoryReader reader(f.bytes);
    std::optional<T_AVI_INDEX> index;
    ASSERT_EQ(BuildIndexFromOpenDml(index, reader, &super, {}), S_OK);
    const T_AVI_VIDEO_INDEX& v = index->video;
    EXPECT_EQ(v.count, 50000u);
    EXPECT_EQ(v.chunkId, Code("00dc"));
    EXPECT_EQ(v.offset[0], 0x10008u);
    // The second index has its own base: 0x500000 + 8. Its frames continue where the 30000 of the
    // first end.
    EXPECT_EQ(v.offset[30000], 0x500008u);
    EXPECT_EQ(v.keyFrame[0], 1);
    EXPECT_EQ(v.keyFrame[30005], 0);
    // All but one of the frames have 90 bytes: 49999 * 90 + 4096 = 4504006.
    EXPECT_EQ(v.totalBytes, 49999u * 90u + 4096u);
    // Entries point at the data, so the 8 header bytes are taken off again: 0x10008 - 8.
    EXPECT_EQ(index->FirstVideoChunkHeader(), 0x10000u);
}

TEST(AviOpenDml, OnlyRealStandardIndexEntriesInUseAreTaken) {
    OdmlFile f;
    // Room for four entries, two in use; the rest is padding that must not count.
    auto padded = f.add(StdIndex("00dc", 0, {{108, 10}, {208, 20}, {0, 999}, {0, 999}}, 2));
    // Not an 'ix' chunk: neither counted nor read.
    auto notIx = f.add(StdIndex("00dc", 0, {{308, 5000}}, -1, "JUNK"));
    // Claims more entries than its size holds: counted as claimed, only the present stored.
    auto claims = f.add(StdIndex("00dc", 0, {{408, 30}}, 3));
    auto super = ParseSuper(SuperIndex({padded, notIx, claims}));
    CAviMemoryReader reader(f.bytes);
    std::optional<T_AVI_INDEX> index;
    ASSERT_EQ(BuildIndexFromOpenDml(index, reader, &super, {}), S_OK);
    // Two entries in use from the first chunk plus three claimed by the last. Only three were
    // stored, so the count can exceed the entries that hold real values.
    EXPECT_EQ(index->video.count, 5u);
    // The three stored sizes, 10 + 20 + 30. The 999s and the 5000 would show here if padding or
    // the foreign chunk were read.
    EXPECT_EQ(index->video.totalBytes, 60u);
    EXPECT_EQ(std::vector<uint32_t>(index->video.offset.begin(), index->video.offset.begin() + 3),
              (std::vector<uint32_t>{108, 208, 408}));
}

TEST(AviOpenDml, AudioStreamsTakeTheirWaveChunks) {
    OdmlFile f;
    auto v = f.add(StdIndex("00dc", 0, {{108, 10}}));
    auto a0 = f.add(StdIndex("01wb", 0, {{208, 100}, {308, 0x200000}, {408, 50}}));
    auto a1 = f.add(StdIndex("02dc", 0, {{508, 10}}));  // not audio: nothing stored
    auto video = ParseSuper(SuperIndex({v}));
    std::vector<T_AVI_SUPER_INDEX> audio = {ParseSuper(SuperIndex({a0})),
                                            ParseSuper(SuperIndex({a1}))};
    CAviMemoryReader reader(f.bytes);
    std::optional<T_AVI_INDEX> index;
    ASSERT_EQ(BuildIndexFromOpenDml(index, reader, &video, audio), S_OK);
    EXPECT_EQ(index->audioStreams, 1u);
    const T_AVI_AUDIO_INDEX& a = index->audio[0];
    EXPECT_EQ(a.chunkId, Code("01wb"));
    // The large middle chunk is counted but does not move the position, the same rule as for
    // 'idx1': 0, 100, 100, and 150 in total.
    EXPECT_EQ(a.count, 3u);
    EXPECT_EQ(std::vector<uint32_t>(a.bytePos.begin(), a.bytePos.begin() + 3),
              (std::vector<uint32_t>{0, 100, 100}));
    EXPECT_EQ(a.totalBytes, 150u);
    // Counting goes by the entries in use and storing by the chunk id, so the second stream has a
    // count of 1 while its write position stays 0.
    EXPECT_EQ(index->audio[1].count, 1u);
    EXPECT_EQ(index->audio[1].writePos, 0u);
}

TEST(AviOpenDml, FailuresReleaseTheIndex) {
    struct Case {
        const char* name;
        std::vector<uint8_t> chunk;
        uint64_t pointAt;  // 0: where the chunk lies
        HRESULT hr;
    };
    const Case cases[] = {
        {"standard index past the end of the file", StdIndex("00dc", 0, {{8, 1}}), 1u << 30,
         E_FAIL},
        {"entries in use beyond any table", StdIndex("00dc", 0, {{8, 1}}, 0x7FFFFFFF), 0,
         E_OUTOFMEMORY},
    };
    for (const auto& c : cases) {
        OdmlFile f;
        auto at = f.add(c.chunk);
        // A position of 0 in the case means the real one; otherwise the super index is made to
        // point elsewhere.
        if (c.pointAt) at.first = c.pointAt;
        auto super = ParseSuper(SuperIndex({at}));
        CAviMemoryReader reader(f.bytes);
        // The index exists before the call, to show that a failed OpenDML build drops it rather
        // than leaving the old one behind.
        std::optional<T_AVI_INDEX> index{T_AVI_INDEX{}};
        EXPECT_EQ(BuildIndexFromOpenDml(index, reader, &super, {}), c.hr) << c.name;
        EXPECT_EQ(index.has_value(), c.hr == S_OK) << c.name;
    }
}

// --- files made by ffmpeg ----------------------------------------------------------------

struct AviLayout {
    uint32_t moviPos = 0;  // position of the 'movi' list type
    // Position of the first entry, just past the chunk's 8-byte header.
    uint32_t idx1Entries = 0;
    uint32_t idx1Size = 0;
};

// Walks the top-level chunks after the 12-byte RIFF header without going into lists. Fields whose
// chunk is not found stay 0, which the caller has to check.
AviLayout FindChunks(const std::vector<uint8_t>& file) {
    AviLayout l;
    ByteCursor c(file);
    c.skip(12);
    while (c.remaining() >= 8) {
        auto id = c.bytes(4);
        uint32_t size = *c.u32le();
        size_t body = c.offset();
        if (std::equal(id->begin(), id->end(), "LIST") && c.remaining() >= 4 &&
            std::equal(file.begin() + body, file.begin() + body + 4, "movi")) {
            l.moviPos = uint32_t(body);
        }
        if (std::equal(id->begin(), id->end(), "idx1")) {
            l.idx1Entries = uint32_t(body);
            l.idx1Size = size;
        }
        // Chunks are padded to an even length, so a size of 7 moves on by 8. A chunk that claims
        // more than is left ends the walk, with its position already noted.
        if (!c.skip(size + (size & 1))) break;
    }
    return l;
}

// The same index in OpenDML form: one standard index per stream appended to the file,
// built from the file's idx1, with 'movi' as the base offset.
struct OdmlCopy {
    std::vector<uint8_t> bytes;
    T_AVI_SUPER_INDEX video;
    std::vector<T_AVI_SUPER_INDEX> audio;
};

// Needs the base that the 'idx1' build worked out, since that decides whether the file's offsets
// are relative or absolute. The video member holds one super index, so the file must use a single
// id for its video chunks.
OdmlCopy ToOpenDml(const std::vector<uint8_t>& file, const AviLayout& l, uint32_t moviBase) {
    OdmlCopy out{file, {}, {}};
    // Grouping by id gives one index per stream, and the map's sorted order puts the audio streams
    // in order of their numbers.
    std::map<std::string, std::vector<StdEntry>> perStream;
    for (uint32_t at = l.idx1Entries; at + 16 <= l.idx1Entries + l.idx1Size; at += 16) {
        std::string id(file.begin() + at, file.begin() + at + 4);
        // The low 16 bits are enough, because the key frame flag is bit 4.
        uint32_t flags = file[at + 4] | file[at + 5] << 8;
        ByteCursor e{std::span<const uint8_t>(file).subspan(at + 8, 8)};
        uint32_t offset = *e.u32le(), size = *e.u32le();
        uint32_t data = offset + moviBase + 8;
        // Translates one entry. With base and movi position both 2048, offset 4 puts the data at
        // 2060, stored as 12. The key mark is inverted: 'idx1' flags key frames, while here bit 31
        // flags the others.
        perStream[id].push_back({data - l.moviPos, size | ((flags & 0x10) ? 0 : 0x80000000u)});
    }
    for (auto& [id, entries] : perStream) {
        // The chunk name is built from the stream number, "ix00" for "00dc". The temporary string
        // lives until the call has returned.
        auto chunk = StdIndex(id.c_str(), l.moviPos, entries, -1, ("ix" + id.substr(0, 2)).c_str());
        uint64_t at = out.bytes.size();
        out.bytes.insert(out.bytes.end(), chunk.begin(), chunk.end());
        auto super = ParseSuper(SuperIndex({{at, uint32_t(chunk.size())}}));
        if (id.substr(2) == "wb")
            out.audio.push_back(super);
        else
            out.video = super;
    }
    return out;
}

struct AviFixture {
    const char* name;
    // Codec options, placed after the inputs that all fixtures share.
    const char* args;
};

class AviFromFfmpeg : public ::testing::TestWithParam<AviFixture> {};

TEST_P(AviFromFfmpeg, BothIndexFormsAgreeWithFfprobePackets) {
    SKIP_WITHOUT_FFMPEG();
    auto file = testing::MakeFixture(
        GetParam().name,
        std::string("-f lavfi -i testsrc2=s=176x144:r=25:d=2 -f lavfi -i sine=f=440:d=2 "
                    "-shortest ") +
            GetParam().args);
    ASSERT_TRUE(file);
    auto bytes = testing::ReadFile(*file);
    AviLayout l = FindChunks(bytes);
    // Zero means that the chunk was not found, and without these checks the builders would run on
    // the wrong bytes.
    ASSERT_NE(l.moviPos, 0u);
    ASSERT_NE(l.idx1Size, 0u);
    auto video = testing::ProbePackets(*file, "v:0");
    auto audio = testing::ProbePackets(*file, "a:0");
    // The first packet is used by index further down.
    ASSERT_FALSE(video.empty());

    CAviMemoryReader reader(bytes);
    std::optional<T_AVI_INDEX> idx1;
    ASSERT_EQ(BuildIndexFromIdx1(idx1, reader, l.idx1Entries, l.idx1Size, l.moviPos), S_OK);
    // Has to follow the 'idx1' build, whose base it uses.
    OdmlCopy odml = ToOpenDml(bytes, l, idx1->moviBase);
    CAviMemoryReader odmlReader(odml.bytes);
    std::optional<T_AVI_INDEX> fromOdml;
    ASSERT_EQ(BuildIndexFromOpenDml(fromOdml, odmlReader, &odml.video, odml.audio), S_OK);

    // The muxer's own frame count includes empty chunks, which ffprobe gives no packet.
    const uint32_t frames = std::stoul(testing::ProbeStream(*file, "v:0", "nb_frames"));
    for (const T_AVI_INDEX* ix : {&*idx1, &*fromOdml}) {
        SCOPED_TRACE(ix->fromOpenDml ? "OpenDML" : "idx1");
        ASSERT_EQ(ix->video.count, frames);
        // Where each entry's data lies, as ffprobe gives a packet's position.
        std::map<uint64_t, bool> keyAt;
        for (uint32_t i = 0; i < ix->video.count; ++i) {
            // OpenDML entries are already absolute data positions. The 'idx1' ones need the base
            // and the 8 header bytes, added in 64 bits so that the sum cannot wrap.
            uint64_t data = ix->fromOpenDml ? ix->video.offset[i]
                                            : uint64_t{ix->video.offset[i]} + ix->moviBase + 8;
            keyAt[data] = ix->video.keyFrame[i] != 0;
        }
        uint32_t total = 0;
        for (const auto& p : video) {
            total += p.size;
            // Must come before the lookup below, which would otherwise insert a missing position
            // as "not a key frame".
            ASSERT_TRUE(keyAt.count(p.pos)) << "no entry for the packet at " << p.pos;
            EXPECT_EQ(keyAt[p.pos], p.key) << "packet at " << p.pos;
        }
        // Empty chunks add no bytes, so the totals agree even where the index has more entries
        // than there are packets.
        EXPECT_EQ(ix->video.totalBytes, total);
        // ffprobe's position is that of the chunk's data, just past its 8-byte header.
        EXPECT_EQ(ix->FirstVideoChunkHeader().value_or(0) + 8u, video[0].pos);
        EXPECT_EQ(ix->audio[0].count, audio.size());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Encoded, AviFromFfmpeg,
    ::testing::Values(AviFixture{"index_xvid_pcm.avi", "-c:v mpeg4 -vtag XVID -c:a pcm_s16le"},
                      AviFixture{"index_h264_mp3.avi",
                                 "-c:v libx264 -preset ultrafast -bf 0 -c:a libmp3lame"}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "index_xvid_pcm.avi"
        // becomes "index_xvid_pcm_avi".
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

}  // namespace
}  // namespace mediainfo
