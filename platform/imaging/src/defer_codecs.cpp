// Compiled into each program that takes the JPEG, GIF and TIFF decoders as ImagingCodecs.dll:
// these stand in for them and load the library when the program first opens such a
// picture. Without the library the pictures are refused, as files no decoder reads.
#include "ce/debug.h"
#include "ce/library.h"
#include "codecs_library.h"

namespace ce::imaging {
namespace {

const DeferredCodecs* loaded() {
    static const DeferredCodecs* const codecs = []() -> const DeferredCodecs* {
        using Entry = const DeferredCodecs* (*)();
        HMODULE library = LoadLibraryW(u"ImagingCodecs.dll");
        auto entry = library
                         ? reinterpret_cast<Entry>(GetProcAddress(library, kDeferredCodecsEntry))
                         : nullptr;
        if (!entry) {
            ce::log_line("Imaging",
                         "ERROR: cannot load ImagingCodecs.dll: JPEG, GIF and TIFF "
                         "pictures do not open");
            return nullptr;
        }
        return entry();
    }();
    return codecs;
}

template <auto Member>
std::unique_ptr<PictureSource> open_with(Bytes data, std::string* why) {
    if (const DeferredCodecs* codecs = loaded()) return (codecs->*Member)(std::move(data), why);
    if (why) *why = "the decoder's library is missing";
    return nullptr;
}

}  // namespace

std::unique_ptr<PictureSource> open_jpeg(Bytes data, std::string* why) {
    return open_with<&DeferredCodecs::open_jpeg>(std::move(data), why);
}
std::unique_ptr<PictureSource> open_gif(Bytes data, std::string* why) {
    return open_with<&DeferredCodecs::open_gif>(std::move(data), why);
}
std::unique_ptr<PictureSource> open_tiff(Bytes data, std::string* why) {
    return open_with<&DeferredCodecs::open_tiff>(std::move(data), why);
}

}  // namespace ce::imaging
