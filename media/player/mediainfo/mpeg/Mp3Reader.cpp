// MPEG audio (layers I-III) and AAC in ADTS frames, with ID3 version 2 and 1 tags.
//
// Frame header (ISO/IEC 11172-3, 13818-3), 4 bytes big-endian:
//   sync 11 bits | version 2 (0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1) | layer 2 (1 III,
//   2 II, 3 I) | protection 1 | bit-rate index 4 | sampling index 2 | padding 1 | private 1 |
//   channel mode 2 (3 single channel) | ...
// ADTS header (ISO/IEC 13818-7): sync 12 | id 1 | layer 2 (0) | protection 1 | profile 2 |
//   sampling index 4 | private 1 | channel config 3 | ... | frame length 13 | fullness 11 |
//   raw data blocks - 1 (2 bits)
// ID3v2 (id3.org): "ID3", major, revision, flags, synchsafe size; frames of id 4, size 4
//   (synchsafe from version 4 on), flags 2.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "ByteCursor.h"
#include "MediaFile.h"
#include "MediaInfo.h"
#include "ReaderUtil.h"
#include "TagText.h"
#include "mpeg/MpegAudioTables.h"

namespace mediainfo {
namespace {

constexpr size_t kHeadBytes = 1024;
constexpr size_t kSyncSearchBytes = 2u << 20;
// Tag bytes read for the frame walk; frames past this are passed over like frames that run
// past the tag.
constexpr size_t kMaxId3TagBytes = 16u << 20;
// A short ADTS stream is walked frame by frame; a longer one is sampled: kAdtsProbes reads
// of kAdtsProbeBytes spread over it, its start and its end among them.
constexpr int kAdtsProbes = 8;
constexpr int kAdtsExtraProbes = 8;
constexpr size_t kAdtsProbeBytes = 8u << 10;
constexpr double kAdtsSettled = 0.002;
constexpr uint32_t kAdtsMinFrame = 11;
// The walk counts as the whole stream when it stops within a tag's length of the file's end.
constexpr uint64_t kAdtsTailSlack = 256;

constexpr uint32_t kAdtsRate[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                    16000, 12000, 11025, 8000,  7350,  0,     0,     0};
constexpr uint32_t kAdtsChannels[8] = {0, 1, 2, 3, 4, 5, 6, 8};

uint32_t Coefficient(uint8_t version, uint8_t layer) {
    if (layer == 3) return 12;
    if (layer == 2) return 144;
    return version == 3 ? 144 : 72;
}
uint32_t SlotSize(uint8_t layer) {
    return layer == 3 ? 4 : 1;
}

bool IsSync(uint8_t b0, uint8_t b1) {
    return b0 == 0xFF && (b1 & 0xE0) == 0xE0;
}

// Length of the MPEG frame whose header is at p, or 0 when it is not a valid header.
uint32_t FrameLength(std::span<const uint8_t> p) {
    if (!IsSync(p[0], p[1])) return 0;
    uint8_t version = (p[1] >> 3) & 3, layer = (p[1] >> 1) & 3;
    uint8_t br = p[2] >> 4, sr = (p[2] >> 2) & 3, pad = (p[2] >> 1) & 1;
    if (version == 1 || br == 15 || sr == 3) return 0;
    uint32_t rate = kSampleRate[version][sr];
    uint32_t kbps = BitrateKbps(version, layer, br);
    if (rate == 0) return 0;
    return (kbps * Coefficient(version, layer) * 1000 / rate + pad) * SlotSize(layer);
}

// The ADTS frames of one stretch of the file: how many, their bytes and raw data blocks,
// and where the last of them ends (relative to the stretch; 0 when none was found).
struct AdtsRun {
    uint64_t frames = 0, bytes = 0, blocks = 0;
    size_t end = 0;
};

class CMp3Reader {
public:
    CMp3Reader(MediaFile& file, uint64_t size) : m_file(file), m_fileSize(size) {}
    HRESULT ReadInfo(T_MEDIA_INFO& info, uint32_t tagSize);
    HRESULT ReadFrameHeader(uint64_t offset);

private:
    void ReadId3v2Frames(std::span<const uint8_t> tag, T_TAG_INFO& tags);
    uint32_t AdtsLength(std::span<const uint8_t> b, size_t at) const;
    AdtsRun AdtsFramesIn(std::span<const uint8_t> b) const;
    void WalkAdts(uint64_t offset);

    MediaFile& m_file;
    uint32_t m_firstFrame = 0;
    uint64_t m_fileSize;
    uint32_t m_isAdts = 0;
    uint8_t m_version = 0, m_layer = 0, m_bitrateIndex = 0, m_rateIndex = 0, m_channelMode = 0;
    uint32_t m_xingFrames = 0;
    uint8_t m_adtsId = 0, m_adtsProfile = 0, m_adtsRateIndex = 0, m_adtsChannels = 0;
    uint8_t m_adtsFirst[4] = {};  // the first ADTS header: every frame's fixed fields match it
    uint32_t m_adtsBitrate = 0;
    uint64_t m_adtsStreamBlocks = 0;  // raw data blocks of the whole stream; 0: unknown
    bool m_adtsSampled = false;       // the block count is worked out from samples of it
};

// One text frame's data (encoding byte first) into a field.
uint32_t StoreId3Text(WCHAR (&field)[kTagTextChars], std::span<const uint8_t> data) {
    if (data.empty()) return StoreTagText(field, std::u16string_view());
    uint8_t enc = data[0];
    switch (enc) {
        case 0:
            return StoreTagText(field, data.subspan(1), TextEncoding::Ansi);
        case 1: {
            // A mark and nothing else needs 3 bytes; a shorter frame holds no text.
            if (data.size() < 3) return StoreTagText(field, std::u16string_view());
            data = data.first(std::min<size_t>(data.size(), 257));
            bool be = data[1] == 0xFE && data[2] == 0xFF;
            return StoreTagText(field, data.subspan(3),
                                be ? TextEncoding::Utf16Be : TextEncoding::Utf16Le);
        }
        case 2:
            data = data.first(std::min<size_t>(data.size(), 255));
            return StoreTagText(field, data.subspan(1), TextEncoding::Utf16Be);
        default:
            return StoreTagText(field, data.subspan(1), TextEncoding::Utf8);
    }
}

void CMp3Reader::ReadId3v2Frames(std::span<const uint8_t> tag, T_TAG_INFO& tags) {
    struct TextFrame {
        uint32_t id;
        uint32_t T_TAG_INFO::*flag;
        WCHAR (T_TAG_INFO::*field)[kTagTextChars];
    };
    static constexpr TextFrame kFrames[] = {
        {FourCC('T', 'I', 'T', '2'), &T_TAG_INFO::hasSongTitle, &T_TAG_INFO::SongTitle},
        {FourCC('T', 'P', 'E', '1'), &T_TAG_INFO::hasArtist, &T_TAG_INFO::Artist},
        {FourCC('T', 'A', 'L', 'B'), &T_TAG_INFO::hasAlbum, &T_TAG_INFO::Album},
        {FourCC('T', 'R', 'C', 'K'), &T_TAG_INFO::hasTrackNumber, &T_TAG_INFO::TrackNumber},
        {FourCC('T', 'C', 'O', 'N'), &T_TAG_INFO::hasGenre, &T_TAG_INFO::Genre},
        {FourCC('T', 'C', 'O', 'M'), &T_TAG_INFO::hasComposer, &T_TAG_INFO::Composer},
        {FourCC('T', 'Y', 'E', 'R'), &T_TAG_INFO::hasYear, &T_TAG_INFO::Year},
    };
    uint64_t pos = 10;
    while (auto frame = NextId3v2Frame(tag, pos)) {
        if (frame->body.empty()) continue;
        for (const auto& f : kFrames) {
            if (f.id == frame->id) {
                tags.*f.flag = StoreId3Text(tags.*f.field, frame->body);
                break;
            }
        }
    }
}

HRESULT CMp3Reader::ReadInfo(T_MEDIA_INFO& info, uint32_t tagSize) {
    if (tagSize > m_fileSize) return E_FAIL;
    size_t want = std::min<uint64_t>(uint64_t(tagSize) + 10, kMaxId3TagBytes);
    auto tag = m_file.Read(0, std::min<uint64_t>(want, m_fileSize));
    if (!tag) return E_FAIL;
    if (StartsWith(*tag, "ID3") && tag->size() >= 10) {
        ReadId3v2Frames(*tag, info.tagInfo);
        m_firstFrame = tagSize + 10;
    } else {
        m_firstFrame = 0;
    }
    ReadId3v1(m_file, info.tagInfo);

    HRESULT hr = ReadFrameHeader(m_firstFrame);
    if (FAILED(hr)) {
        info.hrErrorCode = hr;
        return hr;
    }
    uint64_t audio = m_fileSize;
    if (m_firstFrame != 0 && m_fileSize > uint64_t(tagSize) + 10) audio -= uint64_t(tagSize) + 10;

    if (m_isAdts) {
        auto& a = info.audioCodecInfo;
        a.audioCodec = AUDIO_CODEC_AAC;
        a.bitrate = m_adtsBitrate;
        a.channel = kAdtsChannels[m_adtsChannels & 7];
        a.samplerate = kAdtsRate[m_adtsRateIndex & 15];
        info.hrErrorCode = S_OK;
        info.format = MEDIA_FORMAT_MPEGAUDIO;
        if (m_adtsStreamBlocks != 0 && a.samplerate != 0) {
            info.duration = static_cast<uint32_t>(m_adtsStreamBlocks * 1024 / a.samplerate);
            info.durationEstimated = m_adtsSampled;
        } else if (a.bitrate / 8 != 0) {
            info.duration = static_cast<uint32_t>(audio / (a.bitrate / 8));
            info.durationEstimated = 1;
        }
        info.videoCodecInfo.videoCodec = 0;
        return S_OK;
    }
    if (m_version == 1) {
        info.hrErrorCode = E_FAIL;
        return E_FAIL;
    }
    auto& a = info.audioCodecInfo;
    a.audioCodec = m_layer == 1 ? AUDIO_CODEC_MP3 : AUDIO_CODEC_MPEG;
    a.bitrate = BitrateKbps(m_version, m_layer, m_bitrateIndex) * 1000;
    uint32_t rate = kSampleRate[m_version][m_rateIndex];
    a.samplerate = rate;
    a.channel = m_channelMode == 3 ? 1 : 2;
    info.hrErrorCode = S_OK;
    info.format = MEDIA_FORMAT_MPEGAUDIO;
    if (m_xingFrames != 0) {
        a.isVBR = 1;
        uint32_t spf = m_layer == 3 ? 384 : (m_layer == 1 && m_version != 3) ? 576 : 1152;
        if (rate != 0) {
            a.bitrate = static_cast<uint32_t>(audio / m_xingFrames) * rate / (spf / 8);
            info.duration = m_xingFrames * spf / rate;
        }
    } else if (a.bitrate / 8 != 0) {
        // Exact for a constant rate; a variable-rate file without a Xing frame count is
        // only as near as its first frame's rate.
        info.duration = static_cast<uint32_t>(audio / (a.bitrate / 8));
        info.durationEstimated = 1;
    }
    info.videoCodecInfo.videoCodec = 0;
    return S_OK;
}

// Length of the ADTS frame whose header is at b[at], 0 when there is none of this stream:
// sync, id, layer, protection, profile, sampling index and channels as the first frame's.
uint32_t CMp3Reader::AdtsLength(std::span<const uint8_t> b, size_t at) const {
    if (at > b.size() || b.size() - at < 7) return 0;
    const uint8_t* h = b.data() + at;
    if (h[0] != 0xFF || h[1] != m_adtsFirst[1] || (h[2] & 0xFD) != (m_adtsFirst[2] & 0xFD) ||
        (h[3] & 0xC0) != (m_adtsFirst[3] & 0xC0))
        return 0;
    uint32_t len = (uint32_t(h[3] & 3) << 11) | (uint32_t(h[4]) << 3) | (h[5] >> 5);
    return len < kAdtsMinFrame ? 0 : len;
}

// The frames wholly inside b. A stretch may begin inside a frame: a header counts there
// only when the next frame's header follows it (or b ends with it); after a frame that
// counted, the next header is taken as it comes.
AdtsRun CMp3Reader::AdtsFramesIn(std::span<const uint8_t> b) const {
    AdtsRun run;
    bool chained = false;
    size_t pos = 0;
    while (pos + 7 <= b.size()) {
        uint32_t len = AdtsLength(b, pos);
        if (len != 0 && len > b.size() - pos) break;  // runs past the stretch
        bool next = len != 0 && (pos + len == b.size() || pos + len + 7 > b.size() ||
                                 AdtsLength(b, pos + len) != 0);
        if (len == 0 || (!chained && !next)) {
            chained = false;
            ++pos;
            continue;
        }
        ++run.frames;
        run.bytes += len;
        run.blocks += (b[pos + 6] & 3) + 1;
        pos += len;
        run.end = pos;
        chained = true;
    }
    return run;
}

// The stream's raw data blocks and its average bit rate. Up to kAdtsProbes reads' worth it
// is read whole and counted exactly. A longer stream is sampled: reads at its start, at
// the file's end (which also shows where the last frame ends) and evenly between, each
// standing for the bytes nearer to it than to any other with its own blocks per byte. Where
// two neighbours differ enough to move the count by kAdtsSettled, a read between them
// narrows the change down, up to kAdtsExtraProbes times: a variable-rate stream whose rate
// steps (quiet, then loud music) stays within a fraction of a percent, where an average over
// its ends is some percent off.
void CMp3Reader::WalkAdts(uint64_t offset) {
    uint64_t stream = m_fileSize - offset;
    auto rate = kAdtsRate[m_adtsRateIndex];
    if (stream <= kAdtsProbes * kAdtsProbeBytes) {
        auto all = m_file.ReadUpTo(offset, static_cast<size_t>(stream));
        if (!all) return;
        AdtsRun run = AdtsFramesIn(*all);
        if (run.blocks == 0) return;
        m_adtsBitrate = static_cast<uint32_t>(run.bytes * rate * 8 / run.blocks / 1024);
        if (run.end + kAdtsTailSlack >= stream) m_adtsStreamBlocks = run.blocks;
        return;
    }
    uint64_t tailAt = m_fileSize - kAdtsProbeBytes;
    auto tail = m_file.Read(tailAt, kAdtsProbeBytes);
    if (!tail) return;
    AdtsRun last = AdtsFramesIn(*tail);
    uint64_t end = last.frames ? tailAt + last.end : m_fileSize;
    if (end <= offset + kAdtsProbeBytes) return;
    const uint64_t length = end - offset;

    struct Sample {
        uint64_t at;     // from the stream's start
        double density;  // raw data blocks per byte
    };
    std::vector<Sample> samples;
    // The read around `at` (at the start and the end, the one that starts or ends there).
    auto sample = [&](uint64_t at) {
        uint64_t from = std::min(at > kAdtsProbeBytes / 2 ? at - kAdtsProbeBytes / 2 : 0,
                                 length - kAdtsProbeBytes);
        AdtsRun run = last;
        if (at < length) {
            auto probe = m_file.Read(offset + from, kAdtsProbeBytes);
            if (!probe) return false;
            run = AdtsFramesIn(*probe);
        }
        if (run.frames != 0) {
            Sample s{at, double(run.blocks) / double(run.bytes)};
            samples.insert(
                std::upper_bound(samples.begin(), samples.end(), s,
                                 [](const Sample& a, const Sample& b) { return a.at < b.at; }),
                s);
        }
        return true;
    };
    for (int i = 0; i < kAdtsProbes; ++i) {
        uint64_t at = i == 0                 ? 0
                      : i == kAdtsProbes - 1 ? length
                                             : (2 * uint64_t(i) + 1) * length / (2 * kAdtsProbes);
        if (!sample(at)) return;
    }
    if (samples.empty()) return;
    // Each sample's blocks over the bytes nearer to it than to its neighbours; the stretch
    // before the first and after the last take theirs.
    auto count = [&] {
        double total = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
            double lo = i == 0 ? 0 : (double(samples[i - 1].at) + double(samples[i].at)) / 2;
            double hi = i + 1 == samples.size()
                            ? double(length)
                            : (double(samples[i].at) + double(samples[i + 1].at)) / 2;
            total += (hi - lo) * samples[i].density;
        }
        return total;
    };
    for (int extra = 0; extra < kAdtsExtraProbes && samples.size() >= 2; ++extra) {
        size_t widest = 0;
        double doubt = -1;
        for (size_t i = 0; i + 1 < samples.size(); ++i) {
            double d = double(samples[i + 1].at - samples[i].at) / 2 *
                       std::abs(samples[i + 1].density - samples[i].density);
            if (d > doubt) doubt = d, widest = i;
        }
        if (doubt < kAdtsSettled * count() ||
            samples[widest + 1].at - samples[widest].at < 2 * kAdtsProbeBytes)
            break;
        if (!sample((samples[widest].at + samples[widest + 1].at) / 2)) return;
    }
    double total = count();
    if (total < 1) return;
    m_adtsStreamBlocks = static_cast<uint64_t>(total + 0.5);
    m_adtsBitrate = static_cast<uint32_t>(double(length) * rate * 8 / (total * 1024));
    m_adtsSampled = true;
}

HRESULT CMp3Reader::ReadFrameHeader(uint64_t offset) {
    auto buf = m_file.Read(offset, 256);
    if (!buf) return E_FAIL;
    std::span<const uint8_t> h(*buf);
    if (h[0] != 0xFF) return E_FAIL;
    if ((h[1] & 0xF6) == 0xF0) {
        m_adtsId = (h[1] >> 3) & 1;
        m_adtsProfile = h[2] >> 6;
        m_adtsRateIndex = (h[2] >> 2) & 15;
        m_adtsChannels = static_cast<uint8_t>(((h[2] & 1) << 2) | (h[3] >> 6));
        if (m_adtsRateIndex == 0) return E_FAIL;
        std::copy(h.begin(), h.begin() + 4, m_adtsFirst);
        WalkAdts(offset);
        m_isAdts = 1;
        return S_OK;
    }
    if ((h[1] & 0xE0) != 0xE0) return E_FAIL;
    m_version = (h[1] >> 3) & 3;
    m_layer = (h[1] >> 1) & 3;
    m_bitrateIndex = h[2] >> 4;
    m_rateIndex = (h[2] >> 2) & 3;
    m_channelMode = h[3] >> 6;
    m_isAdts = 0;
    bool mono = m_channelMode == 3;
    size_t xing = m_version == 3 ? (mono ? 21 : 36) : (mono ? 13 : 21);
    if (StartsWith(h, "Xing", xing) && (h[xing + 7] & 1)) m_xingFrames = Be32(h, xing + 8);
    return S_OK;
}

}  // namespace
}  // namespace mediainfo

using namespace mediainfo;

int CMediaInfo::ReadMp3(MediaFile& file) {
    auto size = file.Size();
    if (!size || *size < kHeadBytes) return 0;
    auto head = file.Read(0, kHeadBytes);
    if (!head) return 0;
    uint32_t tagSize = 0;
    if (StartsWith(*head, "ID3") && (*head)[4] == 0) {
        tagSize = Synchsafe32(*head, 6);
        if ((*head)[3] == 4 && ((*head)[5] & 0x10)) tagSize += 10;
    }
    uint64_t first = tagSize == 0 ? 0 : uint64_t(tagSize) + 10;
    if (*size < uint64_t(tagSize) + kHeadBytes) return 0;
    auto at = file.Read(first, 4);
    if (!at) return 0;
    auto run = [&](uint32_t t) {
        StoreFileSize(m_info, file.Size32());
        CMp3Reader reader(file, *size);
        reader.ReadInfo(m_info, t);
        return 1;
    };
    if (IsSync((*at)[0], (*at)[1]) && (tagSize == 0 || (*at)[1] != 0xFE)) return run(tagSize);
    if (tagSize == 0) return 0;
    // FLAC behind an ID3 tag is the FLAC reader's; its frames would pass the search below.
    if (StartsWith(*at, "fLaC")) return 0;

    auto buf = file.ReadUpTo(10, std::min<uint64_t>(*size, kSyncSearchBytes));
    if (!buf || buf->size() < 4) return 0;
    std::span<const uint8_t> b(*buf);
    size_t limit = b.size() - 4;
    for (size_t i = 0; i < limit; ++i) {
        uint32_t len = FrameLength(b.subspan(i, 4));
        if (len == 0 || len >= limit - i) continue;
        auto n = b.subspan(i + len, 4);
        if (!IsSync(n[0], n[1]) || ((n[1] ^ b[i + 1]) & 0x1E) != 0) continue;
        if ((n[2] >> 4) == 15 || ((n[2] >> 2) & 3) == 3) continue;
        return run(static_cast<uint32_t>(i));
    }
    return 0;
}
