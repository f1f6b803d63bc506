// The SoC codec library's PNG decoder on libpng: the file comes through the caller's read
// function; rows are decoded into the caller's heap buffer and reach the output size by
// nearest pixel. The instance memory holds the decoder's state between the calls.
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "ce/soc_codec.h"
#include "picture_source.h"

namespace {

constexpr uint32_t kMagic = 0x54504E47;  // "TPNG"
constexpr int kBandRows = 16;

struct PngState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    FILE* file = nullptr;
    TCC_READ_FUNC read = nullptr;
    unsigned width = 0, height = 0, out_width = 0, out_height = 0;
    size_t row_bytes = 0;
    bool interlaced = false;
    bool image_read = false;
    unsigned next_source_row = 0;  // rows read so far (non-interlaced)
    unsigned next_row = 0;         // next output row
    std::vector<uint32_t> column_map;

    ~PngState() { png_destroy_read_struct(&png, &info, nullptr); }
};

struct InstanceHeader {
    uint32_t magic;
    PngState* state;
};
static_assert(sizeof(InstanceHeader) <= TCC_PNG_INSTANCE_SIZE);

PngState* state_of(void* instance) {
    if (!instance) return nullptr;
    InstanceHeader h;
    std::memcpy(&h, instance, sizeof h);
    return h.magic == kMagic ? h.state : nullptr;
}

void set_state(void* instance, PngState* state) {
    InstanceHeader h{state ? kMagic : 0u, state};
    std::memcpy(instance, &h, sizeof h);
}

void end(void* instance) {
    delete state_of(instance);
    set_state(instance, nullptr);
}

void read_data(png_structp png, png_bytep out, size_t length) {
    auto* s = static_cast<PngState*>(png_get_io_ptr(png));
    if (s->read(out, 1, length, s->file) != length) png_error(png, "file ends early");
}

void on_warning(png_structp, png_const_charp) {}

unsigned source_row(const PngState* s, unsigned out_row) {
    return unsigned((uint64_t(2 * out_row + 1) * s->height) / (2 * s->out_height));
}

void put_row(const PngState* s, const png_byte* row, unsigned out_row, TCC_PUT_PIXEL put,
             void* user) {
    for (unsigned x = 0; x < s->out_width; ++x) {
        const png_byte* p = row + size_t(s->column_map[x]) * 4;
        put(user, p[0], p[1], p[2], out_row * s->out_width + x, x, out_row, TCC_SAMPLE_RGB);
    }
}

int init(TCC_PNG_INIT* rec, TCC_READ_FUNC read) {
    if (!rec->instance || !rec->file || !read || rec->out_width <= 0 || rec->out_height <= 0)
        return -1;
    end(rec->instance);
    auto* s = new (std::nothrow) PngState;
    if (!s) return -1;
    s->file = rec->file;
    s->read = read;
    s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, on_warning);
    if (s->png) s->info = png_create_info_struct(s->png);
    if (!s->info) {
        delete s;
        return -1;
    }
    if (setjmp(png_jmpbuf(s->png))) {
        delete s;
        return -1;
    }
    png_set_read_fn(s->png, s, read_data);
    png_read_info(s->png, s->info);
    s->width = png_get_image_width(s->png, s->info);
    s->height = png_get_image_height(s->png, s->info);
    if (!ce::imaging::picture_size_allowed(s->width, s->height) ||
        !ce::imaging::picture_size_allowed(unsigned(rec->out_width), unsigned(rec->out_height))) {
        delete s;
        return -1;
    }
    int colour = png_get_color_type(s->png, s->info);
    bool trns = png_get_valid(s->png, s->info, PNG_INFO_tRNS);
    rec->alpha = ((colour & PNG_COLOR_MASK_ALPHA) || trns) ? 1 : 0;
    png_set_expand(s->png);
    png_set_strip_16(s->png);
    png_set_gray_to_rgb(s->png);
    png_set_filler(s->png, 0xFF, PNG_FILLER_AFTER);
    s->interlaced = png_set_interlace_handling(s->png) > 1;
    png_read_update_info(s->png, s->info);
    s->row_bytes = png_get_rowbytes(s->png, s->info);
    if (s->row_bytes != size_t(s->width) * 4) {
        delete s;
        return -1;
    }
    s->out_width = unsigned(rec->out_width);
    s->out_height = unsigned(rec->out_height);
    s->column_map.resize(s->out_width);
    for (unsigned x = 0; x < s->out_width; ++x)
        s->column_map[x] = uint32_t((uint64_t(2 * x + 1) * s->width) / (2 * s->out_width));
    // One row at a time, or the whole picture when it is interlaced.
    rec->heap_size = unsigned(s->row_bytes * (s->interlaced ? s->height : 1));
    set_state(rec->instance, s);
    return 0;
}

int decode(TCC_PNG_DECODE* rec) {
    PngState* s = state_of(rec->instance);
    if (!s || !rec->heap || !rec->put_pixel) return -3;
    if (setjmp(png_jmpbuf(s->png))) {
        end(rec->instance);
        return -2;
    }
    if (s->interlaced && !s->image_read) {
        std::vector<png_bytep> rows(s->height);
        for (unsigned y = 0; y < s->height; ++y) rows[y] = rec->heap + size_t(y) * s->row_bytes;
        png_read_image(s->png, rows.data());
        s->image_read = true;
    }
    for (int band = 0; band < kBandRows && s->next_row < s->out_height; ++band) {
        unsigned want = source_row(s, s->next_row);
        const png_byte* row;
        if (s->interlaced) {
            row = rec->heap + size_t(want) * s->row_bytes;
        } else {
            while (s->next_source_row <= want) {
                png_read_row(s->png, rec->heap, nullptr);
                ++s->next_source_row;
            }
            row = rec->heap;
        }
        put_row(s, row, s->next_row, rec->put_pixel, rec->user);
        ++s->next_row;
    }
    if (s->next_row < s->out_height) return 1;
    end(rec->instance);
    return 0;
}

}  // namespace

int TCCXXX_PNG_Decode(int operation, void* record, TCC_READ_FUNC read) {
    if (!record) return -1;
    if (operation == PD_DEC_INIT) return init(static_cast<TCC_PNG_INIT*>(record), read);
    if (operation == PD_DEC_DECODE) return decode(static_cast<TCC_PNG_DECODE*>(record));
    return -1;
}
