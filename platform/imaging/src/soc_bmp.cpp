// The SoC codec library's BMP decoder on the platform's BMP reader: the file is read whole
// at Init and decoded at the first step; each step hands out a band of output rows.
#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "ce/gdi_image.h"
#include "soc_file.h"

struct TCC_BMP_STATE {
    ce::imaging::Bytes file;
    ce::gdi::Image image;
    bool decoded = false;
    unsigned out_width = 0, out_height = 0, next_row = 0;
};

namespace {

constexpr unsigned kMaxOutputSide = 16384;
constexpr unsigned kBandRows = 16;

// BITMAPFILEHEADER, then a core (12-byte) or a longer info header.
bool bmp_size(const ce::imaging::Bytes& d, unsigned& w, unsigned& h) {
    auto le = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = v << 8 | d[at + size_t(i)];
        return v;
    };
    if (d.size() < 26 || d[0] != 'B' || d[1] != 'M') return false;
    uint32_t header = le(14, 4);
    if (header == 12) {
        w = le(18, 2);
        h = le(20, 2);
    } else if (header >= 40 && d.size() >= 54) {
        int32_t sw = int32_t(le(18, 4)), sh = int32_t(le(22, 4));
        if (sw <= 0 || sh == 0 || sh == INT32_MIN) return false;
        w = unsigned(sw);
        h = unsigned(sh < 0 ? -sh : sh);
    } else {
        return false;
    }
    return w > 0 && h > 0;
}

}  // namespace

TCC_BMP_CONTEXT* TCCXXX_BMP_Init(FILE* file, TCC_READ_FUNC read, int out_height, int out_width) {
    if (!file || !read || out_width <= 0 || out_height <= 0 ||
        unsigned(out_width) > kMaxOutputSide || unsigned(out_height) > kMaxOutputSide)
        return nullptr;
    auto* state = new (std::nothrow) TCC_BMP_STATE;
    if (!state) return nullptr;
    unsigned w = 0, h = 0;
    if (!ce::imaging::read_all(file, read, state->file) || !bmp_size(state->file, w, h)) {
        delete state;
        return nullptr;
    }
    state->out_width = unsigned(out_width);
    state->out_height = unsigned(out_height);
    auto* context = new (std::nothrow) TCC_BMP_CONTEXT{unsigned(out_width), w, h, nullptr, state};
    if (!context) delete state;
    return context;
}

int TCCXXX_BMP_Decode(TCC_BMP_CONTEXT* context, TCC_SEEK_FUNC, TCC_PUT_PIXEL put,
                      unsigned char* work_buffer) {
    if (!context || !context->state || !put || !work_buffer) return -1;
    TCC_BMP_STATE& s = *context->state;
    if (!s.decoded) {
        auto image = ce::gdi::decode_bmp(s.file);
        if (!image) return -2;
        s.image = std::move(*image);
        s.file = {};
        s.decoded = true;
    }
    if (s.next_row >= s.out_height) return 0;
    const unsigned w = unsigned(s.image.width), h = unsigned(s.image.height);
    const unsigned end = std::min(s.out_height, s.next_row + kBandRows);
    for (; s.next_row < end; ++s.next_row) {
        const unsigned row = s.next_row;
        const uint32_t* line =
            s.image.pixels.data() + size_t(ce::imaging::nearest(row, s.out_height, h)) * w;
        for (unsigned x = 0; x < s.out_width; ++x) {
            uint32_t p = line[ce::imaging::nearest(x, s.out_width, w)];
            put(context->user, int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF),
                row * s.out_width + x, x, row, TCC_SAMPLE_RGB);
        }
    }
    return s.next_row < s.out_height ? 1 : 0;
}

void TCCXXX_BMP_Release(TCC_BMP_CONTEXT* context) {
    if (!context) return;
    delete context->state;
    delete context;
}
