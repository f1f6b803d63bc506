#include "gst/caps_types.h"

#include <gst/audio/audio.h>
#include <gst/video/video.h>

#include <bit>
#include <cstring>
#include <string_view>

#include "ce/amvideo.h"
#include "ce/mmreg.h"
#include "ce/uuids.h"

namespace ce::media::gst {
namespace {

int int_field(const GstStructure* s, const char* name, int fallback = 0) {
    int v = fallback;
    if (!gst_structure_get_int(s, name, &v)) return fallback;
    return v;
}

bool named(const GstStructure* s, const char* name) {
    return gst_structure_has_name(s, name) != FALSE;
}

}  // namespace

DWORD wave_tag_of(const GstStructure* s) {
    if (named(s, "audio/x-raw")) return WAVE_FORMAT_PCM;
    if (named(s, "audio/mpeg")) {
        int version = int_field(s, "mpegversion", 1);
        if (version == 1) return int_field(s, "layer", 3) == 3 ? 0x55 : 0x50;
        return 0xFF;  // AAC
    }
    struct Named {
        const char* caps;
        DWORD tag;
    };
    static constexpr Named table[] = {
        {"audio/x-vorbis", 0x674F}, {"audio/x-flac", 0xF1AC},    {"audio/x-ac3", 0x2000},
        {"audio/ac3", 0x2000},      {"audio/x-dts", 0x2001},     {"audio/x-alaw", 0x6},
        {"audio/x-mulaw", 0x7},     {"audio/x-speex", 0xA109},   {"audio/x-ape", 0xA9E},
        {"audio/x-tta", 0x77A1},    {"audio/AMR", 0x57},         {"audio/AMR-WB", 0x58},
        {"audio/x-qdm2", 0x450},    {"audio/x-true-hd", 0x2000},
    };
    for (const auto& n : table)
        if (named(s, n.caps)) return n.tag;
    if (named(s, "audio/x-wma")) {
        switch (int_field(s, "wmaversion", 2)) {
            case 1:
                return 0x160;
            case 2:
                return 0x161;
            case 3:
                return 0x162;
            default:
                return 0x163;
        }
    }
    if (named(s, "audio/x-adpcm")) {
        const char* layout = gst_structure_get_string(s, "layout");
        if (layout && std::string_view(layout) == "microsoft") return 0x2;
        if (layout && std::string_view(layout) == "quicktime") return 0x10011;
        return 0x11;
    }
    if (named(s, "audio/x-pn-realaudio")) return 0x636F6F6B;  // cook
    return 0;
}

DWORD fourcc_of(const GstStructure* s) {
    struct Named {
        const char* caps;
        DWORD code;
    };
    static const Named table[] = {
        {"video/x-h264", make_fourcc('H', '2', '6', '4')},
        {"video/x-h265", make_fourcc('H', 'E', 'V', 'C')},
        {"video/x-h263", make_fourcc('H', '2', '6', '3')},
        {"image/jpeg", make_fourcc('M', 'J', 'P', 'G')},
        {"video/x-vp8", make_fourcc('V', 'P', '8', '0')},
        {"video/x-vp9", make_fourcc('V', 'P', '9', '0')},
        {"video/x-theora", make_fourcc('T', 'H', 'E', 'O')},
        {"video/x-flash-video", make_fourcc('F', 'L', 'V', '1')},
        {"video/x-divx", make_fourcc('D', 'I', 'V', 'X')},
        {"video/x-xvid", make_fourcc('X', 'V', 'I', 'D')},
        {"video/x-pn-realvideo", make_fourcc('R', 'V', '4', '0')},
        {"video/x-msmpeg", make_fourcc('M', 'P', '4', '3')},
        {"video/x-raw", make_fourcc('R', 'A', 'W', ' ')},
    };
    for (const auto& n : table)
        if (named(s, n.caps)) return n.code;
    if (named(s, "video/mpeg")) {
        switch (int_field(s, "mpegversion", 1)) {
            case 4:
                return make_fourcc('M', 'P', '4', 'V');
            case 2:
                return make_fourcc('M', 'P', 'G', '2');
            default:
                return make_fourcc('M', 'P', 'G', '1');
        }
    }
    if (named(s, "video/x-wmv")) {
        switch (int_field(s, "wmvversion", 3)) {
            case 1:
                return make_fourcc('W', 'M', 'V', '1');
            case 2:
                return make_fourcc('W', 'M', 'V', '2');
            default:
                return make_fourcc('W', 'M', 'V', '3');
        }
    }
    return 0;
}

std::optional<CMediaType> media_type_of(GstCaps* caps) {
    if (!caps || gst_caps_is_empty(caps) || gst_caps_is_any(caps)) return std::nullopt;
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    std::string_view name = gst_structure_get_name(s);
    CMediaType mt;
    if (name.starts_with("audio/")) {
        DWORD tag = wave_tag_of(s);
        mt.SetType(&MEDIATYPE_Audio);
        GUID sub = media_subtype_of(tag ? tag : 0xFFFFFFFFu);
        mt.SetSubtype(&sub);
        mt.SetFormatType(&FORMAT_WaveFormatEx);
        WAVEFORMATEX w{};
        w.wFormatTag = static_cast<WORD>(tag <= 0xFFFF ? tag : 0);
        w.nChannels = static_cast<WORD>(int_field(s, "channels"));
        w.nSamplesPerSec = static_cast<DWORD>(int_field(s, "rate"));
        if (tag == WAVE_FORMAT_PCM) {
            GstAudioInfo info;
            if (gst_audio_info_from_caps(&info, caps)) {
                w.wBitsPerSample = static_cast<WORD>(GST_AUDIO_INFO_WIDTH(&info));
                w.nBlockAlign = static_cast<WORD>(GST_AUDIO_INFO_BPF(&info));
                w.nAvgBytesPerSec = w.nSamplesPerSec * w.nBlockAlign;
                mt.SetSampleSize(w.nBlockAlign);
            }
        } else {
            int bitrate = int_field(s, "bitrate");
            w.nAvgBytesPerSec = static_cast<DWORD>(bitrate / 8);
            mt.SetVariableSize();
        }
        mt.SetFormat(reinterpret_cast<const BYTE*>(&w), sizeof w);
        return mt;
    }
    if (name.starts_with("video/") || name == "image/jpeg") {
        DWORD code = fourcc_of(s);
        mt.SetType(&MEDIATYPE_Video);
        GUID sub = code == make_fourcc('R', 'A', 'W', ' ')
                       ? MEDIASUBTYPE_RGB32
                       : media_subtype_of(code ? code : 0xFFFFFFFFu);
        mt.SetSubtype(&sub);
        mt.SetFormatType(&FORMAT_VideoInfo);
        VIDEOINFOHEADER v{};
        v.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        v.bmiHeader.biWidth = int_field(s, "width");
        v.bmiHeader.biHeight = int_field(s, "height");
        v.bmiHeader.biPlanes = 1;
        v.bmiHeader.biCompression = code == make_fourcc('R', 'A', 'W', ' ') ? 0 : code;
        v.bmiHeader.biBitCount = code == make_fourcc('R', 'A', 'W', ' ') ? 32 : 24;
        v.rcSource = {0, 0, v.bmiHeader.biWidth, v.bmiHeader.biHeight};
        v.rcTarget = v.rcSource;
        int num = 0, den = 1;
        if (gst_structure_get_fraction(s, "framerate", &num, &den) && num > 0)
            v.AvgTimePerFrame = static_cast<REFERENCE_TIME>(10'000'000LL * den / num);
        mt.SetTemporalCompression(code != make_fourcc('R', 'A', 'W', ' '));
        mt.SetFormat(reinterpret_cast<const BYTE*>(&v), sizeof v);
        return mt;
    }
    if (name.starts_with("text/") || name.starts_with("application/x-ssa") ||
        name.starts_with("application/x-ass") || name.starts_with("subpicture/") ||
        name == "application/x-subtitle") {
        mt.SetType(&MEDIATYPE_Text);
        mt.SetSubtype(&GUID_NULL);
        mt.SetFormatType(&FORMAT_None);
        return mt;
    }
    return std::nullopt;
}

namespace {
constexpr unsigned kSpeakers = 8;  // front left ... front right of centre
static_assert(GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT == 5 &&
              GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER == kSpeakers - 1);
}  // namespace

GRef<GstCaps> pcm_caps_of(const AM_MEDIA_TYPE& mt) {
    if (!IsEqualGUID(mt.formattype, FORMAT_WaveFormatEx) || !mt.pbFormat ||
        mt.cbFormat < sizeof(WAVEFORMATEX))
        return {};
    WAVEFORMATEX w;
    std::memcpy(&w, mt.pbFormat, sizeof w);
    bool pcm = w.wFormatTag == WAVE_FORMAT_PCM;
    DWORD mask = 0;
    if (w.wFormatTag == WAVE_FORMAT_EXTENSIBLE && mt.cbFormat >= sizeof(WAVEFORMATEXTENSIBLE)) {
        WAVEFORMATEXTENSIBLE x;
        std::memcpy(&x, mt.pbFormat, sizeof x);
        pcm = IsEqualGUID(x.SubFormat, MEDIASUBTYPE_PCM);
        mask = x.dwChannelMask;
    }
    if (!pcm || w.nChannels == 0 || w.nSamplesPerSec == 0) return {};
    GstAudioFormat format = w.wBitsPerSample == 8    ? GST_AUDIO_FORMAT_U8
                            : w.wBitsPerSample == 16 ? GST_AUDIO_FORMAT_S16LE
                            : w.wBitsPerSample == 24 ? GST_AUDIO_FORMAT_S24LE
                            : w.wBitsPerSample == 32 ? GST_AUDIO_FORMAT_S32LE
                                                     : GST_AUDIO_FORMAT_UNKNOWN;
    if (format == GST_AUDIO_FORMAT_UNKNOWN) return {};
    // The first eight speaker bits of dwChannelMask are GStreamer's first eight positions,
    // in the same order; a mask with one speaker a channel names them.
    GstAudioChannelPosition positions[kSpeakers];
    bool positioned = mask && !(mask >> kSpeakers) && std::popcount(mask) == w.nChannels;
    for (unsigned bit = 0, channel = 0; positioned && bit < kSpeakers; ++bit)
        if (mask & (1u << bit)) positions[channel++] = static_cast<GstAudioChannelPosition>(bit);
    GstAudioInfo info;
    gst_audio_info_set_format(&info, format, static_cast<gint>(w.nSamplesPerSec), w.nChannels,
                              positioned ? positions : nullptr);
    return GRef<GstCaps>::adopt(gst_audio_info_to_caps(&info));
}

DWORD channel_mask_of(const GstAudioInfo& info) {
    if (GST_AUDIO_INFO_IS_UNPOSITIONED(&info)) return 0;
    DWORD mask = 0;
    for (int c = 0; c < GST_AUDIO_INFO_CHANNELS(&info); ++c) {
        const int position = info.position[c];
        if (position < 0 || position >= static_cast<int>(kSpeakers)) return 0;
        mask |= 1u << position;
    }
    return mask;
}

}  // namespace ce::media::gst
