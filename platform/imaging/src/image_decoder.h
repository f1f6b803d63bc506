#pragma once
#include "ce/imaging.h"

namespace ce::imaging {

// A decoder initialised over `stream`; E_FAIL when no format understands its content.
HRESULT create_image_decoder(IStream* stream, DecoderInitFlag flags, IImageDecoder** out);

}  // namespace ce::imaging
