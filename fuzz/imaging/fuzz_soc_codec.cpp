// The SoC codec library's JPEG, PNG, BMP and GIF decoders on any bytes, read through fread from a
// memory file as the viewer reads a picture file, at a small output size.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ce/soc_codec.h"

namespace {

constexpr int kW = 40, kH = 30;
uint16_t g_out[kW * kH];

void rows(void* bits, const TCC_JPEG_SAMPLE* s, int n, int kind) {
    if (bits != g_out) __builtin_trap();
    if (kind == TCC_SAMPLE_YCBCR) return TCCXXX_JPEGDEC_ConvertSamples(s, n, g_out);
    for (int i = 0; i < n; ++i) {
        if (s[i].index >= kW * kH) __builtin_trap();
        g_out[s[i].index] = uint16_t(s[i].v0 + s[i].v1 + s[i].v2);
    }
}

void user_pixel(void* user, int r, int g, int b, unsigned index, unsigned, unsigned, int) {
    if (index >= kW * kH) __builtin_trap();
    static_cast<uint16_t*>(user)[index] = uint16_t(r + g + b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::vector<uint8_t> copy(data, data + size);
    if (FILE* f = fmemopen(copy.data(), size, "rb")) {
        unsigned char resize[4096];
        TCC_JPEG_CONTEXT* ctx = nullptr;
        TCC_JPEG_OUTPUT out{};
        if (TCCXXX_JPEGDEC_Init2(&ctx, f, kW, kH, resize, &out, std::fread, std::malloc,
                                 std::free) == 0) {
            out.out_format = size % 2 ? TCC_JPEG_OUT_RGB : TCC_JPEG_OUT_YCBCR;
            std::vector<unsigned char> work(out.Calc_Buf + 4);
            while (TCCXXX_JPEGDEC_Decode(ctx, g_out, work.data(), 0, rows) > 0) {
            }
            TCCXXX_JPEGDEC_Release(ctx);
        }
        std::fclose(f);
    }
    if (FILE* f = fmemopen(copy.data(), size, "rb")) {
        std::vector<unsigned char> instance(TCC_PNG_INSTANCE_SIZE);
        TCC_PNG_INIT init{kW, kH, instance.data(), f, unsigned(size), 0, 0};
        if (TCCXXX_PNG_Decode(PD_DEC_INIT, &init, std::fread) == 0) {
            std::vector<unsigned char> heap(size_t(init.heap_size) * 4);
            TCC_PNG_DECODE dec{instance.data(), heap.data(), 0, user_pixel, g_out};
            while (TCCXXX_PNG_Decode(PD_DEC_DECODE, &dec, nullptr) > 0) {
            }
        }
        std::fclose(f);
    }
    if (FILE* f = fmemopen(copy.data(), size, "rb")) {
        if (TCC_BMP_CONTEXT* ctx = TCCXXX_BMP_Init(f, std::fread, kH, kW)) {
            ctx->user = g_out;
            std::vector<unsigned char> work(size_t(ctx->line_width) * 8);
            while (TCCXXX_BMP_Decode(ctx, std::fseek, user_pixel, work.data()) > 0) {
            }
            TCCXXX_BMP_Release(ctx);
        }
        std::fclose(f);
    }
    if (FILE* f = fmemopen(copy.data(), size, "rb")) {
        std::vector<unsigned char> memory(TCCXXX_GIF_GetMemSize(kW, kH, TCC_GIF_OUT_RGB565));
        TCC_GIF_INIT init{f,  std::fread,         std::fseek,    kW,
                          kH, TCC_GIF_OUT_RGB565, memory.data(), unsigned(memory.size())};
        TCC_GIF_INFO info{};
        if (TCC_GIF_CONTEXT* ctx = TCCXXX_GIF_Init(&init, &info)) {
            void* bits = g_out;
            int frame[9];
            // The first frames and the wrap to the first.
            for (unsigned i = 0; i < 4 && TCCXXX_GIF_Decode(ctx, &bits, frame) >= 0; ++i) {
            }
            TCCXXX_GIF_Release(ctx);
        }
        std::fclose(f);
    }
    return 0;
}
