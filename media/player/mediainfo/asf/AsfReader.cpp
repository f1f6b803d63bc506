// ASF (Advanced Systems Format, version 1.2): objects of a GUID (Microsoft layout:
// 32-bit LE, two 16-bit LE, eight bytes) and a 64-bit LE size. The Header Object holds an
// object count, two reserved bytes and the header objects: File Properties (play duration
// in 100 ns at offset 40 of its body), Stream Properties (stream type, error correction,
// time offset, data lengths, flags with the stream number in bits 0-6, then WAVEFORMATEX or
// the video info with a BITMAPINFOHEADER), Header Extension (Extended Stream Properties),
// Content Description and Extended Content Description (UTF-16LE names and values).
#include <algorithm>
#include <array>
#include <string>

#include "ByteCursor.h"
#include "MediaFile.h"
#include "MediaInfo.h"
#include "ReaderUtil.h"
#include "TagText.h"

namespace mediainfo {
namespace {

constexpr size_t kHeadBytes = 256;
constexpr size_t kMaxHeaderBytes = 32u << 20;
constexpr size_t kObjectHeader = 24;

struct GUID {
    uint32_t Data1;
    uint16_t Data2, Data3;
    std::array<uint8_t, 8> Data4;
};

std::optional<GUID> ReadGuid(ByteCursor& c) {
    GUID g{};
    auto d1 = c.u32le();
    auto d2 = c.u16le();
    auto d3 = c.u16le();
    auto d4 = c.bytes(8);
    if (!d1 || !d2 || !d3 || !d4) return std::nullopt;
    g.Data1 = *d1;
    g.Data2 = *d2;
    g.Data3 = *d3;
    std::copy(d4->begin(), d4->end(), g.Data4.begin());
    return g;
}

constexpr GUID kHeaderObject{
    0x75B22630, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
constexpr GUID kFileProperties{
    0x8CABDCA1, 0xA947, 0x11CF, {0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
constexpr GUID kStreamProperties{
    0xB7DC0791, 0xA9B7, 0x11CF, {0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
constexpr GUID kContentDescription{
    0x75B22633, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
constexpr GUID kAudioMedia{
    0xF8699E40, 0x5B4D, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B}};
constexpr GUID kVideoMedia{
    0xBC19EFC0, 0x5B4D, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B}};
constexpr GUID kExtContentDescription{
    0xD2D0A440, 0xE307, 0x11D2, {0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50}};
constexpr GUID kHeaderExtension{
    0x5FBF03B5, 0xA92E, 0x11CF, {0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
constexpr GUID kExtStreamProperties{
    0x14E6A5CB, 0xC672, 0x4332, {0x83, 0x99, 0xA9, 0x69, 0x52, 0x06, 0x5B, 0x5A}};

enum Tag { kTitle, kArtist, kTrack, kAlbum, kGenre, kComposer, kYear, kTagCount };

class CAsfReader {
public:
    CAsfReader(MediaFile& file, uint64_t size) : m_file(file), m_fileSize(size) {}
    HRESULT ReadInfo(T_MEDIA_INFO& info, uint32_t headerSize);
    static bool IsGuid(const GUID& a, const GUID& b) {
        return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 && a.Data4 == b.Data4;
    }
    void FreeTags() {
        for (auto& t : m_tags) t.clear();
    }

private:
    HRESULT ParseHeader(uint32_t headerSize);
    void StreamProperties(ByteCursor c);
    void HeaderExtension(ByteCursor c);
    bool ContentDescription(ByteCursor c);
    bool ExtContentDescription(ByteCursor c);

    MediaFile& m_file;
    uint64_t m_fileSize;
    uint16_t m_formatTag = 0, m_channels = 0;
    uint32_t m_samplesPerSec = 0, m_avgBytesPerSec = 0;
    uint32_t m_compression = 0, m_width = 0, m_height = 0;
    uint32_t m_audioStream = 128, m_videoStream = 128;
    uint32_t m_frameDuration = 0, m_videoBitrate = 0, m_duration = 0;
    bool m_haveAuthor = false;
    std::array<std::vector<uint8_t>, kTagCount> m_tags;  // UTF-16LE, as in the file
    std::array<bool, kTagCount> m_tagSet{};
    std::array<uint64_t, 128> m_timePerFrame{};
    std::array<uint32_t, 128> m_dataBitrate{};
};

void CAsfReader::StreamProperties(ByteCursor c) {
    auto type = ReadGuid(c);
    if (!type || !ReadGuid(c) || !c.skip(8 + 4 + 4)) return;
    auto flags = c.u16le();
    if (!flags || !c.skip(4)) return;
    uint32_t number = *flags & 0x7F;
    if (IsGuid(*type, kAudioMedia) && number < m_audioStream) {
        auto tag = c.u16le();
        auto ch = c.u16le();
        auto sps = c.u32le();
        auto avg = c.u32le();
        if (!tag || !ch || !sps || !avg) return;
        m_formatTag = *tag;
        m_channels = *ch;
        m_samplesPerSec = *sps;
        m_avgBytesPerSec = *avg;
        m_audioStream = number;
    } else if (IsGuid(*type, kVideoMedia) && number < m_videoStream) {
        if (!c.skip(4 + 4 + 1 + 2) || !c.skip(4)) return;
        auto w = c.u32le();
        auto h = c.u32le();
        if (!w || !h || !c.skip(4)) return;
        auto cc = c.u32be();
        if (!cc) return;
        m_width = *w;
        m_height = *h;
        m_compression = *cc;
        m_videoStream = number;
    }
}

void CAsfReader::HeaderExtension(ByteCursor c) {
    if (!c.skip(16 + 2)) return;
    auto dataSize = c.u32le();
    if (!dataSize || *dataSize < kObjectHeader) return;
    ByteCursor data = c.sub(std::min<uint64_t>(*dataSize, c.remaining()));
    uint64_t used = 0;
    while (used + kObjectHeader <= *dataSize) {
        size_t start = data.offset();
        auto g = ReadGuid(data);
        auto size = data.u64le();
        if (!g || !size || *size < kObjectHeader) return;
        if (IsGuid(*g, kExtStreamProperties)) {
            ByteCursor e = data;
            e.skip(16);
            auto bitrate = e.u32le();
            e.skip(7 * 4);
            auto stream = e.u16le();
            e.skip(2);
            auto tpf = e.u64le();
            if (bitrate && stream && tpf && *stream < 128) {
                m_dataBitrate[*stream] = *bitrate;
                m_timePerFrame[*stream] = *tpf;
            }
        }
        used += *size;
        if (!data.seek(start) || !data.skip(*size)) return;
    }
}

bool CAsfReader::ContentDescription(ByteCursor c) {
    std::array<uint16_t, 5> len{};
    for (auto& l : len) {
        auto v = c.u16le();
        if (!v) return false;
        l = *v;
    }
    for (int i = 0; i < 5; ++i) {
        auto text = c.bytes(len[i]);
        if (!text) return false;
        if (len[i] == 0 || i > 1) continue;
        int tag = i == 0 ? kTitle : kArtist;
        m_tags[tag].assign(text->begin(), text->end());
        m_tagSet[tag] = true;
        if (i == 1) m_haveAuthor = true;
    }
    return true;
}

bool CAsfReader::ExtContentDescription(ByteCursor c) {
    auto count = c.u16le();
    if (!count) return false;
    for (uint32_t i = 0; i < *count; ++i) {
        auto nameLen = c.u16le();
        if (!nameLen) return false;
        auto name = c.bytes(*nameLen);
        auto type = c.u16le();
        auto valueLen = c.u16le();
        if (!name || !type || !valueLen) return false;
        auto value = c.bytes(*valueLen);
        if (!value) return false;
        if (*nameLen >= 32) continue;
        std::u16string n = DecodeText(*name, TextEncoding::Utf16Le);
        if (auto z = n.find(u'\0'); z != std::u16string::npos) n.resize(z);
        int tag = n == u"WM/AlbumArtist"   ? kArtist
                  : n == u"WM/AlbumTitle"  ? kAlbum
                  : n == u"WM/Genre"       ? kGenre
                  : n == u"WM/TrackNumber" ? kTrack
                  : n == u"WM/Composer"    ? kComposer
                  : n == u"WM/Year"        ? kYear
                                           : -1;
        if (tag < 0 || (tag == kArtist && m_haveAuthor)) continue;
        m_tags[tag].clear();
        m_tagSet[tag] = false;
        if (*type == 0) {
            m_tags[tag].assign(value->begin(), value->end());
        } else if (tag == kTrack) {
            std::optional<uint32_t> number;
            ByteCursor v(*value);
            if (*type == 3 && *valueLen == 4)
                number = v.u32le();
            else if (*type == 4 && *valueLen == 8)
                number = static_cast<uint32_t>(*v.u64le());
            else if (*type == 5 && *valueLen == 2)
                number = v.u16le();
            if (number) {
                for (char ch : std::to_string(*number)) {
                    m_tags[tag].push_back(static_cast<uint8_t>(ch));
                    m_tags[tag].push_back(0);
                }
            }
        }
        m_tagSet[tag] = !m_tags[tag].empty();
    }
    return true;
}

HRESULT CAsfReader::ParseHeader(uint32_t headerSize) {
    if (headerSize > kMaxHeaderBytes) return E_OUTOFMEMORY;
    auto buf = m_file.Read(0, headerSize);
    if (!buf) return E_FAIL;
    ByteCursor c(*buf);
    c.skip(16 + 8);
    auto count = c.u32le();
    c.skip(2);
    for (uint32_t i = 0; count && i < *count && c.ok() && c.remaining() > 0; ++i) {
        size_t start = c.offset();
        auto g = ReadGuid(c);
        auto size = c.u64le();
        if (!g || !size) break;
        uint32_t len = static_cast<uint32_t>(*size);
        if (len < kObjectHeader || len > c.size() - start) break;
        ByteCursor body(
            std::span<const uint8_t>(*buf).subspan(start + kObjectHeader, len - kObjectHeader));
        if (IsGuid(*g, kFileProperties)) {
            // The play duration counts the preroll (milliseconds, after the send
            // duration): without taking it off every file reads some seconds long.
            body.skip(40);
            if (auto d = body.u64le()) {
                uint64_t play = *d;
                body.skip(8);
                if (auto preroll = body.u64le()) {
                    uint64_t p = *preroll > UINT64_MAX / 10000 ? UINT64_MAX : *preroll * 10000;
                    play = play > p ? play - p : 0;
                }
                m_duration = static_cast<uint32_t>(play / 10000000);
            }
        } else if (IsGuid(*g, kStreamProperties)) {
            StreamProperties(body);
        } else if (IsGuid(*g, kHeaderExtension)) {
            HeaderExtension(body);
        } else if (IsGuid(*g, kContentDescription)) {
            if (!ContentDescription(body)) break;
        } else if (IsGuid(*g, kExtContentDescription)) {
            if (!ExtContentDescription(body)) break;
        }
        c.seek(start);
        c.skip(len);
    }
    if (m_videoStream < 128) {
        m_frameDuration = static_cast<uint32_t>(m_timePerFrame[m_videoStream] / 10);
        m_videoBitrate = m_dataBitrate[m_videoStream];
    }
    return S_OK;
}

HRESULT CAsfReader::ReadInfo(T_MEDIA_INFO& info, uint32_t headerSize) {
    if (m_fileSize < headerSize) return E_FAIL;
    HRESULT hr = ParseHeader(headerSize);
    if (FAILED(hr)) return hr;
    info.format = MEDIA_FORMAT_ASF;
    info.hrErrorCode = S_OK;
    info.duration = m_duration;
    if (m_formatTag != 0) {
        auto& a = info.audioCodecInfo;
        a.audioCodec = m_formatTag;
        a.channel = m_channels;
        a.bitrate = m_avgBytesPerSec * 8;
        a.samplerate = m_samplesPerSec;
    }
    auto& v = info.videoCodecInfo;
    v.videoCodec = 0;
    if (m_compression != 0) {
        v.videoCodec = m_compression;
        v.width = m_width;
        v.height = m_height;
        v.frameDuration = m_frameDuration;
        v.bitrate = m_videoBitrate;
        return S_OK;  // a file with a video stream gets no tags
    }
    auto& t = info.tagInfo;
    struct Dest {
        uint32_t T_TAG_INFO::*flag;
        WCHAR (T_TAG_INFO::*field)[kTagTextChars];
    };
    static constexpr Dest kDest[kTagCount] = {
        {&T_TAG_INFO::hasSongTitle, &T_TAG_INFO::SongTitle},
        {&T_TAG_INFO::hasArtist, &T_TAG_INFO::Artist},
        {&T_TAG_INFO::hasTrackNumber, &T_TAG_INFO::TrackNumber},
        {&T_TAG_INFO::hasAlbum, &T_TAG_INFO::Album},
        {&T_TAG_INFO::hasGenre, &T_TAG_INFO::Genre},
        {&T_TAG_INFO::hasComposer, &T_TAG_INFO::Composer},
        {&T_TAG_INFO::hasYear, &T_TAG_INFO::Year},
    };
    for (int i = 0; i < kTagCount; ++i) {
        if (m_tags[i].empty()) continue;
        StoreTagText(t.*kDest[i].field, m_tags[i], TextEncoding::Utf16Le);
        t.*kDest[i].flag = 1;  // set by the stored length, even for an empty text
    }
    return S_OK;
}

}  // namespace
}  // namespace mediainfo

using namespace mediainfo;

int CMediaInfo::ReadAsf(MediaFile& file) {
    auto size = file.Size();
    if (!size || *size < kHeadBytes) return 0;
    auto head = file.Read(0, kHeadBytes);
    if (!head) return 0;
    ByteCursor c(*head);
    auto g = ReadGuid(c);
    if (!g || !CAsfReader::IsGuid(*g, kHeaderObject)) return 0;
    uint32_t headerSize = Le32(*head, 16);
    StoreFileSize(m_info, file.Size32());
    CAsfReader reader(file, *size);
    reader.ReadInfo(m_info, headerSize);
    reader.FreeTags();
    return 1;
}
