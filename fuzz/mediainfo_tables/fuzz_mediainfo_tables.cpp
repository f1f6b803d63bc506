// The first byte picks a parser; the rest is its input: MP4 sample-table boxes, an AVI
// file with 'idx1' or OpenDML indexes, or the aspect-ratio readers' headers.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "AviIndex.h"
#include "BitReader.h"
#include "Mp4SampleTables.h"
#include "SampleAspectRatio.h"
#include "TablesLog.h"

using namespace mediainfo;

namespace {

// Four boxes of one kind, each behind a 16-bit length, then a time scale.
void Mp4Tables(ByteCursor in) {
    CMp4SampleTables t;
    const uint32_t types[] = {kMp4BoxStts, kMp4BoxStsc, kMp4BoxStsz, kMp4BoxStco};
    for (uint32_t type : types) {
        uint16_t n = in.u16be().value_or(0);
        t.ReadTable(CMp4SampleTables::kKindAudio, type,
                    in.sub(n < in.remaining() ? n : in.remaining()));
    }
    uint32_t scale = in.u32be().value_or(1000);
    t.Duration(CMp4SampleTables::kKindAudio, scale);
    t.TotalBytes(CMp4SampleTables::kKindAudio);
    if (t.SetSampleOffset(CMp4SampleTables::kKindAudio))
        t.SampleOffsets(CMp4SampleTables::kKindAudio);
}

// Positions from the head of the input, the rest is the file the builders read.
void AviIndexes(std::span<const uint8_t> data) {
    ByteCursor in(data);
    uint32_t entries = in.u16le().value_or(0);
    uint32_t size = in.u32le().value_or(0);
    uint32_t movi = in.u16le().value_or(0);
    uint16_t videoSuper = in.u16le().value_or(0);
    uint16_t audioSuper = in.u16le().value_or(0);
    std::span<const uint8_t> file = in.rest();
    CAviMemoryReader reader(file);

    std::optional<T_AVI_INDEX> idx1;
    BuildIndexFromIdx1(idx1, reader, entries, size, movi);
    if (idx1) idx1->FirstVideoChunkHeader();

    // Super indexes read from inside the file, as the header list would hold them.
    ByteCursor f(file);
    T_AVI_SUPER_INDEX video;
    std::vector<T_AVI_SUPER_INDEX> audio(1);
    bool haveVideo =
        f.seek(videoSuper) &&
        ReadSuperIndex(f.sub(f.remaining() < 4096 ? f.remaining() : 4096), true, 0, video);
    ByteCursor g(file);
    if (g.seek(audioSuper))
        ReadSuperIndex(g.sub(g.remaining() < 4096 ? g.remaining() : 4096), false, 0, audio[0]);
    std::optional<T_AVI_INDEX> odml;
    BuildIndexFromOpenDml(odml, reader, haveVideo ? &video : nullptr, audio);
    if (odml) odml->FirstVideoChunkHeader();
}

void Aspect(std::span<const uint8_t> data) {
    uint32_t w = 0, h = 0;
    GetH264SarMp4(data, w, h);
    GetH264SarAvi(data, w, h);
    ReadH264Sps(data, w, h);
    GetMpeg4VisualSar(data, w, h);
    T_BIT_READER br(data);
    while (br.IsValid()) {
        br.ReadUe();
        br.ReadSe();
        br.ReadBits(13);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TablesLogQuiet() = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::span<const uint8_t> rest(data + 1, size - 1);
    switch (data[0] % 3) {
        case 0:
            Mp4Tables(ByteCursor(rest));
            break;
        case 1:
            AviIndexes(rest);
            break;
        default:
            Aspect(rest);
            break;
    }
    return 0;
}
