#include "AviIndex.h"

#include <algorithm>
#include <new>

#include "TablesLog.h"

namespace mediainfo {
namespace {

constexpr size_t kBlockBytes = 64 * 1024;
constexpr size_t kIdx1EntryBytes = 16;
constexpr size_t kSuperEntryBytes = 16;
constexpr size_t kSuperHeaderBytes = 24;
constexpr size_t kSuperMinBytes = 40;
constexpr size_t kStdHeaderBytes = 32;
constexpr size_t kStdEntryBytes = 8;
constexpr uint32_t kIdx1KeyFrame = 0x10;
constexpr uint32_t kStdNotKeyFrame = 0x80000000u;
constexpr uint32_t kMaxAudioChunkBytes = 0x100000;

constexpr uint32_t Code(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 |
           uint32_t(uint8_t(d));
}

uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t Le64(const uint8_t* p) {
    return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32;
}

bool IsIdx1VideoId(uint32_t id) {
    return id == Code('0', '0', 'd', 'c') || id == Code('0', '0', 'd', 'b') ||
           id == Code('0', '1', 'd', 'c') || id == Code('0', '1', 'd', 'b');
}

// Allocates a table of count + 1 entries; the cap stands in for the device's memory.
template <class T>
bool AllocTable(std::vector<T>& table, uint32_t count) {
    if (count > kAviMaxIndexEntries) return false;
    try {
        table.assign(size_t{count} + 1, T{});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// A count summed over many standard indexes; one beyond the cap fails the allocation.
uint32_t ClampCount(uint64_t count) {
    return count > kAviMaxIndexEntries ? kAviMaxIndexEntries + 1 : static_cast<uint32_t>(count);
}

bool AllocVideo(T_AVI_VIDEO_INDEX& v) {
    return AllocTable(v.offset, v.count) && AllocTable(v.keyFrame, v.count);
}
bool AllocAudio(T_AVI_AUDIO_INDEX& a) {
    return AllocTable(a.offset, a.count) && AllocTable(a.bytePos, a.count);
}

void AppendVideo(T_AVI_VIDEO_INDEX& v, uint32_t offset, bool key, uint32_t size) {
    v.offset[v.writePos] = offset;
    v.keyFrame[v.writePos] = key ? 1 : 0;
    v.totalBytes += size;
    if (v.writePos < v.count) ++v.writePos;
}

void AppendAudio(T_AVI_AUDIO_INDEX& a, uint32_t offset, uint32_t size) {
    a.offset[a.writePos] = offset;
    a.bytePos[a.writePos] = a.totalBytes;
    if (size <= kMaxAudioChunkBytes) a.totalBytes += size;
    if (a.writePos < a.count) ++a.writePos;
}

// Calls fn(entry bytes) for each whole entry of `bytes` bytes at pos, read in blocks of
// 64 KB into one buffer. False on a failed read.
template <class Fn>
bool ForEachEntry(IAviIndexReader& file, std::vector<uint8_t>& buffer, uint32_t pos, uint64_t bytes,
                  size_t entryBytes, Fn&& fn) {
    uint64_t entries = bytes / entryBytes;
    const uint64_t perBlock = kBlockBytes / entryBytes;
    uint64_t at = pos;
    while (entries > 0) {
        uint64_t n = entries < perBlock ? entries : perBlock;
        size_t len = static_cast<size_t>(n * entryBytes);
        if (at > UINT32_MAX) return false;
        if (!file.ReadAt(static_cast<uint32_t>(at), std::span(buffer.data(), len))) return false;
        for (size_t i = 0; i < len; i += entryBytes) fn(buffer.data() + i);
        at += len;
        entries -= n;
    }
    return true;
}

struct StdIndexHeader {
    bool isIx;
    uint32_t entriesInUse;
    uint32_t chunkId;
    uint64_t baseOffset;
};

std::optional<StdIndexHeader> ReadStdHeader(IAviIndexReader& file, uint64_t offset) {
    uint8_t h[kStdHeaderBytes];
    if (!file.ReadAt(static_cast<uint32_t>(offset), h)) return std::nullopt;
    return StdIndexHeader{h[0] == 'i' && h[1] == 'x', Le32(h + 12), Be32(h + 16), Le64(h + 20)};
}

// Counting pass over one super index: the entries in use of each standard index chunk.
bool CountStdIndexes(IAviIndexReader& file, const T_AVI_SUPER_INDEX& super, uint64_t& count) {
    for (size_t i = 0; i < super.qwOffset.size(); ++i) {
        if (super.dwSize[i] <= kStdHeaderBytes) continue;
        auto h = ReadStdHeader(file, super.qwOffset[i]);
        if (!h) return false;
        if (h->isIx) count += h->entriesInUse;
    }
    return true;
}

// Filling pass over one super index; fn(chunkId, offset, size field) per entry in use.
template <class Fn>
bool FillStdIndexes(IAviIndexReader& file, std::vector<uint8_t>& buffer,
                    const T_AVI_SUPER_INDEX& super, Fn&& fn) {
    for (size_t i = 0; i < super.qwOffset.size(); ++i) {
        uint32_t size = super.dwSize[i];
        if (size <= kStdHeaderBytes) continue;
        auto h = ReadStdHeader(file, super.qwOffset[i]);
        if (!h) return false;
        // Only what a real standard index chunk declares in use is index data.
        if (!h->isIx) continue;
        uint64_t entries = (size - kStdHeaderBytes) / kStdEntryBytes;
        if (h->entriesInUse < entries) entries = h->entriesInUse;
        uint64_t at = static_cast<uint32_t>(super.qwOffset[i]) + uint64_t{kStdHeaderBytes};
        if (at > UINT32_MAX) return false;
        bool ok = ForEachEntry(file, buffer, static_cast<uint32_t>(at), entries * kStdEntryBytes,
                               kStdEntryBytes, [&](const uint8_t* e) {
                                   uint32_t offset = static_cast<uint32_t>(h->baseOffset) + Le32(e);
                                   fn(h->chunkId, offset, Le32(e + 4));
                               });
        if (!ok) return false;
    }
    return true;
}

std::optional<std::vector<uint8_t>> AllocBuffer() {
    try {
        return std::vector<uint8_t>(kBlockBytes);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace

bool CAviMemoryReader::ReadAt(uint32_t pos, std::span<uint8_t> out) {
    if (pos > data_.size() || out.size() > data_.size() - pos) return false;
    std::copy_n(data_.begin() + pos, out.size(), out.begin());
    return true;
}

bool IsAviVideoChunkId(uint32_t id) {
    uint32_t tail = id & 0xFFFF;
    return tail == (uint32_t('d') << 8 | 'c') || tail == (uint32_t('d') << 8 | 'b');
}

bool IsAviAudioChunkId(uint32_t id) {
    return (id & 0xFFFF) == (uint32_t('w') << 8 | 'b');
}

bool ReadSuperIndex(ByteCursor content, bool video, uint32_t stream, T_AVI_SUPER_INDEX& out) {
    if (content.size() < kSuperMinBytes) return false;
    out = T_AVI_SUPER_INDEX{};
    out.wLongsPerEntry = *content.u16le();
    if (out.wLongsPerEntry != 4) {
        if (video) {
            TABLES_LOG("AVIINDEX_CHUNK_VIDEO[%u].wLongsPerEntry is %u", stream,
                       unsigned{out.wLongsPerEntry});
        } else {
            TABLES_LOG("AVIINDEX_CHUNK_AUDIO[%u].wLongsPerEntry is %u", stream,
                       unsigned{out.wLongsPerEntry});
        }
    }
    out.bIndexSubType = *content.u8();
    out.bIndexType = *content.u8();
    out.nEntriesInUse = *content.u32le();
    auto id = content.bytes(4);
    out.dwChunkId = Be32(id->data());
    content.skip(kSuperHeaderBytes - 12);  // reserved
    uint64_t present = content.remaining() / kSuperEntryBytes;
    size_t n = static_cast<size_t>(out.nEntriesInUse < present ? out.nEntriesInUse : present);
    try {
        out.qwOffset.resize(n);
        out.dwSize.resize(n);
    } catch (const std::bad_alloc&) {
        out.qwOffset.clear();
        out.dwSize.clear();
        return true;
    }
    for (size_t i = 0; i < n; ++i) {
        out.qwOffset[i] = *content.u64le();
        out.dwSize[i] = *content.u32le();
        content.skip(4);  // dwDuration
    }
    return true;
}

uint32_t T_AVI_INDEX::AudioSlot(uint32_t chunkId, bool mayAdd) {
    for (uint32_t s = 0; s < audioStreams; ++s) {
        if (audio[s].chunkId == chunkId) return s;
    }
    if (!mayAdd || audioStreams >= kAviMaxAudioStreams) return kAviMaxAudioStreams;
    audio[audioStreams].chunkId = chunkId;
    return audioStreams++;
}

std::optional<uint32_t> T_AVI_INDEX::FirstVideoChunkHeader() const {
    if (video.count == 0 || video.offset.empty()) return std::nullopt;
    uint64_t first = video.offset[0];
    if (fromOpenDml) {
        // Standard index offsets point at the chunk's data, past its 8-byte header.
        if (first < 8) return std::nullopt;
        return static_cast<uint32_t>(first - 8);
    }
    first += moviBase;
    if (first > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(first);
}

HRESULT BuildIndexFromIdx1(std::optional<T_AVI_INDEX>& index, IAviIndexReader& file,
                           uint32_t entriesPos, uint32_t chunkSize, uint32_t moviPos) {
    if (index) return S_OK;
    auto buffer = AllocBuffer();
    if (!buffer) return E_OUTOFMEMORY;
    T_AVI_INDEX ix;

    bool haveFirst = false;
    uint32_t firstOffset = 0;
    auto count = [&](const uint8_t* e) {
        uint32_t id = Be32(e);
        if (!haveFirst) {
            haveFirst = true;
            firstOffset = Le32(e + 8);
        }
        if (IsIdx1VideoId(id)) {
            if (ix.video.count++ == 0) {
                ix.video.chunkId = id;
                ix.videoIds = 1;
            }
        } else if (IsAviAudioChunkId(id)) {
            uint32_t slot = ix.AudioSlot(id, true);
            if (slot < kAviMaxAudioStreams) ++ix.audio[slot].count;
        }
    };
    if (!ForEachEntry(file, *buffer, entriesPos, chunkSize, kIdx1EntryBytes, count)) {
        return E_FAIL;
    }

    for (auto& a : ix.audio) {
        if (a.count != 0 && !AllocAudio(a)) {
            TABLES_LOG("ERROR: idx1) audio index alloc fail");
            return E_OUTOFMEMORY;
        }
    }
    if (ix.video.count != 0 && !AllocVideo(ix.video)) {
        TABLES_LOG("ERROR: idx1) video index alloc fail");
        return E_OUTOFMEMORY;
    }

    auto fill = [&](const uint8_t* e) {
        uint32_t id = Be32(e);
        uint32_t flags = Le32(e + 4);
        uint32_t offset = Le32(e + 8);
        uint32_t size = Le32(e + 12);
        if (IsIdx1VideoId(id)) {
            AppendVideo(ix.video, offset, (flags & kIdx1KeyFrame) != 0, size);
        } else if (IsAviAudioChunkId(id)) {
            uint32_t slot = ix.AudioSlot(id, false);
            if (slot < kAviMaxAudioStreams) AppendAudio(ix.audio[slot], offset, size);
        }
    };
    if (!ForEachEntry(file, *buffer, entriesPos, chunkSize, kIdx1EntryBytes, fill)) {
        return E_FAIL;
    }

    // Offsets count from the 'movi' list type when they are smaller than its position.
    ix.moviBase = (haveFirst && moviPos >= firstOffset) ? moviPos : 0;
    index = std::move(ix);
    return S_OK;
}

HRESULT BuildIndexFromOpenDml(std::optional<T_AVI_INDEX>& index, IAviIndexReader& file,
                              const T_AVI_SUPER_INDEX* video,
                              std::span<const T_AVI_SUPER_INDEX> audio) {
    index.reset();
    auto buffer = AllocBuffer();
    if (!buffer) return E_OUTOFMEMORY;
    T_AVI_INDEX ix;
    ix.fromOpenDml = true;
    const size_t audioStreams =
        audio.size() < kAviMaxAudioStreams ? audio.size() : kAviMaxAudioStreams;

    uint64_t videoCount = 0;
    if (video && !CountStdIndexes(file, *video, videoCount)) return E_FAIL;
    std::array<uint64_t, kAviMaxAudioStreams> audioCount{};
    for (size_t s = 0; s < audioStreams; ++s) {
        if (!CountStdIndexes(file, audio[s], audioCount[s])) return E_FAIL;
    }

    if (videoCount != 0) {
        ix.video.count = ClampCount(videoCount);
        if (!AllocVideo(ix.video)) {
            TABLES_LOG("ERROR: indx) video index alloc fail");
            return E_OUTOFMEMORY;
        }
        bool first = true;
        bool ok =
            FillStdIndexes(file, *buffer, *video, [&](uint32_t id, uint32_t off, uint32_t sz) {
                if (!IsAviVideoChunkId(id)) return;
                if (first) {
                    first = false;
                    ix.video.chunkId = id;
                    ix.videoIds = 1;
                }
                AppendVideo(ix.video, off, (sz & kStdNotKeyFrame) == 0, sz & ~kStdNotKeyFrame);
            });
        if (!ok) return E_FAIL;
    }

    for (size_t s = 0; s < audioStreams; ++s) {
        if (audioCount[s] == 0) continue;
        T_AVI_AUDIO_INDEX& a = ix.audio[s];
        a.count = ClampCount(audioCount[s]);
        if (!AllocAudio(a)) {
            TABLES_LOG("ERROR: indx) audio index alloc fail");
            return E_OUTOFMEMORY;
        }
        bool first = true;
        bool ok =
            FillStdIndexes(file, *buffer, audio[s], [&](uint32_t id, uint32_t off, uint32_t sz) {
                if (!IsAviAudioChunkId(id)) return;
                if (first) {
                    first = false;
                    a.chunkId = id;
                    ++ix.audioStreams;
                }
                AppendAudio(a, off, sz & ~kStdNotKeyFrame);
            });
        if (!ok) return E_FAIL;
    }

    index = std::move(ix);
    return S_OK;
}

}  // namespace mediainfo
