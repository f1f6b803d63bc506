// The bridge's conversions with outside bytes: a media type's format block of any length
// and content to PCM caps, and caps parsed from any text to a media type. Nothing may read
// past the block, and whatever comes out must be a type or caps GStreamer accepts.
//
// Bytes: [0] format type choice, then the format block; the same bytes as caps text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ce/uuids.h"
#include "gst/caps_types.h"
#include "gst/gst_common.h"

// GLib and GStreamer keep what they allocate at start-up for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\nleak:libgstreamer-1.0.so\nleak:libgobject-2.0.so\n";
}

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
    std::string text(reinterpret_cast<const char*>(data), size);
    if (GstCaps* caps = gst_caps_from_string(text.c_str())) {
        ce::media::gst::media_type_of(caps);
        gst_caps_unref(caps);
    }
    return 0;
}
