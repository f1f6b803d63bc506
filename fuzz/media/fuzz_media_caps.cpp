// The bridge's conversions with outside bytes: a media type's format block of any length
// and content to PCM caps, and caps parsed from text spelled from any bytes to a media type.
// Nothing may read past the block, and whatever comes out must be a type or caps GStreamer
// accepts.
//
// Bytes: [0] format type choice, then the format block; the same bytes spelled as caps text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "ce/uuids.h"
#include "gst/caps_types.h"
#include "gst/gst_common.h"

// GLib and GStreamer keep what they allocate at start-up for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\nleak:libgstreamer-1.0.so\nleak:libgobject-2.0.so\n";
}

namespace {

// GStreamer keeps every structure and field name it has parsed for the life of the process
// (some 2 KB each), so text of any letters fills the memory with names. The caps text is
// spelled instead: bytes below 32 pick a word, digits, spaces and punctuation stay, other
// bytes drop. Every word ends where a name cannot go on, so no name outside the words forms.
std::string spell_caps(const uint8_t* data, size_t size) {
    static const char* const words[] = {
        "audio/x-raw,",    "audio/mpeg,",        "audio/x-wma,", "audio/x-adpcm,", "audio/x-ac3,",
        "video/x-raw,",    "video/x-h264,",      "video/mpeg,",  "video/x-wmv,",   "image/jpeg,",
        "text/x-raw,",     "application/x-ssa,", "format=",      "rate=",          "channels=",
        "layout=",         "channel-mask=",      "mpegversion=", "layer=",         "wmaversion=",
        "wmvversion=",     "bitrate=",           "width=",       "framerate=",     "(int)",
        "(string)",        "(fraction)",         "height=",      "\"S16LE\"",      "\"U8\"",
        "\"interleaved\"", "\"microsoft\""};
    constexpr size_t kWords = sizeof words / sizeof words[0];
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        if (b < 32)
            text += words[b % kWords];
        else if ((b >= '0' && b <= '9') || std::strchr(" ,;=()[]{}<>\"-./", b))
            text += static_cast<char>(b);
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ce::media::gst::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Audio);
    mt.SetSubtype(&MEDIASUBTYPE_PCM);
    mt.SetFormatType((data[0] & 1) ? &FORMAT_WaveFormatEx : &FORMAT_None);
    if (size > 1) mt.SetFormat(data + 1, static_cast<ULONG>(size - 1));
    if (auto caps = ce::media::gst::pcm_caps_of(mt)) {
        if (!gst_caps_is_fixed(caps.get())) __builtin_trap();
        ce::media::gst::media_type_of(caps.get());
    }
    const std::string text = spell_caps(data, size);
    if (GstCaps* caps = gst_caps_from_string(text.c_str())) {
        ce::media::gst::media_type_of(caps);
        gst_caps_unref(caps);
    }
    return 0;
}
