#pragma once
// The four sample tables of an ISO base media track (ISO/IEC 14496-12 8.6.1.2 'stts',
// 8.7.4 'stsc', 8.7.3 'stsz', 8.7.5 'stco'), kept per track kind for one MP4 parse: the
// track kind's duration, its sample sizes, and SetSampleOffset, which turns the tables into
// one file offset per sample.
//
// Box bodies (after the 8-byte size/type header), all fields big-endian 32-bit:
//   stts: version(1) flags(3) entry_count, then entry_count x {sample_count, sample_delta}
//   stsc: version(1) flags(3) entry_count, then entry_count x {first_chunk,
//         samples_per_chunk, sample_description_index}
//   stsz: version(1) flags(3) sample_size sample_count, then sample_count x entry_size
//         only when sample_size is 0
//   stco: version(1) flags(3) entry_count, then entry_count x chunk_offset
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ByteCursor.h"
#include "ce/types.h"

namespace mediainfo {

constexpr uint32_t kMp4BoxStts = 0x73747473;  // 'stts'
constexpr uint32_t kMp4BoxStsc = 0x73747363;  // 'stsc'
constexpr uint32_t kMp4BoxStsz = 0x7374737A;  // 'stsz'
constexpr uint32_t kMp4BoxStco = 0x7374636F;  // 'stco'

struct T_MP4_STTS {
    uint8_t version = 0;
    uint32_t flags = 0;
    std::vector<uint32_t> sampleCount;
    std::vector<uint32_t> sampleDelta;
};

struct T_MP4_STSC {
    uint8_t version = 0;
    uint32_t flags = 0;
    std::vector<uint32_t> firstChunk;  // 1-based chunk numbers
    std::vector<uint32_t> samplesPerChunk;
};

struct T_MP4_STSZ {
    uint8_t version = 0;
    uint32_t flags = 0;
    uint32_t sampleSize = 0;  // every sample's size, or 0 when entrySize holds them
    uint32_t sampleCount = 0;
    std::vector<uint32_t> entrySize;
};

struct T_MP4_STCO {
    uint8_t version = 0;
    uint32_t flags = 0;
    std::vector<uint32_t> chunkOffset;
};

struct T_MP4_TABLE_SET {
    std::optional<T_MP4_STTS> stts;
    std::optional<T_MP4_STSC> stsc;
    std::optional<T_MP4_STSZ> stsz;
    std::optional<T_MP4_STCO> stco;
};

class CMp4SampleTables {
public:
    // Track kinds 0 'vide', 1 'soun', 2 'hint', 3 other handler, 4 unused, 5 no handler.
    static constexpr int kKinds = 6;
    static constexpr int kKindVideo = 0;
    static constexpr int kKindAudio = 1;
    // The most samples a track kind may have an offset table for (16 MiB of offsets;
    // hours of any compressed stream).
    static constexpr uint32_t kMaxSamples = 1u << 22;

    static bool IsTableBox(uint32_t type);

    // Reads one 'stts', 'stsc', 'stsz' or 'stco' box into the kind's set, replacing the one
    // read before. body is the box's content after its 8-byte header; nothing beyond it is
    // read. An entry count larger than the box holds keeps the entries present (a warning
    // is logged). S_OK when stored; E_FAIL when the box is too short for its own header or
    // type or kind is not one of these (the kind then has no such table); E_OUTOFMEMORY
    // when a table cannot be allocated.
    HRESULT ReadTable(int kind, uint32_t type, ByteCursor body);

    const T_MP4_TABLE_SET& Tables(int kind) const;

    // The 'stsz' sample count (0 without one).
    uint32_t SampleCount(int kind) const;
    // Size of sample i: the constant size, else entry i, else 0.
    uint32_t SampleSize(int kind, uint32_t i) const;
    // Sum of SampleSize over every sample, in one step for a constant size.
    uint64_t TotalBytes(int kind) const;
    // Playing time in milliseconds from the kind's 'stts' at the given media time scale
    // (that of the kind's first track); 0 without a table or with a time scale of 0.
    uint32_t Duration(int kind, uint32_t timeScale) const;

    // Fills the kind's offset table (kinds 0 and 1): one absolute file offset per sample in
    // decoding order. False when the kind has no 'stco' or 'stsc', when the tables describe
    // more samples than 'stsz' counts or cannot place them all, or when the table would be
    // larger than kMaxSamples.
    bool SetSampleOffset(int kind);
    std::span<const uint32_t> SampleOffsets(int kind) const;

    // The tables' lifecycle in one parse.
    void ReleaseTimeToSample();
    void ReleaseChunkTables();

private:
    static bool ValidKind(int kind) { return kind >= 0 && kind < kKinds; }
    uint32_t ChunkOffset(const T_MP4_STCO& stco, uint64_t chunk) const;

    std::array<T_MP4_TABLE_SET, kKinds> sets_;
    std::array<std::vector<uint32_t>, 2> offsets_;
};

}  // namespace mediainfo
