#pragma once
#include "ce/imaging.h"
#include "picture_source.h"

namespace ce::imaging {

// An IImage over a picture file's bytes: identified now, decoded on first use.
HRESULT create_file_image(Bytes data, IImage** out);

// The BMP encoder of CLSID_BmpEncoder, not yet initialised; `path` null for a stream.
com::ComPtr<IImageEncoder> create_bmp_encoder(const WCHAR* path);

// The built-in codecs' records in one CoTaskMemAlloc block.
HRESULT installed_codecs(bool encoders, UINT* count, ImageCodecInfo** out);

}  // namespace ce::imaging
