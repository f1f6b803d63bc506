// MPEG program streams (ISO/IEC 11172-1 and 13818-1): pack headers 0x000001BA with the
// system clock reference (MPEG-1: '0010' + 33-bit SCR at 90 kHz; MPEG-2: '01' + 33-bit base
// and 9-bit extension at 27 MHz), PES packets 0x000001BC-FF with a 16-bit length. Video
// sequence header 0x000001B3 (ISO/IEC 13818-2): width 12, height 12, aspect 4, frame rate 4,
// bit rate 18 (x 400). Private stream 1 carries LPCM (0xA0-0xAF) and AC-3 (0x80-0x87;
// ATSC A/52: sync 0x0B77, fscod/frmsizecod in byte 4, acmod in byte 6) sub-streams. A Video
// CD file wraps the stream in RIFF form 'CDXA'.
#include <algorithm>
#include <vector>

#include "MediaFile.h"
#include "MediaInfo.h"
#include "ReaderUtil.h"
#include "mpeg/MpegAudioTables.h"

namespace mediainfo {
namespace {

// Recognises an MPEG program stream, plain or wrapped in RIFF 'CDXA', and fills the media info
// from its pack, video and audio headers. ReadMpegPs finds the first pack start code and passes
// its offset to ReadInfo, which takes the first clock value, then a late one from the end of the
// file, then scans packets from the first pack for one audio and one video header. The scanning
// helpers share the cursor m_buf and m_pos, so a buffer must be set before they run. Header
// parsers leave raw codes in members, which ReadInfo turns into rates and channel counts last.
constexpr size_t kHeadBytes = 256;
// Equal to kTailBytes, so the largest tail read in ReadInfo cannot begin before the start of the
// file.
constexpr uint64_t kMinFileBytes = 0x40000;
// The streams are looked for in the first kWindow bytes, read in doubling steps from
// kFirstStep; the last pack in the last kTailBytes, read the same way from the end.
constexpr size_t kWindow = 2u << 20;
constexpr size_t kFirstStep = 16u << 10;
constexpr size_t kTailBytes = 0x40000;
constexpr size_t kFirstTailStep = 8u << 10;
// Eight bytes short of 128 KiB: with the 8-byte seam from the following chunk a search buffer is
// 131072 bytes.
constexpr size_t kCdxaChunk = 131064;
constexpr int kMaxCdxaChunks = 16;
constexpr uint64_t kCdxaKeep = 128u << 10;

// Indexed by the 4-bit frame rate code, in units of 100 ns: code 3 is 25 frames per second, hence
// 400000. Codes with no rate give 0.
constexpr uint32_t kFrameDuration[16] = {
    0, 417083, 416667, 400000, 333667, 333333, 200000, 166833, 166667, 0, 0, 0, 0, 0, 0, 0};
constexpr uint32_t kLpcmRate[4] = {48000, 96000, 44100, 32000};
constexpr uint32_t kAc3Rate[3] = {48000, 44100, 32000};
// Indexed by frmsizecod, kbit/s. Two neighbouring codes share a rate, so 28 and 29 both give 384.
constexpr uint16_t kAc3Bitrate[38] = {
    32,  32,  40,  40,  48,  48,  56,  56,  64,  64,  80,  80,  96,  96,  112, 112, 128, 128, 160,
    160, 192, 192, 224, 224, 256, 256, 320, 320, 384, 384, 448, 448, 512, 512, 576, 576, 640, 640};
// Full-range channels by acmod; the LFE channel is added separately, so acmod 7 with LFE gives 5 +
// 1 = 6.
constexpr uint32_t kAc3Channels[8] = {2, 1, 2, 3, 3, 4, 4, 5};

class CMpegPsReader {
public:
    CMpegPsReader(MediaFile& file, uint64_t packOffset, uint64_t size, bool cdxa)
        : m_file(file), m_packOffset(packOffset), m_fileSize(size), m_isCdxa(cdxa) {}
    HRESULT ReadInfo(T_MEDIA_INFO& info);

private:
    void SetBuffer(std::span<const uint8_t> b) {
        m_buf = b;
        m_pos = 0;
    }
    uint32_t NextStartCode(size_t limit);
    int64_t GetSCR();
    int64_t LastScrInBuffer(size_t limit, size_t posLimit, bool stopAtEndCode);
    void ParsePesHeader(size_t end);
    int ParseAudioHeader(std::span<const uint8_t> b);
    int ParseSequenceHeader(std::span<const uint8_t> b);
    int ParsePrivateStream(size_t payload, size_t end);
    void ScanStreams(bool& audio, bool& video, size_t& resume);

    MediaFile& m_file;
    uint64_t m_packOffset, m_fileSize;
    uint32_t m_duration = 0;
    // Set as soon as a pack header starting with '0010' is met and not cleared again; it selects
    // the reported format and video codec.
    bool m_isMpeg1 = false;
    // A view only: the vector behind it belongs to ReadInfo and must stay alive and unresized
    // while the helpers run.
    std::span<const uint8_t> m_buf;
    size_t m_pos = 0;
    uint32_t m_width = 0, m_height = 0, m_videoBitrate = 0, m_aspect = 0;
    uint64_t m_frameDuration = 0;
    // Raw codes whose meaning depends on m_privateId. For MPEG audio they are version id, layer
    // code, bit rate index, sampling index and channel mode. For AC-3, m_audioLayer holds the LFE
    // bit, m_audioRateCode frmsizecod, m_audioSampling fscod and m_audioChannels acmod. LPCM uses
    // just the sampling and channel codes.
    uint32_t m_audioKind = 0, m_audioLayer = 0, m_audioRateCode = 0, m_audioSampling = 0,
             m_audioChannels = 0;
    // An m_privateId of 0 means the audio header came from an MPEG audio stream; otherwise it is
    // the sub-stream id found in private stream 1.
    uint32_t m_privateId = 0, m_videoId = 0x1E0, m_audioId = 0x1C0;
    bool m_isCdxa;
};

// Returns the next start code as 0x100 plus its last byte and leaves m_pos just behind it, or
// returns 0 when none begins before the limit. The limit is cut to four bytes before the buffer
// end because each step looks at five bytes, p[0] to p[4].
uint32_t CMpegPsReader::NextStartCode(size_t limit) {
    limit = std::min(limit, m_buf.size() >= 5 ? m_buf.size() - 4 : 0);
    while (m_pos < limit) {
        const uint8_t* p = m_buf.data() + m_pos;
        if (p[0] == 0 && p[1] == 0 && p[2] == 1) {
            m_pos += 4;
            return 0x100u | p[3];
        }
        if (p[1] == 0 && p[2] == 0 && p[3] == 1) {
            m_pos += 5;
            return 0x100u | p[4];
        }
        // A start code can begin no earlier than the first of the trailing zero bytes.
        m_pos += p[3] != 0 ? 4 : (p[2] != 0 ? 3 : 2);
    }
    return 0;
}

// Decodes the clock reference at m_pos, just behind a pack start code, into units of 100 ns. It
// returns -1 and leaves m_pos alone if fewer than six bytes remain or a marker bit is missing, so
// a chance 0x1BA in payload data is usually rejected and the search can go on.
int64_t CMpegPsReader::GetSCR() {
    if (m_pos >= m_buf.size() || m_buf.size() - m_pos < 6) return -1;
    const uint8_t* p = m_buf.data() + m_pos;
    if ((p[0] >> 4) == 2) {
        uint32_t rest = Be32(m_buf, m_pos + 1);
        // The three marker bits lie at the ends of p[0], p[2] and p[4]; the last two are bits 16
        // and 0 of rest.
        if (!(p[0] & 1) || !(rest & 0x10000) || !(rest & 1)) {
            DebugPrint("ERROR: GetSCR ERROR(MPEG1)\n");
            return -1;
        }
        uint64_t scr = (uint64_t((p[0] >> 1) & 7) << 30) | (uint64_t(p[1]) << 22) |
                       (uint64_t(p[2] >> 1) << 15) | (uint64_t(p[3]) << 7) | (p[4] >> 1);
        m_isMpeg1 = true;
        m_pos += 5;
        // 90 kHz ticks to 100 ns units: 90000 ticks give 90000 * 1000 / 9 = 10000000, one second.
        return static_cast<int64_t>(scr * 1000 / 9);
    }
    if ((Be16(m_buf, m_pos) & 0xC400) != 0x4400 ||
        (Be32(m_buf, m_pos + 2) & 0x04000401) != 0x04000401) {
        DebugPrint("ERROR: GetSCR ERROR\n");
        return -1;
    }
    uint64_t base = (uint64_t((p[0] >> 3) & 7) << 30) | (uint64_t(p[0] & 3) << 28) |
                    (uint64_t(p[1]) << 20) | (uint64_t(p[2] >> 3) << 15) |
                    (uint64_t(p[2] & 3) << 13) | (uint64_t(p[3]) << 5) | (p[4] >> 3);
    uint64_t ext = (uint64_t(p[4] & 3) << 7) | (p[5] >> 1);
    m_pos += 6;
    // 27 MHz ticks to 100 ns units: base 90000 with extension 0 is 27000000 ticks, times 10 / 27
    // gives 10000000.
    return static_cast<int64_t>((base * 300 + ext) * 10 / 27);
}

// Walks forward and keeps the latest valid clock value, or -1 if there is none. With
// stopAtEndCode, a program end code seen after a valid value ends the walk, so that bytes behind
// the end of the stream cannot replace it.
int64_t CMpegPsReader::LastScrInBuffer(size_t limit, size_t posLimit, bool stopAtEndCode) {
    int64_t last = -1;
    while (m_pos < posLimit) {
        uint32_t code = NextStartCode(limit);
        if (code == 0) break;
        if (code == 0x1BA) {
            int64_t scr = GetSCR();
            if (scr >= 0) last = scr;
        } else if (code == 0x1B9 && stopAtEndCode && last >= 0) {
            break;
        }
    }
    return last;
}

// Moves m_pos from behind the packet length to the payload, for both MPEG-1 and MPEG-2 headers.
// Bytes at or past end read as -1, and m_pos may finish beyond end, which the callers' bounds
// tests treat as an empty payload.
void CMpegPsReader::ParsePesHeader(size_t end) {
    auto at = [&](size_t i) -> int { return i < end ? m_buf[i] : -1; };
    for (int n = 0; n < 16 && at(m_pos) == 0xFF; ++n) ++m_pos;
    int b = at(m_pos);
    if (b < 0) return;
    // MPEG-1 only: a two-byte buffer size field beginning '01' may precede the time stamps.
    if ((b & 0xC0) == 0x40) {
        m_pos += 2;
        b = at(m_pos);
        if (b < 0) return;
    } else if ((b & 0xC0) == 0x80) {
        int flags = at(m_pos + 1), len = at(m_pos + 2);
        if (flags < 0 || len < 0) {
            m_pos = end;
            return;
        }
        if ((flags >> 6) == 1) {
            DebugPrint("PES Packet Parse ERROR: PTS_DTS_flags =0x01\r\n");
            m_pos += 2;
            return;
        }
        // MPEG-2: two flag bytes and a length byte, then as many optional header bytes as that
        // length says.
        m_pos += 3 + size_t(len);
        return;
    }
    // MPEG-1 time stamps: '0010' is a 5-byte PTS, '0011' a PTS and DTS of 10 bytes together, and
    // otherwise a single byte is skipped.
    m_pos += 1 + ((b & 0x20) ? 4 : 0) + ((b & 0x30) == 0x30 ? 5 : 0);
}

// Needs four bytes. Checks the 11 sync bits and refuses bit rate index 15 and sampling index 3;
// nothing is stored unless the test passes, so it can be tried at each byte offset.
int CMpegPsReader::ParseAudioHeader(std::span<const uint8_t> b) {
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0 || (b[2] >> 4) == 15 || ((b[2] >> 2) & 3) == 3)
        return 0;
    m_audioKind = (b[1] >> 3) & 3;
    m_audioLayer = (b[1] >> 1) & 3;
    m_audioRateCode = b[2] >> 4;
    m_audioSampling = (b[2] >> 2) & 3;
    m_audioChannels = b[3] >> 6;
    return 1;
}

// Needs at least 11 bytes from the start code on. A frame rate code of 0 is refused before any
// member changes.
int CMpegPsReader::ParseSequenceHeader(std::span<const uint8_t> b) {
    if (Be32(b, 0) != 0x1B3 || (b[7] & 15) == 0) return 0;
    m_width = uint32_t(b[4]) * 16 + (b[5] >> 4);
    m_height = uint32_t(b[5] & 15) * 256 + b[6];
    m_aspect = b[7] >> 4;
    m_frameDuration = kFrameDuration[b[7] & 15];
    // The 18 bits span b[8], b[9] and the top two bits of b[10]; a field of 15000 gives 6000000
    // bit/s.
    m_videoBitrate = ((uint32_t(b[8]) << 10) | (uint32_t(b[9]) << 2) | (b[10] >> 6)) * 400;
    return 1;
}

// Tells the sub-stream type by the first payload byte. LPCM codes sit at a fixed place, while AC-3
// needs a search for its sync word; 0 means no usable header in this packet, and a later packet
// may be tried.
int CMpegPsReader::ParsePrivateStream(size_t payload, size_t end) {
    if (payload >= end) return 0;
    uint8_t id = m_buf[payload];
    auto p = m_buf.subspan(payload, end - payload);
    if (id >= 0xA0 && id <= 0xAF) {
        if (p.size() <= 5) return 0;
        m_privateId = id;
        m_audioSampling = (p[5] >> 4) & 3;
        m_audioChannels = p[5] & 7;
        return 1;
    }
    if ((id >= 0x80 && id <= 0x87) || (id >= 0xC0 && id <= 0xCF)) {
        for (size_t i = 1; i + 10 < p.size(); ++i) {
            if (p[i] != 0x0B || p[i + 1] != 0x77) continue;
            m_privateId = id;
            m_audioSampling = p[i + 4] >> 6;    // fscod
            m_audioRateCode = p[i + 4] & 0x3F;  // frmsizecod
            uint32_t acmod = p[i + 6] >> 5;
            m_audioChannels = acmod;
            // After acmod: cmixlev (2) for 3 front channels, surmixlev (2) with surround,
            // dsurmod (2) for 2/0, then lfeon.
            uint32_t bits = (uint32_t(p[i + 6]) << 8) | p[i + 7];
            // Counts the bits before lfeon, starting with the three of acmod. For acmod 7 both mix
            // levels are present, so skip is 7 and the flag is bit 8 of bits.
            int skip = 3;
            if ((acmod & 1) && acmod != 1) skip += 2;
            if (acmod & 4) skip += 2;
            if (acmod == 2) skip += 2;
            m_audioLayer = (bits >> (15 - skip)) & 1;  // the LFE bit
            return 1;
        }
    }
    return 0;
}

// Looks through the packets in the buffer from m_pos for the first audio and video
// stream headers. Stops when both are found or at the first packet the buffer does not
// hold whole; resume is then where a longer buffer would go on.
void CMpegPsReader::ScanStreams(bool& audio, bool& video, size_t& resume) {
    size_t limit = m_buf.size() > 1024 ? m_buf.size() - 1024 : 0;
    for (;;) {
        // Taken before the start code is consumed, so a packet cut off by the buffer end is found
        // again from its own start code in the longer buffer.
        resume = m_pos;
        if ((audio && video) || m_pos >= limit) break;
        uint32_t code = NextStartCode(limit);
        if (code == 0) break;
        if (code == 0x1BA) {
            if (m_pos >= m_buf.size()) break;
            if ((m_buf[m_pos] >> 4) == 2) {
                m_isMpeg1 = true;
                // The MPEG-1 pack header has five clock bytes and three mux rate bytes after its
                // start code.
                m_pos += 8;
            } else {
                if (m_pos + 10 > m_buf.size()) break;
                // Ten fixed bytes follow an MPEG-2 pack start code; the low three bits of the last
                // one count the stuffing bytes.
                m_pos += 10 + (m_buf[m_pos + 9] & 7);
            }
            continue;
        }
        if (code < 0x1BB) continue;
        if (m_pos + 2 > m_buf.size()) break;
        size_t end = m_pos + 2 + Be16(m_buf, m_pos);
        // The packet has to end at least eight bytes before the buffer does, otherwise the scan
        // waits for more data.
        if (end > m_buf.size() - 8) break;
        m_pos += 2;
        if (code >= 0x1C0 && code <= 0x1DF && !audio) {
            m_audioId = code;
            ParsePesHeader(end);
            for (size_t i = m_pos; i + 4 < end && !audio; ++i)
                audio = ParseAudioHeader(m_buf.subspan(i, 4));
        } else if (code >= 0x1E0 && code <= 0x1EF && !video) {
            m_videoId = code;
            ParsePesHeader(end);
            for (size_t i = m_pos; i + 12 < end && !video; ++i)
                video = ParseSequenceHeader(m_buf.subspan(i, 12));
        } else if (code == 0x1BD && !audio) {
            ParsePesHeader(end);
            audio = ParsePrivateStream(m_pos, end);
        }
        // Continues at the declared packet end wherever header parsing stopped, so payload bytes
        // are not searched for start codes.
        m_pos = end;
    }
}

// Writes to info only after a clock value at each end and both stream headers have been found;
// each earlier return leaves it as it was.
HRESULT CMpegPsReader::ReadInfo(T_MEDIA_INFO& info) {
    // First SCR.
    auto head = m_file.ReadUpTo(m_packOffset, m_isCdxa ? kWindow : kHeadBytes);
    if (!head || head->size() < 8) return E_FAIL;
    SetBuffer(*head);
    int64_t first = -1;
    while (m_pos < m_buf.size() - 8) {
        uint32_t code = NextStartCode(m_buf.size() - 4);
        if (code == 0) break;
        if (code == 0x1BA && (first = GetSCR()) >= 0) break;
    }
    if (first < 0) return E_FAIL;

    // Last SCR.
    int64_t last = -1;
    if (!m_isCdxa) {
        // Tail sizes double from 8 KiB to 256 KiB, each read again from the end of the file, until
        // one holds a valid clock value.
        for (size_t n = kFirstTailStep; last < 0; n *= 2) {
            n = std::min(n, kTailBytes);
            auto tail = m_file.Read(m_fileSize - n, n);
            if (!tail) return E_FAIL;
            SetBuffer(*tail);
            last = LastScrInBuffer(n - 4, n - 8, false);
            if (n == kTailBytes) break;
        }
    } else {
        std::vector<uint8_t> seam;
        uint64_t end = m_fileSize;
        for (int n = 0; n < kMaxCdxaChunks && end >= kCdxaChunk + kCdxaKeep; ++n) {
            uint64_t start = end - kCdxaChunk;
            auto chunk = m_file.Read(start, kCdxaChunk);
            if (!chunk) return E_FAIL;
            // The first bytes of this chunk are appended to the one before it in the file, so a
            // start code split between two chunks is still seen whole.
            std::vector<uint8_t> next(chunk->begin(), chunk->begin() + 8);
            chunk->insert(chunk->end(), seam.begin(), seam.end());
            seam = std::move(next);
            SetBuffer(*chunk);
            last = LastScrInBuffer(m_buf.size() - 4, m_buf.size() - 8, true);
            if (last > 0) break;
            end = start;
        }
    }
    if (last <= 0) return E_FAIL;
    // Whole seconds. A last value at or below the first, as after a clock restart, leaves the
    // duration 0 and is no failure.
    if (last > first) m_duration = static_cast<uint32_t>((last - first) / 10000000);

    // Streams: the packets from the first pack on, until an audio and a video header have
    // turned up; each step reads on from where the last ended.
    std::vector<uint8_t> body;
    const size_t window = static_cast<size_t>(std::min<uint64_t>(m_fileSize, kWindow));
    bool audio = false, video = false;
    size_t resume = 0;
    for (size_t want = std::min(kFirstStep, window);; want = std::min(want * 2, window)) {
        auto more = m_file.ReadUpTo(m_packOffset + body.size(), want - body.size());
        if (!more) return E_FAIL;
        // Must be worked out before the insert, as body.size() is part of the test: a short read
        // or a full window means no further data will come.
        bool whole = more->size() < want - body.size() || want == window;
        body.insert(body.end(), more->begin(), more->end());
        SetBuffer(body);
        // SetBuffer has just reset m_pos to 0, so the saved position goes in afterwards.
        m_pos = resume;
        ScanStreams(audio, video, resume);
        if ((audio && video) || whole) break;
    }
    if (!audio || !video) return E_FAIL;

    info.hrErrorCode = S_OK;
    info.format = m_isMpeg1 ? MEDIA_FORMAT_MPEG1PS : MEDIA_FORMAT_MPEG2PS;
    auto& v = info.videoCodecInfo;
    v.videoCodec = m_isMpeg1 ? FourCC('M', 'P', 'G', '1') : FourCC('M', 'P', 'G', '2');
    info.duration = m_duration;
    v.width = m_width;
    v.height = m_height;
    // From 100 ns units to microseconds: 400000 becomes 40000.
    v.frameDuration = static_cast<uint32_t>(m_frameDuration / 10);
    v.bitrate = m_videoBitrate;
    switch (m_aspect) {
        case 1:
            v.SARWidth = 1;
            v.SARHeight = 1;
            break;
        case 2:
            // Display aspect 4:3 turned into a sample aspect, height * 4 to width * 3: 720x576
            // gives 2304:2160, which is 16:15.
            v.SARWidth = m_height * 4;
            v.SARHeight = m_width * 3;
            break;
        case 3:
            v.SARWidth = m_height * 16;
            v.SARHeight = m_width * 9;
            break;
        case 4:
            v.SARWidth = m_height * 211;
            v.SARHeight = m_width * 100;
            break;
        default:
            break;
    }
    auto& a = info.audioCodecInfo;
    if (m_privateId == 0) {
        a.audioCodec = AUDIO_CODEC_MPEG;
        a.samplerate = kSampleRate[m_audioKind & 3][m_audioSampling & 3];
        a.channel = m_audioChannels == 3 ? 1 : 2;
        a.bitrate =
            BitrateKbps(static_cast<uint8_t>(m_audioKind), static_cast<uint8_t>(m_audioLayer),
                        static_cast<uint8_t>(m_audioRateCode)) *
            1000;
    } else if (m_privateId >= 0xA0 && m_privateId <= 0xAF) {
        a.audioCodec = AUDIO_CODEC_PCM;
        a.channel = m_audioChannels == 0 ? 1 : 2;
        a.samplerate = kLpcmRate[m_audioSampling & 3];
        a.bitrate = a.channel * a.samplerate * 16;
    } else if (m_audioChannels < 8 && m_audioSampling < 3 && m_audioRateCode < 38) {
        a.audioCodec = AUDIO_CODEC_AC3;
        a.channel = kAc3Channels[m_audioChannels] + m_audioLayer;
        a.samplerate = kAc3Rate[m_audioSampling];
        a.bitrate = kAc3Bitrate[m_audioRateCode] * 1000u;
    } else {
        a = {};
    }
    return S_OK;
}

}  // namespace
}  // namespace mediainfo

using namespace mediainfo;

// Returns 1 once a pack start code is found, even if ReadInfo then fails, and 0 if the file is not
// taken. A plain stream must show that code in its first 256 bytes, a CDXA file within 2 MiB.
int CMediaInfo::ReadMpegPs(MediaFile& file) {
    auto size = file.Size();
    if (!size || *size < kHeadBytes) return 0;
    auto head = file.Read(0, kHeadBytes);
    if (!head || *size < kMinFileBytes) return 0;
    bool cdxa = StartsWith(*head, "RIFF") && StartsWith(*head, "CDXA", 8);
    if (cdxa) {
        head = file.ReadUpTo(0, static_cast<size_t>(std::min<uint64_t>(*size, kWindow)));
        if (!head) return 0;
    }
    std::span<const uint8_t> b(*head);
    for (size_t i = 0; i + 4 < b.size(); ++i) {
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == 0xBA) {
            StoreFileSize(m_info, file.Size32());
            CMpegPsReader reader(file, i, *size, cdxa);
            reader.ReadInfo(m_info);
            return 1;
        }
    }
    return 0;
}
