// The entry of ImagingCodecs.dll: the table of its decoders.
#include "codecs_library.h"

extern "C" __attribute__((visibility("default"))) const ce::imaging::DeferredCodecs*
hu_imaging_codecs() {
    using namespace ce::imaging;
    static const DeferredCodecs codecs{&open_jpeg, &open_gif, &open_tiff};
    return &codecs;
}
