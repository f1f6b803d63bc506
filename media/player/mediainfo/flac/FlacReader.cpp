// FLAC (xiph.org/flac/format.html): "fLaC", then metadata blocks of a 4-byte header (bit 7
// last block, bits 6-0 type, 24-bit big-endian length); STREAMINFO (type 0) holds the rate
// (20 bits at data + 10), channels - 1 (3 bits) and the total samples; VORBIS_COMMENT
// (type 4) holds little-endian lengths and UTF-8 "KEY=value" comments. The first audio
// frame starts with the sync 0xFFF8 (mask 0xFFFC); byte 2 low nibble is its sample-rate
// code, byte 3 high nibble its channel assignment.
#include "ByteCursor.h"
#include "MediaFile.h"
#include "MediaInfo.h"
#include "ReaderUtil.h"
#include "TagText.h"

namespace mediainfo {
namespace {

constexpr size_t kHeadBytes = 256;
// Metadata blocks walked before giving up on finding the first frame.
constexpr uint32_t kMaxFlacBlocks = 4096;

constexpr uint32_t kFrameRate[16] = {0,     88200, 176400, 192000, 8000, 16000, 22050, 24000,
                                     32000, 44100, 48000,  96000,  0,    0,     0,     0};
constexpr uint32_t kFrameChannels[16] = {1, 2, 3, 4, 5, 6, 7, 8, 2, 2, 2, 0, 0, 0, 0, 0};

class CFlacReader {
public:
    CFlacReader(MediaFile& file, uint64_t start, uint64_t size)
        : m_file(file), m_start(start), m_fileSize(size) {}
    HRESULT ReadInfo(T_MEDIA_INFO& info);

private:
    MediaFile& m_file;
    uint64_t m_start;
    uint64_t m_fileSize;
    std::vector<uint8_t> m_comments;
};

HRESULT CFlacReader::ReadInfo(T_MEDIA_INFO& info) {
    uint32_t rate = 0, channels = 0, total = 0;
    std::optional<uint8_t> rateCode, channelCode;
    uint64_t block = m_start + 4;
    for (uint32_t n = 0; n < kMaxFlacBlocks; ++n) {
        auto h = m_file.Read(block, 4);
        if (!h) return E_FAIL;
        bool last = (*h)[0] & 0x80;
        uint8_t type = (*h)[0] & 0x7F;
        uint32_t length = (uint32_t((*h)[1]) << 16) | (uint32_t((*h)[2]) << 8) | (*h)[3];
        uint64_t data = block + 4, next = data + length;
        if (next > m_fileSize) return E_FAIL;
        if (type == 0) {
            auto si = m_file.Read(data + 10, 8);
            if (!si) return E_FAIL;
            auto& s = *si;
            rate = uint32_t(s[0]) * 4096 + uint32_t(s[1]) * 16 + (s[2] >> 4);
            channels = ((s[2] >> 1) & 7) + 1;
            total = Be32(s, 4);
        } else if (type == 4) {
            auto body = m_file.Read(data, length);
            if (!body) return E_FAIL;
            m_comments = std::move(*body);
            ByteCursor c(m_comments);
            auto vendor = c.u32le();
            if (vendor && uint64_t(*vendor) + 12 < length && c.skip(*vendor)) {
                ReadVorbisComments(c, info.tagInfo);
            }
        }
        if (last) {
            auto f = m_file.Read(next, 4);
            if (f && (*f)[0] == 0xFF && ((*f)[1] & 0xFC) == 0xF8) {
                rateCode = (*f)[2] & 15;
                channelCode = (*f)[3] >> 4;
                break;
            }
        }
        if (next >= m_fileSize) return E_FAIL;
        block = next;
    }
    if (!rateCode) return E_FAIL;
    // Codes 12-14 say the rate is written at the end of the frame header, 15 is invalid:
    // neither replaces the stream's own rate.
    if (*rateCode >= 1 && *rateCode <= 11) rate = kFrameRate[*rateCode];
    if (uint32_t ch = kFrameChannels[*channelCode]; ch != 0) channels = ch;

    uint32_t ms = 0;
    if (rate != 0 && total != 0) ms = (total / rate) * 1000 + ((total % rate) * 1000) / rate;
    uint32_t bitrate = 0;
    if (ms >= 1000) bitrate = static_cast<uint32_t>((m_fileSize * 8) / (ms / 1000)) & ~1u;

    info.duration = ms / 1000;
    info.format = MEDIA_FORMAT_FLAC;
    info.hrErrorCode = S_OK;
    info.videoCodecInfo.videoCodec = 0;
    info.audioCodecInfo.audioCodec = AUDIO_CODEC_FLAC;
    info.audioCodecInfo.bitrate = bitrate;
    info.audioCodecInfo.samplerate = rate;
    info.audioCodecInfo.channel = channels;
    return S_OK;
}

}  // namespace
}  // namespace mediainfo

using namespace mediainfo;

int CMediaInfo::ReadFlac(MediaFile& file) {
    auto size = file.Size();
    if (!size || *size < kHeadBytes) return 0;
    auto head = file.Read(0, kHeadBytes);
    if (!head) return 0;
    uint64_t start = 0;
    if (StartsWith(*head, "ID3")) {
        start = uint64_t(Synchsafe32(*head, 6)) + 10;
        head = file.Read(start, kHeadBytes);
        if (!head) return 0;
    }
    if (!StartsWith(*head, "fLaC")) return 0;
    StoreFileSize(m_info, file.Size32());
    CFlacReader reader(file, start, *size);
    reader.ReadInfo(m_info);
    return 1;
}
