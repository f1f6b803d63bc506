// The SoC codec library's JPEG decoder on libjpeg-turbo: the file comes through the
// caller's read function, libjpeg's DCT scaling takes it near the output size, and rows
// are picked by nearest pixel to reach the output size exactly.
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <new>

#include "ce/soc_codec.h"
#include "ce/types.h"
#include "jpeg_errors.h"

namespace {

constexpr size_t kInputChunk = 4096;
constexpr int kBandRows = 16;
constexpr unsigned kMaxOutputSide = 16384;

}  // namespace

struct TCC_JPEG_CONTEXT {
    jpeg_decompress_struct cinfo;
    ce::imaging::JpegErrors err;
    jpeg_source_mgr src;
    FILE* file;
    TCC_READ_FUNC read;
    TCC_FREE_FUNC release;
    unsigned char* input;
    bool truncated;
    bool started;
    bool gray_as_ycbcr;
    unsigned out_width, out_height;
    unsigned next_row;     // next output row
    unsigned have_row;     // source rows read so far
    uint32_t* column_map;  // in the caller's resize buffer
    TCC_JPEG_OUTPUT* output;
};

namespace {

TCC_JPEG_CONTEXT* of(j_decompress_ptr cinfo) {
    return reinterpret_cast<TCC_JPEG_CONTEXT*>(reinterpret_cast<char*>(cinfo) -
                                               offsetof(TCC_JPEG_CONTEXT, cinfo));
}

void init_source(j_decompress_ptr) {}

boolean fill_input(j_decompress_ptr cinfo) {
    TCC_JPEG_CONTEXT* c = of(cinfo);
    size_t n = c->read(c->input, 1, kInputChunk, c->file);
    if (n == 0) {
        // Ends early: an end marker lets libjpeg stop; the decode reports the truncation.
        static const JOCTET kEoi[2] = {0xFF, JPEG_EOI};
        c->truncated = true;
        c->src.next_input_byte = kEoi;
        c->src.bytes_in_buffer = 2;
        return TRUE;
    }
    c->src.next_input_byte = c->input;
    c->src.bytes_in_buffer = n;
    return TRUE;
}

void skip_input(j_decompress_ptr cinfo, long count) {
    TCC_JPEG_CONTEXT* c = of(cinfo);
    while (count > 0) {
        if (c->src.bytes_in_buffer == 0) fill_input(cinfo);
        size_t n = std::min(static_cast<size_t>(count), c->src.bytes_in_buffer);
        c->src.next_input_byte += n;
        c->src.bytes_in_buffer -= n;
        count -= static_cast<long>(n);
        if (c->truncated) return;
    }
}

void term_source(j_decompress_ptr) {}

void destroy(TCC_JPEG_CONTEXT* c, TCC_FREE_FUNC release) {
    jpeg_destroy_decompress(&c->cinfo);
    if (c->input) release(c->input);
    c->~TCC_JPEG_CONTEXT();
    release(c);
}

int clamp8(int v) {
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

}  // namespace

int TCCXXX_JPEGDEC_Init2(TCC_JPEG_CONTEXT** context, FILE* file, int out_width, int out_height,
                         unsigned char* resize_buffer, TCC_JPEG_OUTPUT* output, TCC_READ_FUNC read,
                         TCC_MALLOC_FUNC allocate, TCC_FREE_FUNC release) {
    if (!context || !file || !resize_buffer || !output || !read || !allocate || !release) return -1;
    *context = nullptr;
    if (out_width <= 0 || out_height <= 0 || unsigned(out_width) > kMaxOutputSide ||
        unsigned(out_height) > kMaxOutputSide)
        return -1;
    void* memory = allocate(sizeof(TCC_JPEG_CONTEXT));
    if (!memory) return -1;
    auto* c = new (memory) TCC_JPEG_CONTEXT{};
    c->file = file;
    c->read = read;
    c->release = release;
    c->out_width = unsigned(out_width);
    c->out_height = unsigned(out_height);
    c->output = output;
    c->column_map = reinterpret_cast<uint32_t*>(resize_buffer);
    c->err.attach(c->cinfo);
    if (setjmp(c->err.jump)) {
        destroy(c, release);
        return -1;
    }
    jpeg_create_decompress(&c->cinfo);
    c->input = static_cast<unsigned char*>(allocate(kInputChunk));
    if (!c->input) {
        destroy(c, release);
        return -1;
    }
    c->src = jpeg_source_mgr{
        nullptr, 0, init_source, fill_input, skip_input, jpeg_resync_to_restart, term_source};
    c->cinfo.src = &c->src;
    if (jpeg_read_header(&c->cinfo, TRUE) != JPEG_HEADER_OK || c->truncated ||
        c->cinfo.jpeg_color_space == JCS_CMYK || c->cinfo.jpeg_color_space == JCS_YCCK) {
        destroy(c, release);
        return -1;
    }
    // The smallest DCT scale that still covers the output size.
    for (unsigned denom : {8u, 4u, 2u, 1u}) {
        if ((c->cinfo.image_width + denom - 1) / denom >= c->out_width &&
            (c->cinfo.image_height + denom - 1) / denom >= c->out_height) {
            c->cinfo.scale_num = 1;
            c->cinfo.scale_denom = denom;
            break;
        }
    }
    c->cinfo.out_color_space = JCS_RGB;
    jpeg_calc_output_dimensions(&c->cinfo);
    output->image_width = c->cinfo.image_width;
    output->image_height = c->cinfo.image_height;
    output->out_format = TCC_JPEG_OUT_YCBCR;
    output->Calc_Buf = unsigned(size_t(c->out_width) * sizeof(TCC_JPEG_SAMPLE) +
                                size_t(c->cinfo.output_width) * 3);
    *context = c;
    return 0;
}

int TCCXXX_JPEGDEC_Decode(TCC_JPEG_CONTEXT* c, void* bits, unsigned char* work_buffer, int,
                          TCC_JPEG_ROWS rows) {
    if (!c || !work_buffer || !rows) return -1;
    if (setjmp(c->err.jump)) return -1;
    if (!c->started) {
        bool ycbcr = c->output->out_format == TCC_JPEG_OUT_YCBCR;
        c->gray_as_ycbcr = ycbcr && c->cinfo.jpeg_color_space == JCS_GRAYSCALE;
        c->cinfo.out_color_space = c->gray_as_ycbcr ? JCS_GRAYSCALE : ycbcr ? JCS_YCbCr : JCS_RGB;
        jpeg_start_decompress(&c->cinfo);
        if (c->truncated) return -2;
        for (unsigned x = 0; x < c->out_width; ++x)
            c->column_map[x] =
                uint32_t((uint64_t(2 * x + 1) * c->cinfo.output_width) / (2 * c->out_width));
        c->started = true;
    }
    auto* samples = reinterpret_cast<TCC_JPEG_SAMPLE*>(work_buffer);
    JSAMPROW line = work_buffer + size_t(c->out_width) * sizeof(TCC_JPEG_SAMPLE);
    const int comps = c->cinfo.output_components;
    const int kind = c->output->out_format == TCC_JPEG_OUT_RGB ? TCC_SAMPLE_RGB : TCC_SAMPLE_YCBCR;
    for (int band = 0; band < kBandRows && c->next_row < c->out_height; ++band) {
        unsigned want = unsigned((uint64_t(2 * c->next_row + 1) * c->cinfo.output_height) /
                                 (2 * c->out_height));
        while (c->have_row <= want) {
            if (jpeg_read_scanlines(&c->cinfo, &line, 1) != 1) return -1;
            ++c->have_row;
        }
        if (c->truncated) return -2;
        for (unsigned x = 0; x < c->out_width; ++x) {
            const JSAMPLE* p = line + size_t(c->column_map[x]) * size_t(comps);
            TCC_JPEG_SAMPLE& s = samples[x];
            if (comps == 1) {
                s.v0 = p[0];
                s.v1 = s.v2 = c->gray_as_ycbcr ? 128 : p[0];
            } else {
                s.v0 = p[0];
                s.v1 = p[1];
                s.v2 = p[2];
            }
            s.index = c->next_row * c->out_width + x;
            s.column = x;
            s.row = c->next_row;
        }
        rows(bits, samples, int(c->out_width), kind);
        ++c->next_row;
    }
    if (c->next_row < c->out_height) return 1;
    jpeg_abort_decompress(&c->cinfo);  // the rest of the file is not needed
    return 0;
}

void TCCXXX_JPEGDEC_Release(TCC_JPEG_CONTEXT* c) {
    if (c) destroy(c, c->release);
}

void TCCXXX_JPEGDEC_ConvertSamples(const TCC_JPEG_SAMPLE* samples, int count, void* bits) {
    auto* out = static_cast<uint16_t*>(bits);
    for (int i = 0; i < count; ++i) {
        const TCC_JPEG_SAMPLE& s = samples[i];
        int64_t y = s.v0, cb = s.v1 - 128, cr = s.v2 - 128;
        int r = clamp8(int(y + ((1470103 * cr) >> 20)));
        int g = clamp8(int(y - ((360857 * cb) >> 20) - ((748830 * cr) >> 20)));
        int b = clamp8(int(y + ((1858076 * cb) >> 20)));
        out[s.index] = uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
    }
}
