#include "filters/caption_filters.h"
#include "filters/duplicator.h"
#include "filters/soc_filters_registry.h"

#include <mutex>

namespace ce::media {

void register_soc_filters() {
    static std::once_flag once;
    std::call_once(once, [] {
        register_demux();
        register_decoders();
        register_audio_renderer();
        register_video_renderer();
        register_caption_filters();
        register_video_duplicator();
    });
}

}  // namespace ce::media
