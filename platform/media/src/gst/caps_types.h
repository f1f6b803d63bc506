#pragma once
// GStreamer caps to media types: the major type, a subtype named by the WAVE format tag
// (audio) or the four-character code (video), and a WAVEFORMATEX or VIDEOINFOHEADER block
// with what the caps say of the stream. The reverse for the types the SoC's renderers take.
#include <gst/audio/audio.h>
#include <gst/gst.h>

#include <optional>

#include "ce/mtype.h"
#include "gst/gst_ref.h"

namespace ce::media::gst {

// The WAVE format tag of compressed or PCM audio caps; 0 when the codec has none.
DWORD wave_tag_of(const GstStructure* s);
// The four-character code of video caps; 0 when unknown.
DWORD fourcc_of(const GstStructure* s);

// The media type of fixed (or at least named) caps; nullopt for caps that are neither
// audio, video nor text.
std::optional<CMediaType> media_type_of(GstCaps* caps);

// PCM caps (S16LE or U8 interleaved) of a WAVEFORMATEX block; empty for anything else. The
// speakers of a WAVEFORMATEXTENSIBLE's dwChannelMask become the caps' channel positions.
GRef<GstCaps> pcm_caps_of(const AM_MEDIA_TYPE& mt);

// The dwChannelMask of PCM with these positions; 0 when they have none (unpositioned) or
// name a speaker past the eight the unit knows.
DWORD channel_mask_of(const GstAudioInfo& info);

}  // namespace ce::media::gst
