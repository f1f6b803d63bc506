// The SoC codec library's GIF decoder on the imaging API's giflib composer: each call
// composes the next frame and scales it into the caller's RGB565 output; the frame delay
// is reported, never slept.
#include <cstring>
#include <new>

#include "soc_file.h"

struct TCC_GIF_CONTEXT {
    std::unique_ptr<ce::imaging::PictureSource> source;
    unsigned out_width = 0, out_height = 0;
    UINT next_frame = 0;
    std::vector<uint32_t> frame;
};

namespace {

// The codec keeps its frames on its own heap; the caller's working memory is checked
// only for its presence and size, as the library's interface asks for it.
constexpr unsigned kWorkingMemory = 4096;

bool output_allowed(int w, int h, int kind) {
    return kind == TCC_GIF_OUT_RGB565 && w > 0 && h > 0 &&
           uint64_t(w) * uint64_t(h) * 2 <= TCC_GIF_MAX_FRAME_BYTES;
}

}  // namespace

unsigned TCCXXX_GIF_GetMemSize(int out_width, int out_height, int out_kind) {
    return output_allowed(out_width, out_height, out_kind) ? kWorkingMemory : 0;
}

TCC_GIF_CONTEXT* TCCXXX_GIF_Init(const TCC_GIF_INIT* init, TCC_GIF_INFO* info) {
    if (!init || !info || !init->file || !init->read || !init->memory ||
        init->memory_size < kWorkingMemory ||
        !output_allowed(init->out_width, init->out_height, init->out_kind))
        return nullptr;
    ce::imaging::Bytes data;
    if (!ce::imaging::read_all(init->file, init->read, data)) return nullptr;
    if (data.size() < 6 ||
        (std::memcmp(data.data(), "GIF87a", 6) != 0 && std::memcmp(data.data(), "GIF89a", 6) != 0))
        return nullptr;
    auto source = ce::imaging::open_gif(std::move(data), nullptr);
    if (!source || !ce::imaging::picture_size_allowed(source->info().Width, source->info().Height))
        return nullptr;
    auto* context = new (std::nothrow) TCC_GIF_CONTEXT;
    if (!context) return nullptr;
    context->out_width = unsigned(init->out_width);
    context->out_height = unsigned(init->out_height);
    *info = TCC_GIF_INFO{source->info().Width, source->info().Height, source->frame_count()};
    context->source = std::move(source);
    return context;
}

int TCCXXX_GIF_Decode(TCC_GIF_CONTEXT* context, void** bits, int info[9]) {
    if (!context || !bits || !*bits || !info) return -1;
    auto& source = *context->source;
    const UINT index = context->next_frame;
    if (!source.select_frame(index)) return -2;
    ce::imaging::Pixels pixels;
    if (!ce::imaging::decode_all(source, pixels)) return -3;
    auto* out = static_cast<uint16_t*>(*bits);
    for (unsigned y = 0; y < context->out_height; ++y) {
        const uint32_t* line =
            pixels.argb.data() +
            size_t(ce::imaging::nearest(y, context->out_height, pixels.height)) * pixels.width;
        for (unsigned x = 0; x < context->out_width; ++x)
            out[size_t(y) * context->out_width + x] = ce::imaging::to_rgb565(
                line[ce::imaging::nearest(x, context->out_width, pixels.width)]);
    }
    std::memset(info, 0, 9 * sizeof(int));
    info[0] = int(context->out_width);
    info[1] = int(context->out_height);
    info[2] = int(index);
    info[3] = int(source.frame_count());
    info[5] = source.frame_delay(index);
    context->next_frame = (index + 1) % source.frame_count();
    return int(index);
}

void TCCXXX_GIF_Release(TCC_GIF_CONTEXT* context) {
    delete context;
}
