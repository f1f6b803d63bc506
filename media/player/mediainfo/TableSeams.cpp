// The MP4 and RIFF readers' view of the sample tables, the AVI chunk index and the aspect
// ratio readers (declared in Seams.h).
#include <algorithm>
#include <limits>

#include "AviIndex.h"
#include "MediaFile.h"
#include "Mp4SampleTables.h"
#include "SampleAspectRatio.h"
#include "Seams.h"

namespace mediainfo::seams {
namespace {

// Lets the index builders read through a MediaFile. It holds only a reference, so the file must
// outlive the reader; both builders below make one on the stack for a single call.
class MediaFileIndexReader final : public IAviIndexReader {
public:
    explicit MediaFileIndexReader(MediaFile& file) : file_(file) {}
    bool ReadAt(uint32_t pos, std::span<uint8_t> out) override { return file_.ReadInto(pos, out); }

private:
    MediaFile& file_;
};

// Begins from a fresh summary, so nothing of an earlier call survives in out. An empty offset list
// gives 0 as the first offset instead of an access past its end.
void Summarise(const T_AVI_INDEX& index, AviIndexSummary& out) {
    out = AviIndexSummary{};
    out.video_frames = index.video.count;
    out.video_bytes = index.video.totalBytes;
    out.first_video_offset = index.video.offset.empty() ? 0 : index.video.offset[0];
    out.from_opendml = index.fromOpenDml;
    out.movi_base = index.moviBase;
}

constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();

}  // namespace

std::optional<Mp4KindSummary> SummariseMp4Kind(const Mp4KindTables& tables) {
    // The tables object is new for each call, so whichever track kind the boxes came from, they go
    // into the video slot and each query below asks for that slot.
    constexpr int kind = CMp4SampleTables::kKindVideo;
    CMp4SampleTables t;
    const std::pair<uint32_t, std::span<const uint8_t>> boxes[] = {
        {kMp4BoxStts, tables.stts},
        {kMp4BoxStsc, tables.stsc},
        {kMp4BoxStsz, tables.stsz},
        {kMp4BoxStco, tables.stco},
    };
    // Absent boxes are skipped and only running out of memory ends the summary; after any other
    // result the figures come from what the tables object holds.
    for (const auto& [type, body] : boxes) {
        if (body.empty()) continue;
        if (t.ReadTable(kind, type, ByteCursor(body)) == E_OUTOFMEMORY) return std::nullopt;
    }
    Mp4KindSummary s;
    s.sample_count = t.SampleCount(kind);
    s.total_bytes = t.TotalBytes(kind);
    s.duration_ms = t.Duration(kind, tables.timescale);
    // A failure here costs only offsets_ok: the count, bytes and duration taken above still go
    // back to the caller.
    s.offsets_ok = t.SetSampleOffset(kind);
    return s;
}

HRESULT BuildAviIndexFromIdx1(MediaFile& file, uint64_t entries_offset, uint32_t size,
                              uint64_t movi_list_type_pos, AviIndexSummary& out) {
    // The index builder takes 32-bit positions. A larger one is refused before the casts below
    // would wrap it: 0x100000010 would turn into 0x10.
    if (entries_offset > kMax32 || movi_list_type_pos > kMax32) return E_FAIL;
    MediaFileIndexReader reader(file);
    std::optional<T_AVI_INDEX> index;
    HRESULT hr = mediainfo::BuildIndexFromIdx1(index, reader, static_cast<uint32_t>(entries_offset),
                                               size, static_cast<uint32_t>(movi_list_type_pos));
    // out is written only when S_OK comes with an index; otherwise it keeps what the caller had in
    // it.
    if (hr != S_OK || !index) return hr;
    Summarise(*index, out);
    return S_OK;
}

HRESULT BuildAviIndexFromOpenDml(MediaFile& file, const AviSuperIndexes& indexes,
                                 AviIndexSummary& out) {
    std::optional<T_AVI_SUPER_INDEX> video;
    if (!indexes.video.empty()) {
        video.emplace();
        // A video index that cannot be read is treated like an absent one: the builder then gets a
        // null pointer.
        if (!ReadSuperIndex(ByteCursor(indexes.video), true, 0, *video)) video.reset();
    }
    std::vector<T_AVI_SUPER_INDEX> audio;
    // The count is held to the slots of the array, so audio_streams = 10 reads 8 streams.
    uint32_t streams = indexes.audio_streams < indexes.audio.size()
                           ? indexes.audio_streams
                           : static_cast<uint32_t>(indexes.audio.size());
    for (uint32_t s = 0; s < streams; ++s) {
        T_AVI_SUPER_INDEX a;
        if (!indexes.audio[s].empty()) ReadSuperIndex(ByteCursor(indexes.audio[s]), false, s, a);
        // Pushed even when the stream had no index, so that the position in the vector stays the
        // stream number: with stream 0 empty, stream 1 is still audio[1].
        audio.push_back(std::move(a));
    }
    MediaFileIndexReader reader(file);
    std::optional<T_AVI_INDEX> index;
    HRESULT hr = mediainfo::BuildIndexFromOpenDml(index, reader, video ? &*video : nullptr, audio);
    if (hr != S_OK || !index) return hr;
    Summarise(*index, out);
    return S_OK;
}

SampleAspect H264AspectFromAvcBlob(std::span<const uint8_t> blob) {
    SampleAspect s;
    GetH264SarMp4(blob, s.width, s.height);
    return s;
}

SampleAspect H264AspectFromAviChunk(std::span<const uint8_t> chunk) {
    SampleAspect s;
    GetH264SarAvi(chunk, s.width, s.height);
    return s;
}

SampleAspect Mpeg4VisualAspect(std::span<const uint8_t> bytes) {
    SampleAspect s;
    GetMpeg4VisualSar(bytes, s.width, s.height);
    return s;
}

}  // namespace mediainfo::seams
