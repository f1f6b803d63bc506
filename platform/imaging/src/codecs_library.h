#pragma once
// The decoders ImagingCodecs.dll holds, as the program that loads the library finds them.
#include <memory>
#include <string>

#include "picture_source.h"

namespace ce::imaging {

struct DeferredCodecs {
    std::unique_ptr<PictureSource> (*open_jpeg)(Bytes data, std::string* why);
    std::unique_ptr<PictureSource> (*open_gif)(Bytes data, std::string* why);
    std::unique_ptr<PictureSource> (*open_tiff)(Bytes data, std::string* why);
};

// The library's one export, returning its table.
inline constexpr char kDeferredCodecsEntry[] = "hu_imaging_codecs";

}  // namespace ce::imaging
