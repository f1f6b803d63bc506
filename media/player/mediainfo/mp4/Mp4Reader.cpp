// ISO base media files (ISO/IEC 14496-12; MP4 14496-14, 3GPP TS 26.244). Boxes: size (BE
// 32; 1 = a 64-bit size follows the type, 0 = to the end of the enclosing space), type.
// 'ftyp' major brand (8) and compatible brands (16...); 'moov' > 'trak' > 'tkhd', 'mdia' >
// 'hdlr' (handler type at 8 of the body), 'mdhd' (time scale), 'minf' > 'stbl' > 'stsd',
// 'stts', 'stsc', 'stsz', 'stco'. Sample entries: 8-byte box header, 6 reserved bytes and a
// data-reference index; visual entries have width/height at 32/34 and children from 86,
// audio entries channel count at 24, sample rate (16.16) at 32 and children from 36. 'esds'
// holds MPEG-4 descriptors (14496-1: tag, expandable length); 'avcC' the AVC decoder
// configuration (14496-15). AudioSpecificConfig per 14496-3.
#include <algorithm>
#include <array>
#include <optional>

#include "BitReader.h"
#include "ByteCursor.h"
#include "MediaFile.h"
#include "MediaInfo.h"
#include "ReaderUtil.h"
#include "Seams.h"

namespace mediainfo {
namespace {

constexpr size_t kHeadBytes = 256;
constexpr size_t kMaxTracks = 20;
constexpr size_t kMaxAvcBlob = 296;
constexpr size_t kMaxAudioDsi = 256;
constexpr size_t kMaxMoovBytes = kMaxReadBytes;
constexpr uint32_t kMaxTopBoxes = 1u << 16;
constexpr int kKinds = 6;

constexpr uint32_t kFtyp = FourCC('f', 't', 'y', 'p'), kMoov = FourCC('m', 'o', 'o', 'v'),
                   kTrak = FourCC('t', 'r', 'a', 'k'), kTkhd = FourCC('t', 'k', 'h', 'd'),
                   kMdia = FourCC('m', 'd', 'i', 'a'), kHdlr = FourCC('h', 'd', 'l', 'r'),
                   kMdhd = FourCC('m', 'd', 'h', 'd'), kMinf = FourCC('m', 'i', 'n', 'f'),
                   kStbl = FourCC('s', 't', 'b', 'l'), kStsd = FourCC('s', 't', 's', 'd'),
                   kStts = FourCC('s', 't', 't', 's'), kStsc = FourCC('s', 't', 's', 'c'),
                   kStsz = FourCC('s', 't', 's', 'z'), kStco = FourCC('s', 't', 'c', 'o'),
                   kAvc1 = FourCC('a', 'v', 'c', '1'), kMp4v = FourCC('m', 'p', '4', 'v'),
                   kMp4a = FourCC('m', 'p', '4', 'a'), kMp4s = FourCC('m', 'p', '4', 's'),
                   kEsds = FourCC('e', 's', 'd', 's'), kAvcC = FourCC('a', 'v', 'c', 'C'),
                   kMvhd = FourCC('m', 'v', 'h', 'd'), kMvex = FourCC('m', 'v', 'e', 'x'),
                   kMehd = FourCC('m', 'e', 'h', 'd'), kTrex = FourCC('t', 'r', 'e', 'x'),
                   kMoof = FourCC('m', 'o', 'o', 'f'), kTraf = FourCC('t', 'r', 'a', 'f'),
                   kTfhd = FourCC('t', 'f', 'h', 'd'), kTrun = FourCC('t', 'r', 'u', 'n');

int BrandKind(uint32_t brand) {
    switch (brand) {
        case FourCC('m', 'p', '4', '1'):
            return 0;
        case FourCC('m', 'p', '4', '2'):
            return 1;
        case FourCC('i', 's', 'o', 'm'):
            return 2;
        case FourCC('M', '4', 'A', ' '):
            return 3;
        case FourCC('M', 'S', 'N', 'V'):
            return 4;
        default:
            break;
    }
    if (brand >= FourCC('3', 'g', 'p', '1') && brand <= FourCC('3', 'g', 'p', '6')) return 5;
    return 6;
}

// One box inside a buffer: its type and its body.
struct Box {
    uint32_t type = 0;
    ByteCursor body;
};

// The next child box at the cursor, the cursor moved past it; nothing when no whole box
// header is left or the size cannot be walked (below 8, or past the end).
std::optional<Box> NextBox(ByteCursor& c) {
    size_t start = c.offset();
    auto size32 = c.u32be();
    auto type = c.u32be();
    if (!size32 || !type) return std::nullopt;
    uint64_t size = *size32, header = 8;
    if (size == 1) {
        auto large = c.u64be();
        if (!large) return std::nullopt;
        size = *large;
        header = 16;
    } else if (size == 0) {
        size = c.size() - start;  // to the end of the enclosing box
    }
    if (size < header || size - header > c.remaining()) return std::nullopt;
    return Box{*type, c.sub(size - header)};
}

struct VisualEntry {
    uint16_t width = 0, height = 0;
    std::vector<uint8_t> dsi;  // from 'esds'
    std::vector<uint8_t> avcBlob;
    uint8_t nalLengthSize = 4;
};
struct AudioEntry {
    uint16_t channels = 0, sampleSize = 0, sampleRate = 0;
    uint16_t objectType = 0;
    uint32_t maxBitrate = 0, avgBitrate = 0;
    std::vector<uint8_t> dsi;
};
struct SampleDescription {
    std::optional<VisualEntry> genericVisual, mpeg4Visual, avc;
    std::optional<AudioEntry> genericAudio, mpeg4Audio;
    bool Any() const { return genericVisual || mpeg4Visual || avc || genericAudio || mpeg4Audio; }
};

struct T_MP4_TRACK {
    uint32_t timescale = 0;
    bool hasMdhd = false;
    int kind = 5;
    uint32_t id = 0;               // from 'tkhd'
    uint32_t defaultDuration = 0;  // from 'trex', for fragments that give none
    uint64_t fragmentTicks = 0;    // sample durations of this track in 'moof' boxes
};

std::optional<uint32_t> DescriptorLength(ByteCursor& c) {
    uint32_t len = 0;
    for (int i = 0; i < 4; ++i) {
        auto b = c.u8();
        if (!b) return std::nullopt;
        len = (len << 7) | (*b & 0x7F);
        if (!(*b & 0x80)) break;
    }
    return len;
}

// Index 13 is reserved: it keeps the entry's rate rather than storing -1 as a rate.
constexpr uint32_t kAacRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                    22050, 16000, 12000, 11025, 8000,  7350};

// The sample rate an AudioSpecificConfig gives, or the entry's own.
uint32_t AscSampleRate(std::span<const uint8_t> dsi, uint32_t entryRate) {
    if (dsi.size() < 3) return entryRate;
    T_BIT_READER b(dsi);
    auto extRate = [&](uint32_t current) -> uint32_t {
        uint32_t idx = b.ReadBits(4);
        if (idx == 15) return b.ReadBits(24);
        if (idx <= 12) return kAacRates[idx];
        return current;
    };
    uint32_t type = b.ReadBits(5);
    if (b.ReadBits(4) == 15) b.SkipBits(24);
    uint32_t channelConfig = b.ReadBits(4);
    if (type == 5) {
        uint32_t rate = extRate(entryRate);
        return rate;  // the object type read after it does not change the rate
    }
    bool ga = (type >= 1 && type <= 4) || type == 6 || type == 7 || type == 17 ||
              (type >= 19 && type <= 23);
    if (ga) {
        b.SkipBits(1);
        if (b.ReadBits(1)) b.SkipBits(14);
        uint32_t ext = b.ReadBits(1);
        if (channelConfig == 0) {
            b.SkipBits(4 + 2 + 4);
            uint32_t front = b.ReadBits(4), side = b.ReadBits(4), back = b.ReadBits(4),
                     lfe = b.ReadBits(2);
            uint32_t assoc = b.ReadBits(3), cc = b.ReadBits(4);
            for (int i = 0; i < 3; ++i) {
                if (b.ReadBits(1)) b.SkipBits(i == 2 ? 3 : 4);
            }
            b.SkipBits(5ull * (front + side + back) + 4ull * (lfe + assoc) + 5ull * cc);
            b.ByteAlign();
            b.SkipBits(8ull * b.ReadBits(8));
        }
        if (type == 6 || type == 20) b.SkipBits(3);
        if (ext) {
            if (type == 22) b.SkipBits(5 + 11);
            if (type == 17 || type == 19 || type == 20 || type == 23) b.SkipBits(3);
            b.SkipBits(1);
        }
    }
    if (b.ReadBits(11) == 0x2B7 && b.ReadBits(5) == 5 && b.ReadBits(1) == 1) {
        uint32_t rate = extRate(entryRate);
        if (b.IsValid()) return rate;
    }
    return entryRate;
}

class MP4Demux {
public:
    MP4Demux(MediaFile& file, uint32_t size) : m_file(file), m_fileSize(size) {}
    HRESULT Parse(T_MEDIA_INFO& info);

private:
    HRESULT WalkTop();
    HRESULT WalkMovie(ByteCursor moov);
    HRESULT WalkMedia(ByteCursor mdia, T_MP4_TRACK& track);
    HRESULT WalkSampleTable(ByteCursor stbl);
    void WalkMovieExtends(ByteCursor mvex);
    void WalkFragment(ByteCursor moof);
    T_MP4_TRACK* TrackById(uint32_t id);
    uint32_t FragmentMs(int kind) const;
    HRESULT ReadSampleDescription(ByteCursor stsd, int kind);
    static VisualEntry ReadVisualEntry(ByteCursor e);
    static AudioEntry ReadAudioEntry(ByteCursor e);

    MediaFile& m_file;
    uint64_t m_fileSize;
    bool m_movieSeen = false;
    // A fragmented file ('mvex' in the movie) keeps samples in 'moof' boxes after it; their
    // durations add to the tables', or the whole length comes from 'mehd' or 'mvhd'.
    bool m_fragmented = false;
    uint32_t m_movieTimescale = 0;
    uint64_t m_movieDuration = 0, m_fragmentDuration = 0;
    std::vector<uint8_t> m_moov;
    std::vector<T_MP4_TRACK> m_tracks;
    int m_kind = 0;
    std::array<std::optional<SampleDescription>, kKinds> m_stsd;
    std::array<seams::Mp4KindTables, kKinds> m_tables{};
};

VisualEntry MP4Demux::ReadVisualEntry(ByteCursor e) {
    VisualEntry v;
    e.skip(8 + 6 + 2 + 2 + 2 + 12);
    v.width = e.u16be().value_or(0);
    v.height = e.u16be().value_or(0);
    if (!e.skip(4 + 4 + 4 + 2 + 32 + 2 + 2) || e.remaining() < 8) return v;
    auto child = NextBox(e);
    if (!child) return v;
    ByteCursor& c = child->body;
    if (child->type == kEsds) {
        c.skip(4);
        if (c.u8() != 3) return v;
        DescriptorLength(c);
        c.skip(3);
        if (c.u8() != 4) return v;
        DescriptorLength(c);
        c.skip(13);
        if (c.u8() != 5) return v;
        auto len = DescriptorLength(c);
        if (!len) return v;
        if (auto d = c.bytes(*len)) v.dsi.assign(d->begin(), d->end());
    } else if (child->type == kAvcC && c.size() >= 15) {
        c.skip(4);
        v.nalLengthSize = static_cast<uint8_t>((c.u8().value_or(3) & 3) + 1);
        c.skip(1);
        auto spsLen = c.u16be();
        auto sps = spsLen ? c.bytes(*spsLen) : std::nullopt;
        if (!sps) return v;
        c.skip(1);
        auto ppsLen = c.u16be();
        auto pps = ppsLen ? c.bytes(*ppsLen) : std::nullopt;
        // The blob holds length-prefixed units and is bounded; the PPS is left out when
        // both would not fit, the SPS (which carries the aspect ratio) when it alone is
        // too long.
        auto put = [&](std::span<const uint8_t> unit) {
            if (v.avcBlob.size() + 4 + unit.size() > kMaxAvcBlob) return false;
            v.avcBlob.insert(v.avcBlob.end(),
                             {0, 0, uint8_t(unit.size() >> 8), uint8_t(unit.size())});
            v.avcBlob.insert(v.avcBlob.end(), unit.begin(), unit.end());
            return true;
        };
        if (put(*sps) && pps) put(*pps);
    }
    return v;
}

AudioEntry MP4Demux::ReadAudioEntry(ByteCursor e) {
    AudioEntry a;
    e.skip(8 + 6 + 2 + 8);
    a.channels = std::min<uint16_t>(e.u16be().value_or(0), 2);
    a.sampleSize = e.u16be().value_or(0);
    e.skip(4);
    a.sampleRate = static_cast<uint16_t>(e.u32be().value_or(0) >> 16);
    if (e.failed() || e.remaining() < 8) return a;
    auto child = NextBox(e);
    if (!child) return a;
    if (child->type != kEsds) {
        a.channels = a.sampleSize = a.sampleRate = 0;
        return a;
    }
    ByteCursor& c = child->body;
    c.skip(4);
    if (c.u8() == 3) {
        DescriptorLength(c);
        c.skip(3);
    } else {
        c.skip(2);
    }
    c.skip(1);
    DescriptorLength(c);
    auto oti = c.u8();
    c.skip(4);
    auto maxBr = c.u32be();
    auto avgBr = c.u32be();
    if (!oti || !maxBr || !avgBr) return a;
    a.objectType = *oti;
    a.maxBitrate = *maxBr;
    a.avgBitrate = *avgBr;
    c.skip(1);
    auto len = DescriptorLength(c);
    if (!len) return a;
    auto rest = c.rest();
    size_t n = std::min<size_t>({*len, kMaxAudioDsi, rest.size()});
    a.dsi.assign(rest.begin(), rest.begin() + static_cast<ptrdiff_t>(n));
    return a;
}

HRESULT MP4Demux::ReadSampleDescription(ByteCursor stsd, int kind) {
    stsd.skip(4);
    auto count = stsd.u32be();
    if (!count || *count == 0 || stsd.remaining() < 8) return S_OK;
    auto& sd = m_stsd[kind];
    if (!sd) sd.emplace();
    uint32_t first = Be32(stsd.rest(), 4);
    if (first == kMp4s) DebugPrint("MPEG Sample Entry is not supported\n");
    for (uint32_t i = 0; i < *count; ++i) {
        ByteCursor whole(stsd.rest());
        auto entry = NextBox(stsd);
        if (!entry) break;
        ByteCursor e = whole.sub(whole.size() - stsd.remaining());
        if (first == kAvc1) {
            sd->avc = ReadVisualEntry(e);
            break;
        }
        bool mpeg4 = first == kMp4v || first == kMp4a;
        if (kind == 0)
            (mpeg4 ? sd->mpeg4Visual : sd->genericVisual) = ReadVisualEntry(e);
        else
            (mpeg4 ? sd->mpeg4Audio : sd->genericAudio) = ReadAudioEntry(e);
    }
    return S_OK;
}

HRESULT MP4Demux::WalkSampleTable(ByteCursor stbl) {
    while (stbl.remaining() > 8) {
        auto box = NextBox(stbl);
        if (!box) break;
        auto& t = m_tables[m_kind];
        switch (box->type) {
            case kStts:
                t.stts = box->body.rest();
                break;
            case kStsc:
                t.stsc = box->body.rest();
                break;
            case kStsz:
                t.stsz = box->body.rest();
                break;
            case kStco:
                t.stco = box->body.rest();
                break;
            case kStsd:
                if (m_kind <= 1) ReadSampleDescription(box->body, m_kind);
                break;
            default:
                break;
        }
    }
    return S_OK;
}

HRESULT MP4Demux::WalkMedia(ByteCursor mdia, T_MP4_TRACK& track) {
    while (mdia.remaining() > 8) {
        auto box = NextBox(mdia);
        if (!box) break;
        ByteCursor& b = box->body;
        if (box->type == kHdlr) {
            b.skip(8);
            auto handler = b.u32be();
            if (!handler) continue;
            track.kind = *handler == FourCC('v', 'i', 'd', 'e')   ? 0
                         : *handler == FourCC('s', 'o', 'u', 'n') ? 1
                         : *handler == FourCC('h', 'i', 'n', 't') ? 2
                                                                  : 3;
            m_kind = track.kind;
        } else if (box->type == kMdhd) {
            auto version = b.u8();
            if (!version) continue;
            b.skip(3 + (*version == 1 ? 16 : 8));
            if (auto ts = b.u32be()) {
                track.timescale = *ts;
                track.hasMdhd = true;
            }
        } else if (box->type == kMinf) {
            while (b.remaining() > 8) {
                auto child = NextBox(b);
                if (!child) break;
                if (child->type == kStbl) WalkSampleTable(child->body);
            }
        }
    }
    return S_OK;
}

HRESULT MP4Demux::WalkMovie(ByteCursor moov) {
    while (moov.remaining() > 8) {
        auto box = NextBox(moov);
        if (!box) break;
        if (box->type == kMvhd) {
            ByteCursor& b = box->body;
            auto version = b.u8();
            if (!version) continue;
            b.skip(3 + (*version == 1 ? 16 : 8));
            auto ts = b.u32be();
            auto d = *version == 1 ? b.u64be() : std::optional<uint64_t>(b.u32be());
            if (ts && d) {
                m_movieTimescale = *ts;
                m_movieDuration = *d;
            }
            continue;
        }
        if (box->type == kMvex) {
            m_fragmented = true;
            WalkMovieExtends(box->body);
            continue;
        }
        if (box->type != kTrak || box->body.size() == 0) continue;
        ByteCursor& trak = box->body;
        int slot = -1;
        while (trak.remaining() > 8) {
            auto child = NextBox(trak);
            if (!child) break;
            if (child->type == kTkhd) {
                // The track table is bounded; a track past it is not read.
                if (m_tracks.size() < kMaxTracks) {
                    m_tracks.emplace_back();
                    slot = static_cast<int>(m_tracks.size()) - 1;
                    ByteCursor b = child->body;
                    auto version = b.u8();
                    b.skip(3 + (version && *version == 1 ? 16 : 8));
                    if (auto id = b.u32be()) m_tracks.back().id = *id;
                } else {
                    slot = -1;
                }
            } else if (child->type == kMdia && slot >= 0) {
                HRESULT hr = WalkMedia(child->body, m_tracks[static_cast<size_t>(slot)]);
                if (FAILED(hr)) return hr;
            }
        }
    }
    return S_OK;
}

T_MP4_TRACK* MP4Demux::TrackById(uint32_t id) {
    for (auto& t : m_tracks)
        if (t.id == id) return &t;
    return nullptr;
}

void MP4Demux::WalkMovieExtends(ByteCursor mvex) {
    while (mvex.remaining() > 8) {
        auto box = NextBox(mvex);
        if (!box) break;
        ByteCursor& b = box->body;
        auto version = b.u8();
        if (!version) continue;
        b.skip(3);
        if (box->type == kMehd) {
            auto d = *version == 1 ? b.u64be() : std::optional<uint64_t>(b.u32be());
            if (d) m_fragmentDuration = *d;
        } else if (box->type == kTrex) {
            auto id = b.u32be();
            b.skip(4);  // default sample description index
            auto duration = b.u32be();
            if (!id || !duration) continue;
            if (auto* t = TrackById(*id)) t->defaultDuration = *duration;
        }
    }
}

// Sums the sample durations of each track fragment: 'tfhd' names the track and may give a
// default duration, each 'trun' gives a count and, by its flags, a duration per sample.
void MP4Demux::WalkFragment(ByteCursor moof) {
    while (moof.remaining() > 8) {
        auto traf = NextBox(moof);
        if (!traf) break;
        if (traf->type != kTraf) continue;
        T_MP4_TRACK* track = nullptr;
        uint32_t defaultDuration = 0;
        while (traf->body.remaining() > 8) {
            auto box = NextBox(traf->body);
            if (!box) break;
            ByteCursor& b = box->body;
            auto flagsWord = b.u32be();
            if (!flagsWord) continue;
            uint32_t flags = *flagsWord & 0xFFFFFF;
            if (box->type == kTfhd) {
                auto id = b.u32be();
                track = id ? TrackById(*id) : nullptr;
                if (!track) break;
                defaultDuration = track->defaultDuration;
                b.skip((flags & 0x01 ? 8 : 0) + (flags & 0x02 ? 4 : 0));
                if (flags & 0x08) {
                    if (auto d = b.u32be()) defaultDuration = *d;
                }
            } else if (box->type == kTrun && track) {
                auto count = b.u32be();
                if (!count) continue;
                b.skip((flags & 0x01 ? 4 : 0) + (flags & 0x04 ? 4 : 0));
                if (!(flags & 0x100)) {
                    track->fragmentTicks += uint64_t{*count} * defaultDuration;
                    continue;
                }
                size_t each =
                    4 + (flags & 0x200 ? 4 : 0) + (flags & 0x400 ? 4 : 0) + (flags & 0x800 ? 4 : 0);
                // A count the box cannot hold is cut to what is there.
                uint64_t n = std::min<uint64_t>(*count, b.remaining() / each);
                for (uint64_t i = 0; i < n; ++i) {
                    auto d = b.u32be();
                    if (!d) break;
                    track->fragmentTicks += *d;
                    b.skip(each - 4);
                }
            }
        }
    }
}

// The fragments' length of the first track of a kind, as the tables take its time scale.
uint32_t MP4Demux::FragmentMs(int kind) const {
    for (const auto& t : m_tracks) {
        if (t.kind != kind) continue;
        if (!t.timescale) return 0;
        return static_cast<uint32_t>(
            std::min<uint64_t>(t.fragmentTicks * 1000 / t.timescale, UINT32_MAX));
    }
    return 0;
}

HRESULT MP4Demux::WalkTop() {
    uint64_t pos = 0;
    for (uint32_t n = 0; n < kMaxTopBoxes; ++n) {
        if (pos >= m_fileSize) return m_movieSeen ? S_OK : E_FAIL;
        auto h = m_file.Read(pos, 8);
        if (!h) return E_FAIL;
        uint64_t size = Be32(*h, 0), header = 8;
        uint32_t type = Be32(*h, 4);
        if (size == 1) {
            auto large = m_file.Read(pos + 8, 8);
            if (!large) return E_FAIL;
            size = (uint64_t(Be32(*large, 0)) << 32) | Be32(*large, 4);
            header = 16;
        } else if (size == 0) {
            size = m_fileSize - pos;  // the last box runs to the end of the file
        }
        if (size < header) return E_FAIL;
        // The tables point into the first 'moov' buffer, which stays until the parse ends:
        // another 'moov' (behind the fragments of a fragmented file) is passed over.
        if (type == kMoov && !m_movieSeen) {
            if (size - header > kMaxMoovBytes) {
                DebugPrint("[ERROR] MP4 Parse memory alloc fail\n");
                return E_OUTOFMEMORY;
            }
            auto body = m_file.Read(pos + header, static_cast<size_t>(size - header));
            if (!body) return E_FAIL;
            m_moov = std::move(*body);
            HRESULT hr = WalkMovie(ByteCursor(m_moov));
            if (FAILED(hr)) return hr;
            m_movieSeen = true;
            if (!m_fragmented) return S_OK;
        } else if (type == kMoof && m_movieSeen && size - header <= kMaxMoovBytes) {
            auto body = m_file.Read(pos + header, static_cast<size_t>(size - header));
            if (!body) return S_OK;  // what was read stands
            WalkFragment(ByteCursor(*body));
        }
        pos += size;
    }
    return m_movieSeen ? S_OK : E_FAIL;
}

HRESULT MP4Demux::Parse(T_MEDIA_INFO& info) {
    HRESULT hr = WalkTop();
    if (FAILED(hr)) return hr;

    std::array<seams::Mp4KindSummary, 2> sum{};
    for (int kind = 0; kind < 2; ++kind) {
        auto tables = m_tables[kind];
        for (const auto& t : m_tracks) {
            if (t.kind == kind) {
                tables.timescale = t.timescale;
                break;
            }
        }
        if (!m_stsd[kind] || tables.stsz.empty()) continue;
        auto s = seams::SummariseMp4Kind(tables);
        if (!s) {
            DebugPrint("[ERROR] MP4 Parse MEDIA memory alloc fail\n");
            return E_OUTOFMEMORY;
        }
        sum[kind] = *s;
    }
    const auto& video = sum[0];
    const auto& audio = sum[1];
    uint32_t videoMs = video.sample_count ? video.duration_ms : 0;
    uint32_t audioMs = audio.sample_count ? audio.duration_ms : 0;
    uint32_t movieMs = std::max(videoMs, audioMs);
    if (m_fragmented) {
        movieMs = std::max(videoMs + FragmentMs(0), audioMs + FragmentMs(1));
        // No samples found: the whole length the movie declares.
        uint64_t declared = m_fragmentDuration ? m_fragmentDuration : m_movieDuration;
        if (movieMs == 0 && m_movieTimescale)
            movieMs = static_cast<uint32_t>(
                std::min<uint64_t>(declared * 1000 / m_movieTimescale, UINT32_MAX));
    }
    uint64_t frameUs = video.sample_count ? uint64_t(videoMs) * 1000 / video.sample_count : 0;
    uint32_t videoBitrate =
        videoMs ? static_cast<uint32_t>(video.total_bytes * 8 / videoMs) * 1000 : 0;

    uint32_t videoCodec = 0, width = 0, height = 0;
    seams::SampleAspect sar;
    if (m_stsd[0] && (m_stsd[0]->genericVisual || m_stsd[0]->mpeg4Visual || m_stsd[0]->avc)) {
        const auto& sd = *m_stsd[0];
        if (sd.avc) {
            videoCodec = FourCC('A', 'V', 'C', '1');
            if (!sd.avc->avcBlob.empty()) sar = seams::H264AspectFromAvcBlob(sd.avc->avcBlob);
        } else {
            videoCodec = FourCC('M', 'P', '4', 'V');
            const auto& e = sd.genericVisual ? *sd.genericVisual : *sd.mpeg4Visual;
            if (!e.dsi.empty()) sar = seams::Mpeg4VisualAspect(e.dsi);
        }
        const VisualEntry& first = sd.genericVisual ? *sd.genericVisual
                                   : sd.mpeg4Visual ? *sd.mpeg4Visual
                                                    : *sd.avc;
        width = first.width;
        height = first.height;
        if (!video.offsets_ok) {
            DebugPrint("[ERROR] MP4Demux SetSampleOffset-VIDEO\n");
            return E_FAIL;
        }
    }
    const AudioEntry* ae = nullptr;
    if (m_stsd[1] && (m_stsd[1]->genericAudio || m_stsd[1]->mpeg4Audio)) {
        ae = m_stsd[1]->genericAudio ? &*m_stsd[1]->genericAudio : &*m_stsd[1]->mpeg4Audio;
        if (!audio.offsets_ok) {
            DebugPrint("[ERROR] MP4Demux SetSampleOffset-AUDIO\n");
            return E_FAIL;
        }
    }

    info.hrErrorCode = S_OK;
    info.format = MEDIA_FORMAT_MP4;
    info.duration = movieMs / 1000;
    auto& a = info.audioCodecInfo;
    uint16_t oti = ae ? ae->objectType : 0;
    a.audioCodec = (oti == 0x69 || oti == 0x6B) ? AUDIO_CODEC_MP3 : AUDIO_CODEC_AAC;
    a.bitrate = ae ? ae->avgBitrate : 0;
    a.samplerate = ae ? AscSampleRate(ae->dsi, ae->sampleRate) : 0;
    a.channel = ae ? ae->channels : 0;
    auto& v = info.videoCodecInfo;
    v.videoCodec = videoCodec;
    v.width = width;
    v.height = height;
    v.frameDuration = static_cast<uint32_t>(frameUs);
    v.bitrate = videoBitrate;
    v.SARWidth = sar.width;
    v.SARHeight = sar.height;
    return S_OK;
}

}  // namespace
}  // namespace mediainfo

using namespace mediainfo;

int CMediaInfo::ReadMp4(MediaFile& file) {
    auto size = file.Size();
    if (!size || *size < kHeadBytes) return 0;
    auto head = file.Read(0, kHeadBytes);
    if (!head || Be32(*head, 4) != kFtyp) return 0;
    std::span<const uint8_t> h(*head);
    int kind = BrandKind(Be32(h, 8));
    if (kind == 6) {
        size_t end = std::min<size_t>(Be32(h, 0), h.size());
        for (size_t at = 16; at + 4 <= end && kind == 6; at += 4) kind = BrandKind(Be32(h, at));
    }
    if (kind == 6) return 0;
    StoreFileSize(m_info, file.Size32());
    MP4Demux demux(file, file.Size32());
    demux.Parse(m_info);
    return 1;
}
