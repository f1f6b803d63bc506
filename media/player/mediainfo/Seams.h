#pragma once
// Where the MP4 and RIFF readers meet the MP4 sample tables, the AVI chunk index and the
// sample-aspect-ratio readers (TableSeams.cpp): the readers see plain summaries, not the
// table classes.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "MediaFile.h"
#include "ce/types.h"

namespace mediainfo::seams {

struct SampleAspect {
    uint32_t width = 0;  // 0:0 when nothing was found
    uint32_t height = 0;
};

// MP4: the tables of one track kind as the 'stbl' walk kept them (the last box of each type
// for that kind; each is the box body after its 8-byte header, inside the 'moov' buffer,
// empty when absent), and the media time scale of the kind's first track.
struct Mp4KindTables {
    std::span<const uint8_t> stts, stsc, stsz, stco;
    uint32_t timescale = 0;
};
struct Mp4KindSummary {
    uint32_t sample_count = 0;  // the 'stsz' count
    uint64_t total_bytes = 0;   // sum of the sample sizes
    uint32_t duration_ms = 0;
    bool offsets_ok = false;  // SetSampleOffset built exactly sample_count offsets
};
// Nothing when a table could not be read (allocation): the media walk fails.
std::optional<Mp4KindSummary> SummariseMp4Kind(const Mp4KindTables& tables);

// AVI: what the chunk index gives the RIFF reader.
struct AviIndexSummary {
    uint32_t video_frames = 0;
    uint64_t video_bytes = 0;
    uint32_t first_video_offset = 0;  // as the index holds it
    bool from_opendml = false;        // offsets absolute, the chunk's header 8 bytes before
    uint64_t movi_base = 0;           // idx1: the base its offsets are relative to (or 0)
};
// The 'indx' chunk bodies of the video stream and of each audio stream read.
struct AviSuperIndexes {
    std::span<const uint8_t> video;
    std::array<std::span<const uint8_t>, 8> audio{};
    uint32_t audio_streams = 0;
};
HRESULT BuildAviIndexFromOpenDml(MediaFile& file, const AviSuperIndexes& indexes,
                                 AviIndexSummary& out);
// idx1 entries at entries_offset (size bytes), with the position of the 'movi' list type.
HRESULT BuildAviIndexFromIdx1(MediaFile& file, uint64_t entries_offset, uint32_t size,
                              uint64_t movi_list_type_pos, AviIndexSummary& out);

// The aspect-ratio readers.
SampleAspect H264AspectFromAvcBlob(std::span<const uint8_t> blob);  // MP4 parameter-set blob
SampleAspect H264AspectFromAviChunk(std::span<const uint8_t> chunk);
SampleAspect Mpeg4VisualAspect(std::span<const uint8_t> bytes);

}  // namespace mediainfo::seams
