#pragma once
// The chunk index of an AVI file, built for one RIFF parse from the legacy 'idx1' chunk or
// from the OpenDML standard indexes that the 'indx' super indexes of the stream lists point
// to (OpenDML AVI File Format Extensions 1.02, "AVI Index Chunks"). Only the video count,
// the video byte total and the first video chunk reach the media record.
//
// Layouts (little-endian numbers; chunk identifiers compared as big-endian codes):
//   'indx' content: wLongsPerEntry(2) bIndexSubType(1) bIndexType(1) nEntriesInUse(4)
//                   dwChunkId(4) reserved(12), then entries of 16: qwOffset(8) dwSize(4)
//                   dwDuration(4)
//   'ix##' chunk:   'ix##'(4) size(4) wLongsPerEntry(2) subtype(1) type(1)
//                   nEntriesInUse(4 at 12) dwChunkId(4 at 16) qwBaseOffset(8 at 20)
//                   reserved(4), then entries of 8 from byte 32: dwOffset(4) dwSize(4,
//                   bit 31 set: not a key frame)
//   'idx1' entries: dwChunkId(4) dwFlags(4, 0x10 key frame) dwOffset(4) dwSize(4)
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ByteCursor.h"
#include "ce/types.h"

namespace mediainfo {

constexpr uint32_t kAviMaxAudioStreams = 8;
// Most chunks one stream's table may hold (16 MiB of offsets; days of video).
constexpr uint32_t kAviMaxIndexEntries = 1u << 22;

// How the builders reach the file: the RIFF reader adapts its open file handle.
class IAviIndexReader {
public:
    virtual ~IAviIndexReader() = default;
    // Exactly out.size() bytes at pos; false when the seek or the read fails or comes short.
    virtual bool ReadAt(uint32_t pos, std::span<uint8_t> out) = 0;
};

// A file held in memory.
class CAviMemoryReader : public IAviIndexReader {
public:
    explicit CAviMemoryReader(std::span<const uint8_t> data) : data_(data) {}
    bool ReadAt(uint32_t pos, std::span<uint8_t> out) override;

private:
    std::span<const uint8_t> data_;
};

// One stream's 'indx': where its standard index chunks lie. The arrays hold the entries
// in use that the chunk really contains.
struct T_AVI_SUPER_INDEX {
    uint16_t wLongsPerEntry = 0;
    uint8_t bIndexSubType = 0;
    uint8_t bIndexType = 0;
    uint32_t nEntriesInUse = 0;
    uint32_t dwChunkId = 0;
    std::vector<uint64_t> qwOffset;
    std::vector<uint32_t> dwSize;
};

// Reads an 'indx' chunk: `content` covers what follows its 8-byte header, as far as the
// chunk and the stream list hold it; `stream` numbers it in the log. False (the stream list
// fails) when the chunk is shorter than 40 bytes.
bool ReadSuperIndex(ByteCursor content, bool video, uint32_t stream, T_AVI_SUPER_INDEX& out);

struct T_AVI_VIDEO_INDEX {
    std::vector<uint32_t> offset;   // count + 1 entries: the last takes any surplus
    std::vector<uint8_t> keyFrame;  // count + 1
    uint32_t count = 0;
    uint32_t totalBytes = 0;
    uint32_t chunkId = 0;
    uint32_t writePos = 0;
};

struct T_AVI_AUDIO_INDEX {
    std::vector<uint32_t> offset;   // count + 1
    std::vector<uint32_t> bytePos;  // running byte position of each chunk, count + 1
    uint32_t count = 0;
    uint32_t totalBytes = 0;
    uint32_t chunkId = 0;
    uint32_t writePos = 0;
};

struct T_AVI_INDEX {
    T_AVI_VIDEO_INDEX video;
    std::array<T_AVI_AUDIO_INDEX, kAviMaxAudioStreams> audio;
    uint32_t audioStreams = 0;  // audio streams met, up to 8
    uint32_t videoIds = 0;      // video identifiers met
    bool fromOpenDml = false;
    uint32_t moviBase = 0;  // added to 'idx1' offsets when they are relative to 'movi'

    // The slot of an audio chunk identifier; a new one takes the next free slot when
    // mayAdd. kAviMaxAudioStreams when it has none.
    uint32_t AudioSlot(uint32_t chunkId, bool mayAdd);
    // File position of the first video chunk's 8-byte header, when there is one.
    std::optional<uint32_t> FirstVideoChunkHeader() const;
};

bool IsAviVideoChunkId(uint32_t id);  // '..dc', '..db'
bool IsAviAudioChunkId(uint32_t id);  // '..wb'

// From the 'idx1' chunk whose entries start at entriesPos; moviPos is the position of the
// first 'movi' list type (0 when none was seen). Does nothing when an index exists. S_OK,
// E_OUTOFMEMORY (message logged), or E_FAIL on a failed read; on failure index is empty.
HRESULT BuildIndexFromIdx1(std::optional<T_AVI_INDEX>& index, IAviIndexReader& file,
                           uint32_t entriesPos, uint32_t chunkSize, uint32_t moviPos);

// From the standard indexes behind the video super index (null without a video stream)
// and the audio streams' super indexes (at most 8, in stream order). Results as above.
HRESULT BuildIndexFromOpenDml(std::optional<T_AVI_INDEX>& index, IAviIndexReader& file,
                              const T_AVI_SUPER_INDEX* video,
                              std::span<const T_AVI_SUPER_INDEX> audio);

}  // namespace mediainfo
