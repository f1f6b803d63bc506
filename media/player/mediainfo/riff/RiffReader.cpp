// RIFF (Microsoft multimedia file formats; OpenDML AVI 1.02): "RIFF", size (LE), form type,
// then chunks of a big-endian-compared identifier and a little-endian size. AVI: 'LIST'
// 'hdrl' holds 'avih' (14 DWORDs) and one 'LIST' 'strl' per stream: 'strh' (type, handler,
// flags, priority, language, initial frames, scale, rate, start, length, buffer size,
// quality, sample size, frame rectangle), 'strf' (BITMAPINFOHEADER or WAVEFORMATEX) and an
// optional 'indx' super index; 'LIST' 'movi' holds the data and 'idx1' the legacy index.
// WAVE: a 'fmt ' chunk with a WAVEFORMATEX near the start.
#include <algorithm>
#include <array>
#include <optional>

#include "ByteCursor.h"
#include "MediaFile.h"
#include "MediaInfo.h"
#include "ReaderUtil.h"
#include "Seams.h"

namespace mediainfo {
namespace {

// Reads AVI and WAVE properties from RIFF files. For AVI, AVIDemux walks the top-level chunks,
// collects stream headers from the header list, and gets a frame index from the OpenDML super
// indexes or else from 'idx1'; Parse then derives duration, bit rate and sample aspect from header
// and index together. For WAVE, ParseWave searches the start of the file for the format chunk.
// ReadRiff picks the path by form type, and its result tells the caller whether the file has been
// taken.
constexpr size_t kHeadBytes = 256;
constexpr size_t kWaveWindow = 2048;
// More all-zero header positions than this since the last recognised chunk make the walk fail,
// which bounds the byte-by-byte stepping through zero padding.
constexpr uint32_t kMaxEmptyHeaders = 4096;
// Top-level chunks walked at most; real files have a handful.
constexpr uint32_t kMaxTopChunks = 1u << 16;
constexpr size_t kMaxHeaderListBytes = 16u << 20;
constexpr size_t kMaxVideoChunkBytes = 16u << 20;
constexpr int kMaxAudioStreams = 8;

constexpr uint32_t kRIFF = FourCC('R', 'I', 'F', 'F'), kLIST = FourCC('L', 'I', 'S', 'T'),
                   kJUNK = FourCC('J', 'U', 'N', 'K'), kIdx1 = FourCC('i', 'd', 'x', '1'),
                   kHdrl = FourCC('h', 'd', 'r', 'l'), kMovi = FourCC('m', 'o', 'v', 'i'),
                   kINFO = FourCC('I', 'N', 'F', 'O'), kAvih = FourCC('a', 'v', 'i', 'h'),
                   kStrl = FourCC('s', 't', 'r', 'l'), kStrh = FourCC('s', 't', 'r', 'h'),
                   kStrf = FourCC('s', 't', 'r', 'f'), kStrn = FourCC('s', 't', 'r', 'n'),
                   kStrd = FourCC('s', 't', 'r', 'd'), kVprp = FourCC('v', 'p', 'r', 'p'),
                   kIndx = FourCC('i', 'n', 'd', 'x'), kAuds = FourCC('a', 'u', 'd', 's'),
                   kVids = FourCC('v', 'i', 'd', 's'), kMids = FourCC('m', 'i', 'd', 's'),
                   kTxts = FourCC('t', 'x', 't', 's');

// The 'strh' fields that follow the stream type; ReadStreamList reads the type itself to choose
// between video and audio.
struct T_AVI_STREAM_HEADER {
    uint32_t handler, flags;
    uint16_t priority, language;
    uint32_t initialFrames, scale, rate, start, length, bufferSize, quality, sampleSize;
    int16_t frame[4];
};

struct T_WAVEFORMAT {
    uint16_t formatTag, channels;
    uint32_t samplesPerSec, avgBytesPerSec;
    uint16_t blockAlign, bitsPerSample, extraSize;
    std::vector<uint8_t> extra;
};

struct T_BITMAPINFOHEADER {
    uint32_t size, width, height;
    uint16_t planes, bitCount;
    uint32_t compression;  // big-endian code of the four bytes as stored
    uint32_t imageSize, xPelsPerMeter, yPelsPerMeter, clrUsed, clrImportant;
    // Bytes beyond the 40-byte header, as far as both the header's own size field and the chunk
    // allow.
    std::vector<uint8_t> extra;
};

struct T_AVI_HEADER {
    std::array<uint32_t, 14> avih{};  // microseconds per frame first
    T_AVI_STREAM_HEADER videoHeader{};
    T_BITMAPINFOHEADER videoFormat{};
    std::array<T_AVI_STREAM_HEADER, kMaxAudioStreams> audioHeader{};
    std::array<T_WAVEFORMAT, kMaxAudioStreams> audioFormat{};
    // Becomes 1 after the first complete video stream and stays there, so it is a flag rather than
    // a count.
    int videoStreams = 0;
    // Number of filled audio slots, and so also the index of the next free one.
    int audioStreams = 0;
    bool openDml = false;
    // Holds views into the header list buffer, not copies; ReadHeaderList clears it before that
    // buffer is freed.
    seams::AviSuperIndexes superIndexes;
    uint32_t listSize = 0;
};

// Expects the cursor just behind the stream type. A short header is accepted: fields that cannot
// be read become 0.
T_AVI_STREAM_HEADER ReadStreamHeader(ByteCursor c) {
    T_AVI_STREAM_HEADER h{};
    h.handler = c.u32be().value_or(0);
    h.flags = c.u32le().value_or(0);
    h.priority = c.u16le().value_or(0);
    h.language = c.u16le().value_or(0);
    for (uint32_t* f : {&h.initialFrames, &h.scale, &h.rate, &h.start, &h.length, &h.bufferSize,
                        &h.quality, &h.sampleSize}) {
        *f = c.u32le().value_or(0);
    }
    for (auto& f : h.frame) f = static_cast<int16_t>(c.u16le().value_or(0));
    return h;
}

class AVIDemux {
public:
    AVIDemux(MediaFile& file, uint32_t size) : m_file(file), m_fileSize(size) {}
    HRESULT Parse(T_MEDIA_INFO& info);

private:
    HRESULT WalkChunks();
    HRESULT ReadHeaderList(uint64_t pos, uint32_t size);
    bool WalkHeaderList(std::span<const uint8_t> list);
    bool ReadStreamList(std::span<const uint8_t> list);

    MediaFile& m_file;
    // Starts behind "RIFF", the size and the form type.
    uint64_t m_pos = 12;
    uint64_t m_fileSize;
    uint32_t m_moviSize = 0;
    // Position of the 'movi' type code, not of the LIST header; 0 means not found yet.
    uint64_t m_moviPos = 0;
    std::optional<T_AVI_HEADER> m_header;
    // Empty until one of the index kinds has been read with S_OK; without it, duration and video
    // bit rate stay 0 or unset.
    std::optional<seams::AviIndexSummary> m_index;
};

// Steps over the top-level chunks by their declared sizes and descends only into the header list.
// Failed reads end the walk with an error, while reaching the end of the file or the chunk limit
// counts as success.
HRESULT AVIDemux::WalkChunks() {
    uint32_t empty = 0;
    for (uint32_t n = 0; m_pos + 8 < m_fileSize && n < kMaxTopChunks; ++n) {
        auto h = m_file.Read(m_pos, 8);
        if (!h) return E_FAIL;
        uint32_t id = Be32(*h, 0), size = Le32(*h, 4);
        m_pos += 8;
        if (id == kJUNK || id == kRIFF) {
            empty = 0;
            m_pos += size;
        } else if (id == kLIST) {
            empty = 0;
            auto t = m_file.Read(m_pos, 4);
            if (!t) return E_FAIL;
            uint32_t type = Be32(*t, 0);
            if (type == kHdrl) {
                // The size still includes the four bytes of the list type, so the buffer passed on
                // begins with 'hdrl'.
                HRESULT hr = ReadHeaderList(m_pos, size);
                if (FAILED(hr)) return hr;
            } else if (type == kMovi) {
                // Only the first 'movi' list counts; later ones do not move the base for the
                // legacy index.
                if (m_moviPos == 0) {
                    m_moviSize = size;
                    m_moviPos = m_pos;
                }
            } else if (type != kINFO) {
                DebugPrint("ERROR: Unknown Chunk FourCC =%08X \n", type);
            }
            m_pos += size;
        } else if (id == kIdx1) {
            empty = 0;
            // An index already built from the super indexes wins, and 'idx1' is then skipped.
            // Otherwise m_moviPos is passed as found so far, so the 'movi' list has to come before
            // this chunk.
            if (!m_index) {
                if (m_header) m_header->openDml = false;
                seams::AviIndexSummary s;
                HRESULT hr = seams::BuildAviIndexFromIdx1(m_file, m_pos, size, m_moviPos, s);
                if (FAILED(hr)) return hr;
                if (hr == S_OK) m_index = s;
            }
            m_pos += size;
        } else if (size != 0) {
            DebugPrint("ERROR: Unknown Chunk ID =%08X \n", id);
            m_pos += size;
        } else {
            // With a size of 0 there is nothing to jump over, so the walk moves one byte on and
            // tries to find the next header there.
            m_pos += 1;
            if (id == 0 && ++empty > kMaxEmptyHeaders) return E_FAIL;
        }
    }
    return S_OK;
}

// Loads the whole list into memory, hence the size limit, and replaces any header from an earlier
// list. If the super indexes give no index, that is not an error: m_index keeps its state and a
// later 'idx1' can still supply one.
HRESULT AVIDemux::ReadHeaderList(uint64_t pos, uint32_t size) {
    if (size > kMaxHeaderListBytes) return E_OUTOFMEMORY;
    auto list = m_file.Read(pos, size);
    if (!list) return E_FAIL;
    m_header.emplace();
    m_header->listSize = size;
    if (!WalkHeaderList(*list)) return E_FAIL;
    if (m_header->openDml) {
        // The super indexes point into the list buffer, which lives until this returns.
        seams::AviIndexSummary s;
        if (seams::BuildAviIndexFromOpenDml(m_file, m_header->superIndexes, s) == S_OK) {
            m_index = s;
        }
        // The buffer is about to go out of scope, and the views would dangle in m_header.
        m_header->superIndexes = {};
    }
    return S_OK;
}

// Walks the chunks inside 'hdrl'. It returns false only if a stream list is malformed; a list too
// short to hold a chunk, or an unknown identifier, ends the walk with what has been gathered so
// far.
bool AVIDemux::WalkHeaderList(std::span<const uint8_t> list) {
    if (list.size() < 13) return true;
    // Skips the 'hdrl' type code at the front of the buffer.
    uint64_t off = 4;
    while (off + 8 < list.size()) {
        uint32_t id = Be32(list, off), size = Le32(list, off + 4);
        uint64_t body = off + 8, next = body + size;
        if (id == kJUNK) {
            off = next;
        } else if (id == kLIST) {
            if (body + 4 <= list.size() && Be32(list, body) == kStrl) {
                // A stream list claiming more than the buffer holds is cut to the buffer end.
                uint64_t start = body + 4, end = std::min<uint64_t>(next, list.size());
                if (!ReadStreamList(list.subspan(start, end > start ? end - start : 0)))
                    return false;
            }
            off = next;
        } else if (id == kAvih) {
            ByteCursor c(list.subspan(body));
            for (auto& w : m_header->avih) w = c.u32le().value_or(0);
            off = next;
        } else if (id == 0) {
            // Zero padding between chunks is crossed four bytes at a time.
            off += 4;
        } else {
            DebugPrint("ERROR: neither avih nor LIST(strl)=%08X\n", id);
            return true;
        }
    }
    return true;
}

// Reads one stream: header, format, then optional chunks up to the end of the list. True also
// covers streams that are ignored, such as MIDI and text; false rejects the whole file, for a
// format chunk below its minimum size, an unreadable video format or a super index below 40 bytes.
bool AVIDemux::ReadStreamList(std::span<const uint8_t> list) {
    T_AVI_HEADER& hdr = *m_header;
    ByteCursor c(list);
    auto id = c.u32be();
    auto size = c.u32le();
    auto type = c.u32be();
    if (!id || !size || !type) return true;
    if (*id != kStrh) DebugPrint("ERROR: not strh\n");
    bool video = *type == kVids;
    if (*type == kMids || *type == kTxts) return true;
    if (!video && *type != kAuds) {
        DebugPrint("ERROR: fcc_type is not valid=%08x\n", *type);
        return true;
    }
    int slot = video ? 0 : hdr.audioStreams;
    // The first video stream and up to eight audio streams are stored. Further ones are still
    // walked and checked, and take guards each write, since slot would be 8 and out of range for a
    // ninth audio stream.
    bool take = video ? hdr.videoStreams == 0 : hdr.audioStreams < kMaxAudioStreams;
    if (take) {
        auto h = ReadStreamHeader(ByteCursor(c.rest()));
        if (video)
            hdr.videoHeader = h;
        else
            hdr.audioHeader[slot] = h;
    }
    // Offset of the format chunk: eight header bytes plus the declared 'strh' size. With no room
    // for a chunk header there, the stream is left uncounted and the next one of its kind
    // overwrites the slot.
    uint64_t off = 8 + uint64_t(*size);
    if (off + 8 > list.size()) return true;
    uint32_t fid = Be32(list, off), fsize = Le32(list, off + 4);
    if (fid != kStrf) DebugPrint("ERROR: not strf=%08X\n", fid);
    // A BITMAPINFOHEADER has 40 bytes and the shortest wave format 16.
    if (fsize < (video ? 40u : 16u)) return false;
    ByteCursor f(list.subspan(off + 8, std::min<uint64_t>(fsize, list.size() - off - 8)));
    if (take && video) {
        auto& v = hdr.videoFormat;
        v.size = f.u32le().value_or(0);
        v.width = f.u32le().value_or(0);
        v.height = f.u32le().value_or(0);
        v.planes = f.u16le().value_or(0);
        v.bitCount = f.u16le().value_or(0);
        // Read big-endian so that it compares directly with FourCC constants.
        v.compression = f.u32be().value_or(0);
        for (uint32_t* w :
             {&v.imageSize, &v.xPelsPerMeter, &v.yPelsPerMeter, &v.clrUsed, &v.clrImportant}) {
            *w = f.u32le().value_or(0);
        }
        if (f.failed() || v.size < 40) return false;
        if (v.size > 40) {
            auto rest = f.rest();
            auto extra = rest.first(std::min<size_t>(v.size - 40, rest.size()));
            v.extra.assign(extra.begin(), extra.end());
        }
    } else if (take) {
        auto& a = hdr.audioFormat[slot];
        a.formatTag = f.u16le().value_or(0);
        a.channels = f.u16le().value_or(0);
        a.samplesPerSec = f.u32le().value_or(0);
        a.avgBytesPerSec = f.u32le().value_or(0);
        a.blockAlign = f.u16le().value_or(0);
        a.bitsPerSample = f.u16le().value_or(0);
        // The extra size field exists only from 18 bytes on; a plain 16-byte PCM format ends
        // before it. Extra bytes are copied only if the chunk claims to contain them all.
        if (fsize >= 18) {
            a.extraSize = f.u16le().value_or(0);
            if (a.extraSize != 0 && fsize >= 18u + a.extraSize) {
                if (auto e = f.bytes(a.extraSize)) a.extra.assign(e->begin(), e->end());
            }
        }
    }
    off += 8 + uint64_t(fsize);
    // Looks for a super index behind the format. Known chunks are jumped over, anything else is
    // crossed byte by byte, and fewer than 40 remaining bytes end the search.
    while (off < list.size() && list.size() - off >= 40) {
        uint32_t cid = Be32(list, off), csize = Le32(list, off + 4);
        if (cid == kStrn || cid == kStrd || cid == kJUNK || (video && cid == kVprp)) {
            off += 8 + uint64_t(csize);
        } else if (cid == kIndx) {
            if (csize < 40) return false;
            hdr.openDml = true;
            if (take) {
                auto body = list.subspan(off + 8, std::min<uint64_t>(csize, list.size() - off - 8));
                if (video)
                    hdr.superIndexes.video = body;
                else
                    hdr.superIndexes.audio[slot] = body;
            }
            off += 8 + uint64_t(csize);
        } else {
            off += 1;
        }
    }
    if (video) {
        hdr.videoStreams = 1;
    } else if (hdr.audioStreams < kMaxAudioStreams) {
        // Counted only here, at the end, so that slot names the same entry for header, format and
        // index; the super index set keeps a matching count.
        ++hdr.audioStreams;
        hdr.superIndexes.audio_streams = static_cast<uint32_t>(hdr.audioStreams);
    }
    return true;
}

// Runs the walk, then combines header and index. Info is written only after the last file read has
// succeeded, so a failure leaves it unchanged.
HRESULT AVIDemux::Parse(T_MEDIA_INFO& info) {
    HRESULT hr = WalkChunks();
    if (FAILED(hr)) return hr;
    if (!m_header) return E_FAIL;
    const T_AVI_HEADER& h = *m_header;
    uint32_t frames = m_index ? m_index->video_frames : 0;
    // Microseconds per frame times frames, in 100 ns units: 40000 * 250 * 10 = 100000000, which
    // makes 10000 ms and a duration of 10 seconds.
    uint64_t d100ns = uint64_t(h.avih[0]) * frames * 10;
    uint32_t ms = static_cast<uint32_t>(d100ns / 10000);

    seams::SampleAspect sar;
    // A frame count above 0 also proves that m_index is set, so it may be dereferenced below.
    if (frames != 0) {
        // Both forms must end at the chunk's 8-byte header. The OpenDML offset points at the data,
        // so 8 is taken off; the legacy offset is relative to movi_base.
        uint64_t at = m_index->from_opendml ? uint64_t(m_index->first_video_offset) - 8
                                            : m_index->first_video_offset + m_index->movi_base;
        auto ch = m_file.Read(at, 8);
        if (!ch) return E_FAIL;
        uint32_t size = Le32(*ch, 4);
        if (size > kMaxVideoChunkBytes) return E_OUTOFMEMORY;
        auto chunk = m_file.Read(at + 8, size);
        if (!chunk) return E_FAIL;
        // The sample aspect is not taken from the AVI headers but from the first video chunk,
        // parsed as H.264 for these two codes and as MPEG-4 Visual for the rest.
        uint32_t cc = h.videoFormat.compression;
        if (cc == FourCC('H', '2', '6', '4') || cc == FourCC('h', '2', '6', '4'))
            sar = seams::H264AspectFromAviChunk(*chunk);
        else
            sar = seams::Mpeg4VisualAspect(*chunk);
    }

    auto& a = info.audioCodecInfo;
    // Only the first audio stream is reported, with its wave format tag as the codec.
    if (h.audioStreams > 0) {
        a.audioCodec = h.audioFormat[0].formatTag;
        a.samplerate = h.audioFormat[0].samplesPerSec;
        a.channel = h.audioFormat[0].channels;
        a.bitrate = h.audioFormat[0].avgBytesPerSec * 8;
    }
    info.hrErrorCode = S_OK;
    info.format = MEDIA_FORMAT_AVI;
    info.duration = ms / 1000;
    auto& v = info.videoCodecInfo;
    v.videoCodec = h.videoFormat.compression;
    v.width = h.videoFormat.width;
    v.height = h.videoFormat.height;
    if (frames != 0) v.frameDuration = static_cast<uint32_t>(d100ns / 10 / frames);
    if (ms != 0 && m_index) {
        // Bits per millisecond equal kbit/s, and the division comes first, so the result is a
        // multiple of 1000: 1250000 bytes in 10000 ms give 1000000 bit/s.
        v.bitrate = static_cast<uint32_t>(m_index->video_bytes * 8 / ms) * 1000;
    }
    v.SARWidth = sar.width;
    v.SARHeight = sar.height;
    return S_OK;
}

// Searches for the "fmt " identifier at each byte offset instead of walking chunks, and uses the
// first match. Info stays untouched if there is none.
HRESULT ParseWave(MediaFile& file, uint64_t size, T_MEDIA_INFO& info) {
    if (size < kWaveWindow) return E_FAIL;
    auto buf = file.Read(12, kWaveWindow);
    if (!buf) return E_FAIL;
    std::span<const uint8_t> b(*buf);
    // Identifier at file offsets 12 up to 2023.
    for (size_t i = 0; i + 12 <= 2023; ++i) {
        if (!StartsWith(b, "fmt ", i)) continue;
        ByteCursor c(b.subspan(i + 8));
        uint16_t tag = c.u16le().value_or(0), channels = c.u16le().value_or(0);
        uint32_t rate = c.u32le().value_or(0), avg = c.u32le().value_or(0);
        auto& a = info.audioCodecInfo;
        a.audioCodec = tag;
        a.samplerate = rate;
        a.channel = channels;
        a.bitrate = avg * 8;
        // Duration comes from the whole file size, headers included: 1764000 bytes at 1411200
        // bit/s give 10 seconds. An average rate of 0 leaves it unset.
        if (a.bitrate != 0 && size > 0) info.duration = static_cast<uint32_t>(size * 8 / a.bitrate);
        info.format = MEDIA_FORMAT_WAVE;
        info.hrErrorCode = S_OK;
        info.videoCodecInfo.videoCodec = 0;
        return S_OK;
    }
    return E_FAIL;
}

}  // namespace
}  // namespace mediainfo

using namespace mediainfo;

// An AVI file returns 1 even if parsing fails. RIFF forms other than AVI and WAVE, such as 'CDXA',
// return 0 with m_info untouched.
int CMediaInfo::ReadRiff(MediaFile& file) {
    auto size = file.Size();
    if (!size || *size < kHeadBytes) return 0;
    auto head = file.Read(0, kHeadBytes);
    if (!head || !StartsWith(*head, "RIFF")) return 0;
    if (StartsWith(*head, "AVI ", 8)) {
        StoreFileSize(m_info, file.Size32());
        AVIDemux demux(file, file.Size32());
        demux.Parse(m_info);
        return 1;
    }
    if (StartsWith(*head, "WAVE", 8)) {
        StoreFileSize(m_info, file.Size32());
        ParseWave(file, file.Size32(), m_info);
        return 0;  // the later readers still see the file
    }
    return 0;
}
