// Ogg Vorbis (RFC 3533, Vorbis I). Page header: "OggS", version, type,
// granule position (64-bit LE at 6), serial, sequence, checksum, segment count (26), lacing
// values. Identification packet: 1 "vorbis", version 4, channels 1, rate 4, bit rates
// (max, nominal, min) 4 each, block sizes 1, framing 1. Comment packet: 3 "vorbis", vendor
// length 4, vendor, comment count 4, comments (length 4, "KEY=value").
#include "ByteCursor.h"
#include "MediaFile.h"
#include "MediaInfo.h"
#include "ReaderUtil.h"
#include "TagText.h"

namespace mediainfo {
namespace {

// Recognises an Ogg file by its first page and reads Vorbis audio properties, tags and duration
// from it. ReadOgg checks the signature and size, then COggReader takes the identification packet
// from the first page, looks for the comment packet shortly behind it, and gets the length from
// the last page header near the end of the file.
constexpr size_t kHeadBytes = 256;
constexpr size_t kHeaderWindow = 2048;
constexpr size_t kCommentSearchEnd = 1984;
constexpr size_t kTailWindow = 8192;

class COggReader {
public:
    COggReader(MediaFile& file, uint64_t size) : m_file(file), m_fileSize(size) {}
    HRESULT ReadInfo(T_MEDIA_INFO& info);

private:
    MediaFile& m_file;
    uint64_t m_fileSize;
};

HRESULT COggReader::ReadInfo(T_MEDIA_INFO& info) {
    auto head = m_file.ReadUpTo(0, kHeaderWindow);
    if (!head || head->size() < 27) return E_FAIL;
    std::span<const uint8_t> b(*head);
    // The payload follows the fixed 27 bytes and one lacing byte per segment: a single segment
    // puts it at offset 28.
    size_t packet = 27 + size_t(b[26]);
    ByteCursor id(b);
    if (!id.seek(packet)) return E_FAIL;
    auto type = id.u8();
    auto magic = id.bytes(6);
    if (!type || *type != 1 || !magic || !StartsWith(*magic, "vorbis")) return E_FAIL;
    id.skip(4);
    auto channels = id.u8();
    auto rate = id.u32le();
    id.skip(4);
    auto nominal = id.u32le();
    if (!channels || !rate || !nominal) return E_FAIL;

    size_t limit = std::min(kCommentSearchEnd, b.size());
    // Searched byte by byte, since another page header lies between the two packets. A missing
    // comment packet is no failure.
    for (size_t i = packet + 28; i + 7 <= b.size() && i < limit; ++i) {
        if (b[i] != 3 || !StartsWith(b, "vorbis", i + 1)) continue;
        ByteCursor c(b);
        c.seek(i + 7);
        auto vendor = c.u32le();
        // Besides the vendor text there must be room for the comment count and one comment length.
        if (vendor && uint64_t(*vendor) + 8 <= c.remaining() && c.skip(*vendor)) {
            ReadVorbisComments(c, info.tagInfo);
        }
        break;
    }

    size_t tailLen = static_cast<size_t>(std::min<uint64_t>(m_fileSize, kTailWindow));
    auto tail = m_file.Read(m_fileSize - tailLen, tailLen);
    if (!tail) return E_FAIL;
    uint64_t granule = 0;
    std::span<const uint8_t> t(*tail);
    if (t.size() >= 26) {
        // Runs backwards, so the first match is the last page header in the tail; starting 26
        // bytes before the end keeps its granule field readable.
        for (size_t i = t.size() - 26 + 1; i-- > 0;) {
            if (StartsWith(t, "OggS", i)) {
                ByteCursor g(t);
                g.seek(i + 6);
                granule = g.u64le().value_or(0);
                break;
            }
        }
    }

    info.audioCodecInfo.audioCodec = AUDIO_CODEC_VORBIS;
    info.format = MEDIA_FORMAT_OGG;
    info.audioCodecInfo.bitrate = *nominal;
    info.hrErrorCode = S_OK;
    info.videoCodecInfo.videoCodec = 0;
    info.audioCodecInfo.channel = *channels;
    info.audioCodecInfo.samplerate = *rate;
    // The granule position counts samples: 7938000 at 44100 Hz is 180 seconds. A zero rate leaves
    // the duration untouched.
    if (*rate != 0) info.duration = static_cast<uint32_t>(granule / *rate);
    return S_OK;
}

}  // namespace
}  // namespace mediainfo

using namespace mediainfo;

// Returns 1 for each file of sufficient size that starts with "OggS", even when ReadInfo fails.
int CMediaInfo::ReadOgg(MediaFile& file) {
    auto size = file.Size();
    if (!size || *size < kHeadBytes) return 0;
    auto head = file.Read(0, kHeadBytes);
    if (!head || !StartsWith(*head, "OggS")) return 0;
    StoreFileSize(m_info, file.Size32());
    COggReader reader(file, *size);
    reader.ReadInfo(m_info);
    return 1;
}
