// Monkey's Audio: "MAC ", version (LE 16 at 4). Before version 3980 the header follows at
// once (compression 6, channels 10, rate 12, total frames 24, final-frame blocks 28); from
// 3980 on a 52-byte descriptor comes first (blocks per frame 56, final-frame blocks 60,
// total frames 64, channels 70, rate 72). APE tag v1/v2 (footer "APETAGEX", version 8, size
// 12 covering items and footer): items of value size 4, flags 4, key up to a zero, value.
#include <algorithm>
#include <cmath>

#include "MediaFile.h"
#include "MediaInfo.h"
#include "ReaderUtil.h"
#include "TagText.h"

namespace mediainfo {
namespace {

// Smallest file accepted; this also keeps the footer position, file size minus 32, from wrapping.
constexpr size_t kHeadBytes = 256;
// Read from byte 4, this covers bytes 4 to 103, beyond the last header field used (rate, 72 to
// 75).
constexpr size_t kHeaderBytes = 100;
constexpr uint32_t kMaxApeTagBytes = 0x1000000;

// m_buffer holds the header first and the APE tag later, so ReadInfo copies every header value
// into locals before ReadApeTag replaces it.
class CApeReader {
public:
    CApeReader(MediaFile& file, uint64_t size) : m_file(file), m_fileSize(size) {}
    HRESULT ReadInfo(T_MEDIA_INFO& info);
    static uint32_t BlocksPerFrame(uint32_t version, uint32_t compression);

private:
    void ReadApeTag(T_MEDIA_INFO& info, uint32_t size, bool utf8);

    MediaFile& m_file;
    uint64_t m_fileSize;
    std::vector<uint8_t> m_buffer;
};

// Needed for headers that do not store the frame length. Version 3950 gives 294912 blocks, 3900
// gives 73728, and 3850 gives 73728 at compression 4000 but 9216 at 2000.
uint32_t CApeReader::BlocksPerFrame(uint32_t version, uint32_t compression) {
    if (version >= 3950) return 73728 * 4;
    if (version >= 3900) return 73728;
    if (version >= 3800 && compression == 4000) return 73728;
    return 9216;
}

HRESULT CApeReader::ReadInfo(T_MEDIA_INFO& info) {
    auto buf = m_file.Read(4, kHeaderBytes);
    if (!buf) return E_FAIL;
    m_buffer = std::move(*buf);
    // Offsets below are from the start of the file; the buffer starts at 4.
    auto at16 = [&](size_t off) { return uint32_t(Le16(m_buffer, off - 4)); };
    auto at32 = [&](size_t off) { return Le32(m_buffer, off - 4); };
    uint32_t version = at16(4);
    uint32_t channels, rate, frames, finalBlocks, perFrame;
    if (version >= 3980) {
        perFrame = at32(56);
        finalBlocks = at32(60);
        frames = at32(64);
        channels = at16(70);
        rate = at32(72);
    } else {
        channels = at16(10);
        rate = at32(12);
        frames = at32(24);
        finalBlocks = at32(28);
        perFrame = BlocksPerFrame(version, at16(6));
    }
    // Every frame but the last is full: 3 frames of 73728 with 1000 in the last make 1000 + 2 *
    // 73728 = 148456 blocks, which at 44100 Hz is 3366 ms, stored as 3 seconds.
    uint32_t blocks = frames != 0 ? finalBlocks + (frames - 1) * perFrame : 0;
    uint64_t ms = 0;
    uint32_t bitrate = 0;
    if (rate != 0) {
        ms = uint64_t(blocks) * 1000 / rate;
        if (ms > 0) {
            // Bytes per millisecond times 8000 is bits per second: 500000 bytes over 4000 ms give
            // 1000000. The whole file counts, tags included. The cap is needed because converting
            // a double too large for the integer type is undefined.
            double b = static_cast<double>(m_fileSize) / static_cast<double>(ms) * 8000.0;
            bitrate = b >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(b);
        }
    }
    // The APE tag is looked for only when there is no ID3v1 tag, and its footer must then be the
    // last 32 bytes of the file.
    if (!ReadId3v1(m_file, info.tagInfo)) {
        auto footer = m_file.Read(m_fileSize - 32, 32);
        if (!footer) return E_FAIL;
        if (StartsWith(*footer, "APETAGEX")) {
            // Tag versions from 2000 on hold UTF-8; earlier ones go through the ANSI code page.
            ReadApeTag(info, Le32(*footer, 12), Le32(*footer, 8) >= 2000);
        }
    }
    // Filled in last, so a failed read above leaves these fields of the record as they were.
    auto& a = info.audioCodecInfo;
    a.audioCodec = AUDIO_CODEC_APE;
    info.format = MEDIA_FORMAT_APE;
    a.channel = channels;
    info.hrErrorCode = S_OK;
    info.videoCodecInfo.videoCodec = 0;
    a.bitrate = bitrate;
    a.samplerate = rate;
    info.duration = static_cast<uint32_t>(ms / 1000);
    return S_OK;
}

void CApeReader::ReadApeTag(T_MEDIA_INFO& info, uint32_t size, bool utf8) {
    // 33 is the 32-byte footer and at least one byte of items. The size check against the file
    // keeps the subtraction below from wrapping.
    if (size > kMaxApeTagBytes || size < 33 || size > m_fileSize) return;
    auto buf = m_file.Read(m_fileSize - size, size);
    if (!buf) return;
    m_buffer = std::move(*buf);
    std::span<const uint8_t> b(m_buffer);
    struct Key {
        std::string_view name;
        uint32_t T_TAG_INFO::*flag;
        WCHAR (T_TAG_INFO::*field)[kTagTextChars];
    };
    static constexpr Key kKeys[] = {
        {"Title", &T_TAG_INFO::hasSongTitle, &T_TAG_INFO::SongTitle},
        {"Album", &T_TAG_INFO::hasAlbum, &T_TAG_INFO::Album},
        {"Artist", &T_TAG_INFO::hasArtist, &T_TAG_INFO::Artist},
        {"Genre", &T_TAG_INFO::hasGenre, &T_TAG_INFO::Genre},
        {"Track", &T_TAG_INFO::hasTrackNumber, &T_TAG_INFO::TrackNumber},
    };
    // Items end where the footer begins.
    const uint64_t end = size - 32;
    uint64_t item = 0;
    while (item + 8 <= end) {
        uint32_t valueSize = Le32(b, item);
        // Summed in 64 bits, so a value size near 4 GiB cannot wrap and pass.
        if (item + 8 + uint64_t(valueSize) + 6 > end) break;
        uint64_t key = item + 8;
        uint64_t keyEnd = key;
        while (keyEnd < end && b[keyEnd] != 0) ++keyEnd;
        if (keyEnd >= end) break;
        uint64_t value = keyEnd + 1;
        // Checked again with the real key length, which is known only now.
        if (value + valueSize > end) break;
        std::string_view name(reinterpret_cast<const char*>(b.data() + key), keyEnd - key);
        // Keys match whole: "Album Artist" is not "Album".
        for (const auto& k : kKeys) {
            if (name != k.name) continue;
            info.tagInfo.*k.flag = StoreTagText(info.tagInfo.*k.field, b.subspan(value, valueSize),
                                                utf8 ? TextEncoding::Utf8 : TextEncoding::Ansi);
            break;
        }
        // Items follow each other directly: "Title" with a 4-byte value takes 8 + 5 + 1 + 4 = 18
        // bytes. Each step moves at least 9 bytes on, so the walk ends.
        item = value + valueSize;
    }
}

}  // namespace
}  // namespace mediainfo

using namespace mediainfo;

int CMediaInfo::ReadApe(MediaFile& file) {
    auto size = file.Size();
    if (!size || *size < kHeadBytes) return 0;
    auto head = file.Read(0, kHeadBytes);
    if (!head || !StartsWith(*head, "MAC ")) return 0;
    StoreFileSize(m_info, file.Size32());
    CApeReader reader(file, *size);
    // The signature alone decides the return value; ReadInfo reports through the record, setting
    // hrErrorCode to S_OK only when it gets to its end.
    reader.ReadInfo(m_info);
    return 1;
}
