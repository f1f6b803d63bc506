// Flash Video (the Adobe FLV and F4V file format, version 10.1, annex E): header "FLV",
// version, type flags (4 audio, 1 video), data offset (BE 32); then previous-tag-size (4)
// and tags of type (1: 8 audio, 9 video, 18 script), data size (24), timestamp (24 + 8
// extended), stream id (24) and data. Script data is AMF0: a name string and a value,
// normally the ECMA array "onMetaData". Sorenson H.263 picture header: 17-bit start code,
// version 5 bits, temporal reference 8, picture size 3 bits, then the explicit size.
#include <algorithm>
#include <cstring>

#include "ByteCursor.h"
#include "MediaFile.h"
#include "MediaInfo.h"
#include "ReaderUtil.h"

namespace mediainfo {
namespace {

constexpr size_t kHeaderBytes = 9;
constexpr size_t kScanBuffer = 64u << 10;
constexpr size_t kMaxTagBytes = 16u << 20;
// Nesting of AMF objects and arrays followed at most.
constexpr int kMaxAmfDepth = 16;
// Tags walked before the first audio and video tag at most.
constexpr uint32_t kMaxTags = 1u << 20;
// How far back from the end the last tag is looked for; past that the first tag stands in.
constexpr uint64_t kMaxBackScan = 16u << 20;

enum KeyMeaning { kWidth, kHeight, kAudioRate, kFrameRate, kVideoRate, kOther };

class CFlvReader {
public:
    CFlvReader(MediaFile& file, uint64_t size, uint32_t dataStart, uint8_t version, uint8_t flags)
        : m_fileSize(size),
          m_pos(dataStart),
          m_dataStart(dataStart),
          m_file(file),
          m_version(version),
          m_flags(flags) {}
    HRESULT ReadInfo(T_MEDIA_INFO& info);

private:
    void ParseScriptData(std::span<const uint8_t> data);
    int ParseAmfValue(ByteCursor& c, int depth);
    void ParseKey(ByteCursor& c);
    HRESULT FindLastTag(uint8_t& type, uint32_t& timestamp, uint8_t& firstByte);

    uint64_t m_fileSize;
    uint64_t m_pos;
    uint64_t m_dataStart;
    uint8_t m_firstAudio = 0, m_firstVideo = 0;
    uint32_t m_audioRate = 0, m_videoRate = 0, m_width = 0, m_height = 0;
    double m_frameRate = 0;
    std::vector<uint8_t> m_scan;
    KeyMeaning m_key = kOther;
    MediaFile& m_file;
    [[maybe_unused]] uint8_t m_version;
    uint8_t m_flags;
};

uint32_t ToUnsigned(double v) {
    if (!(v > 0)) return 0;  // also NaN
    if (v >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(v);
}

void CFlvReader::ParseKey(ByteCursor& c) {
    auto len = c.u16be();
    if (!len) return;
    auto name = c.bytes(*len);
    if (!name || *len > 13) return;  // a longer key leaves the meaning as it was
    std::string_view k(reinterpret_cast<const char*>(name->data()), name->size());
    m_key = k == "width"           ? kWidth
            : k == "height"        ? kHeight
            : k == "framerate"     ? kFrameRate
            : k == "audiodatarate" ? kAudioRate
            : k == "videodatarate" ? kVideoRate
                                   : kOther;
}

int CFlvReader::ParseAmfValue(ByteCursor& c, int depth) {
    if (depth > kMaxAmfDepth || c.remaining() == 0) return 1;
    auto marker = c.u8();
    if (!marker) return 1;
    auto skipString16 = [&] {
        auto n = c.u16be();
        return n && c.skip(*n) ? 0 : 1;
    };
    switch (*marker) {
        case 0: {
            auto bits = c.u64be();
            if (!bits) return 1;
            double v;
            std::memcpy(&v, &*bits, sizeof v);
            switch (m_key) {
                case kWidth:
                    m_width = ToUnsigned(v);
                    break;
                case kHeight:
                    m_height = ToUnsigned(v);
                    break;
                case kFrameRate:
                    m_frameRate = v;
                    break;
                case kAudioRate:
                    m_audioRate = ToUnsigned(v) * 1000;
                    break;
                case kVideoRate:
                    m_videoRate = ToUnsigned(v) * 1000;
                    break;
                case kOther:
                    break;
            }
            m_key = kOther;
            return 0;
        }
        case 1:
            return c.skip(1) ? 0 : 1;
        case 2:
        case 4:
            return skipString16();
        case 3:
        case 16:
            if (*marker == 16 && skipString16()) return 1;  // the class name
            for (;;) {
                auto n = c.u16be();
                if (!n || !c.skip(*n)) return 1;
                if (ParseAmfValue(c, depth + 1)) return 0;
            }
        case 5:
        case 6:
        case 13:
            return 0;
        case 8: {
            auto count = c.u32be();
            if (!count) return 1;
            for (uint32_t i = 0; i < *count; ++i) {
                ParseKey(c);
                if (c.failed() || ParseAmfValue(c, depth + 1)) break;
            }
            return c.failed() ? 1 : 0;
        }
        case 10:
        case 14: {
            auto count = c.u32be();
            if (!count) return 1;
            for (uint32_t i = 0; i < *count; ++i) {
                if (ParseAmfValue(c, depth + 1)) return 1;
            }
            return 0;
        }
        case 11:
            return c.skip(10) ? 0 : 1;
        case 12:
        case 15: {
            auto n = c.u32be();
            return n && c.skip(*n) ? 0 : 1;
        }
        default:  // 7 reference, 9 object end, 17 AMF3 and anything unknown
            return 1;
    }
}

void CFlvReader::ParseScriptData(std::span<const uint8_t> data) {
    ByteCursor c(data);
    if (ParseAmfValue(c, 0)) return;
    ParseAmfValue(c, 0);
}

HRESULT CFlvReader::FindLastTag(uint8_t& type, uint32_t& timestamp, uint8_t& firstByte) {
    uint64_t p = std::min(m_pos, m_fileSize);
    const uint64_t stop = p > kMaxBackScan ? p - kMaxBackScan : 0;
    uint64_t winStart = p;  // the window holds the file bytes from winStart up to p or more
    auto at = [&](uint64_t off) { return m_scan[off - winStart]; };
    while (p > m_dataStart + 15 && p > stop) {
        if (p - winStart < 16) {
            uint64_t len = std::min<uint64_t>(kScanBuffer, p - m_dataStart);
            auto w = m_file.Read(p - len, static_cast<size_t>(len));
            if (!w) return E_FAIL;
            m_scan = std::move(*w);
            winStart = p - len;
        }
        uint32_t prevSize = (uint32_t(at(p - 16)) << 24) | (uint32_t(at(p - 15)) << 16) |
                            (uint32_t(at(p - 14)) << 8) | at(p - 13);
        uint8_t t = at(p - 12);
        bool streamZero = at(p - 4) == 0 && at(p - 3) == 0 && at(p - 2) == 0;
        if (streamZero && (t == 8 || t == 9 || t == 18) && prevSize >= 11 &&
            p >= uint64_t(prevSize) + m_dataStart + 20) {
            auto prev = m_file.Read(p - prevSize - 20, 15);
            if (!prev) return E_FAIL;
            uint32_t dataSize =
                (uint32_t((*prev)[5]) << 16) | (uint32_t((*prev)[6]) << 8) | (*prev)[7];
            if (uint64_t(dataSize) + 11 == prevSize) {
                timestamp = (uint32_t(at(p - 5)) << 24) | (uint32_t(at(p - 8)) << 16) |
                            (uint32_t(at(p - 7)) << 8) | at(p - 6);
                type = t;
                firstByte = at(p - 1);
                m_pos = p - 16;
                return S_OK;
            }
        }
        --p;
    }
    auto first = m_file.Read(m_dataStart, 16);
    if (!first) return E_FAIL;
    auto& f = *first;
    timestamp = (uint32_t(f[11]) << 24) | (uint32_t(f[8]) << 16) | (uint32_t(f[9]) << 8) | f[10];
    type = f[4];
    firstByte = f[15];
    m_pos = m_dataStart;
    return S_OK;
}

HRESULT CFlvReader::ReadInfo(T_MEDIA_INFO& info) {
    m_scan.reserve(kScanBuffer);
    bool wantVideo = m_flags & 1, wantAudio = m_flags & 4;
    bool seenVideo = false, seenAudio = false;
    for (uint32_t n = 0; (wantVideo && !seenVideo) || (wantAudio && !seenAudio); ++n) {
        if (n >= kMaxTags) return E_FAIL;
        auto h = m_file.Read(m_pos, 15);
        if (!h) return E_FAIL;
        uint8_t type = (*h)[4];
        uint32_t size = (uint32_t((*h)[5]) << 16) | (uint32_t((*h)[6]) << 8) | (*h)[7];
        m_pos += 15;
        bool need = type == 18 || (type == 9 && !seenVideo) || (type == 8 && !seenAudio);
        if (need) {
            if (size > kMaxTagBytes) return E_OUTOFMEMORY;
            auto data = m_file.Read(m_pos, size);
            if (!data) return E_FAIL;
            auto& d = *data;
            if (type == 18) {
                ParseScriptData(d);
            } else if (type == 9) {
                seenVideo = true;
                m_firstVideo = d.empty() ? 0 : d[0];
                if ((m_firstVideo & 15) == 2 && d.size() >= 10 && (d[3] & 0x7C) <= 4) {
                    static constexpr uint16_t kSizes[8][2] = {{0, 0},     {0, 0},    {352, 288},
                                                              {176, 144}, {128, 96}, {320, 240},
                                                              {160, 120}, {0, 0}};
                    uint32_t code = (d[4] & 3) * 2 + (d[5] >> 7);
                    if (code == 0) {
                        m_width = (d[5] & 0x7F) * 2 + (d[6] >> 7);
                        m_height = (d[6] & 0x7F) * 2 + (d[7] >> 7);
                    } else if (code == 1) {
                        m_width = ((d[5] & 0x7F) * 256 + d[6]) * 2 + (d[7] >> 7);
                        m_height = ((d[7] & 0x7F) * 256 + d[8]) * 2 + (d[9] >> 7);
                    } else {
                        m_width = kSizes[code][0];
                        m_height = kSizes[code][1];
                    }
                }
            } else {
                seenAudio = true;
                m_firstAudio = d.empty() ? 0 : d[0];
            }
        }
        m_pos += size;
    }

    m_pos = m_fileSize;
    uint8_t lastType = 0, lastByte = 0;
    uint32_t lastTime = 0;
    if (FindLastTag(lastType, lastTime, lastByte) == S_OK) {
        // A video tag's time is when its frame starts: the file ends a frame later, which
        // truncation would otherwise lose as a whole second.
        double end = lastTime;
        if (lastType == 9 && m_frameRate > 0 && m_frameRate < 1000) end += 1000.0 / m_frameRate;
        info.duration = ToUnsigned(end / 1000.0);
    }

    info.format = MEDIA_FORMAT_FLV;
    info.hrErrorCode = S_OK;
    auto& v = info.videoCodecInfo;
    v.width = m_width;
    v.height = m_height;
    v.bitrate = m_videoRate;
    uint8_t codec = seenVideo ? (m_firstVideo & 15) : 0;
    v.videoCodec = codec == 7   ? FourCC('H', '2', '6', '4')
                   : codec == 2 ? FourCC('S', '2', '6', '3')
                                : 0xFFFFFFFFu;
    if (m_frameRate > 0) v.frameDuration = ToUnsigned(1000000.0 / m_frameRate);
    if (!wantAudio) return S_OK;
    auto& a = info.audioCodecInfo;
    switch (m_firstAudio >> 4) {
        case 0:
        case 3:
            a.audioCodec = AUDIO_CODEC_PCM;
            break;
        case 1:
            a.audioCodec = AUDIO_CODEC_ADPCM;
            break;
        case 2:
            a.audioCodec = AUDIO_CODEC_MP3;
            break;
        case 10:
            a.audioCodec = AUDIO_CODEC_AAC;
            break;
        default:
            break;
    }
    static constexpr uint32_t kRates[4] = {5500, 11025, 22050, 44100};
    a.samplerate = kRates[(m_firstAudio >> 2) & 3];
    a.channel = (m_firstAudio & 1) + 1;
    a.bitrate = m_audioRate;
    return S_OK;
}

}  // namespace
}  // namespace mediainfo

using namespace mediainfo;

int CMediaInfo::ReadFlv(MediaFile& file) {
    auto size = file.Size();
    if (!size || *size < kHeaderBytes) return 0;
    auto head = file.Read(0, kHeaderBytes);
    if (!head || !StartsWith(*head, "FLV")) return 0;
    StoreFileSize(m_info, file.Size32());
    CFlvReader reader(file, *size, Be32(*head, 5), (*head)[3], (*head)[4]);
    reader.ReadInfo(m_info);
    return 1;
}
