#pragma once
// The SoC's software picture codecs as the viewer calls them: each reads its file through
// the caller's stdio functions, decodes straight to the caller's output size (reducing or
// enlarging by nearest pixel) and hands out pixels through the caller's callbacks, a band
// of rows per call, so that a decode step returns > 0 while rows remain, 0 when the
// picture is complete and < 0 on an error.
#include <cstddef>
#include <cstdio>

using TCC_READ_FUNC = size_t (*)(void* buffer, size_t size, size_t count, FILE* file);
using TCC_SEEK_FUNC = int (*)(FILE* file, long offset, int origin);
using TCC_MALLOC_FUNC = void* (*)(size_t size);
using TCC_FREE_FUNC = void (*)(void* block);

// Sample kinds handed to the callbacks.
#define TCC_SAMPLE_YCBCR 0
#define TCC_SAMPLE_RGB 1

// One output pixel: the `user` pointer of the codec record the decode runs on (so that each
// decode writes into its own picture), three samples (Y Cb Cr or R G B), its index in the
// output picture (row x output width + column), and its column and row.
using TCC_PUT_PIXEL = void (*)(void* user, int v0, int v1, int v2, unsigned index, unsigned column,
                               unsigned row, int kind);

// ---- JPEG -------------------------------------------------------------------------------

struct TCC_JPEG_SAMPLE {
    int v0, v1, v2;
    unsigned index;
    unsigned column;
    unsigned row;
};
// A row of output pixels at a time, with the `bits` of the decode step that calls it.
using TCC_JPEG_ROWS = void (*)(void* bits, const TCC_JPEG_SAMPLE* samples, int count, int kind);

#define TCC_JPEG_OUT_YCBCR 0
#define TCC_JPEG_OUT_RGB 1

// Filled by TCCXXX_JPEGDEC_Init2; the caller may then set out_format.
struct TCC_JPEG_OUTPUT {
    unsigned Calc_Buf;                   // bytes of work buffer the decode step needs
    int out_format;                      // TCC_JPEG_OUT_RGB or TCC_JPEG_OUT_YCBCR (the default)
    unsigned image_width, image_height;  // the picture's own size
};

struct TCC_JPEG_CONTEXT;

// 0 on success with *context set; < 0 when the file is no JPEG the codec decodes. The
// resize buffer must hold 8 bytes per pixel of the longer output side (4096 at least).
int TCCXXX_JPEGDEC_Init2(TCC_JPEG_CONTEXT** context, FILE* file, int out_width, int out_height,
                         unsigned char* resize_buffer, TCC_JPEG_OUTPUT* output, TCC_READ_FUNC read,
                         TCC_MALLOC_FUNC allocate, TCC_FREE_FUNC release);
// The decode step; `bits` is handed to `rows` as it is.
int TCCXXX_JPEGDEC_Decode(TCC_JPEG_CONTEXT* context, void* bits, unsigned char* work_buffer,
                          int reserved, TCC_JPEG_ROWS rows);
void TCCXXX_JPEGDEC_Release(TCC_JPEG_CONTEXT* context);
// YCbCr samples to RGB565 pixels of `bits` at their indices (JFIF equations).
void TCCXXX_JPEGDEC_ConvertSamples(const TCC_JPEG_SAMPLE* samples, int count, void* bits);

// ---- PNG --------------------------------------------------------------------------------

#define PD_DEC_INIT 0
#define PD_DEC_DECODE 1

#define TCC_PNG_INSTANCE_SIZE 49412

// 40 bytes. The caller fills the first five fields; PD_DEC_INIT fills alpha and heap_size.
struct TCC_PNG_INIT {
    int out_width;
    int out_height;
    void* instance;  // TCC_PNG_INSTANCE_SIZE bytes, zeroed
    FILE* file;
    unsigned file_size;
    int alpha;           // 1 when the picture carries alpha
    unsigned heap_size;  // bytes of heap the decode needs (the caller gives 4 x as much)
};
static_assert(sizeof(void*) != 8 || sizeof(TCC_PNG_INIT) == 40);

struct TCC_PNG_DECODE {
    void* instance;  // the init record's instance memory
    unsigned char* heap;
    int output_kind;  // passed to nothing; the pixels come as TCC_SAMPLE_RGB
    TCC_PUT_PIXEL put_pixel;
    void* user;  // handed to put_pixel
};

// PD_DEC_INIT: `record` is a TCC_PNG_INIT, `read` the read function; -1 on failure, else 0.
// PD_DEC_DECODE: `record` is a TCC_PNG_DECODE; > 0 call again, 0 done, < 0 error code.
// After the last step (or an error) the instance holds nothing more to free.
int TCCXXX_PNG_Decode(int operation, void* record, TCC_READ_FUNC read);

// ---- BMP --------------------------------------------------------------------------------

// Every depth the unit's BMP reader takes (1, 4, 8 bits with palettes, RLE4 and RLE8,
// 16, 24 and 32 bits), reduced or enlarged to the output size.
struct TCC_BMP_CONTEXT {
    unsigned line_width;  // output pixels per row; the work buffer holds 8 bytes for each
    unsigned image_width, image_height;
    void* user;  // handed to the pixel callback; the caller sets it after Init
    struct TCC_BMP_STATE* state;
};

// Reads the whole file through `read`; null when it is no BMP the codec decodes, or an
// output side is 0 or above 16384.
TCC_BMP_CONTEXT* TCCXXX_BMP_Init(FILE* file, TCC_READ_FUNC read, int out_height, int out_width);
// A band of output rows through `put` (TCC_SAMPLE_RGB): > 0 call again, 0 complete, < 0 an
// error code. The seek function is not needed: the file was read whole at Init.
int TCCXXX_BMP_Decode(TCC_BMP_CONTEXT* context, TCC_SEEK_FUNC seek, TCC_PUT_PIXEL put,
                      unsigned char* work_buffer);
void TCCXXX_BMP_Release(TCC_BMP_CONTEXT* context);

// ---- GIF --------------------------------------------------------------------------------

#define TCC_GIF_OUT_RGB565 6

// Largest output frame, in bytes of RGB565.
#define TCC_GIF_MAX_FRAME_BYTES 12288000u

// Bytes of working memory the codec needs for this output; 0 when the output is refused
// (a side of 0, a kind other than TCC_GIF_OUT_RGB565, or a frame above the largest).
unsigned TCCXXX_GIF_GetMemSize(int out_width, int out_height, int out_kind);

struct TCC_GIF_INIT {
    FILE* file;
    TCC_READ_FUNC read;
    TCC_SEEK_FUNC seek;
    int out_width, out_height;
    int out_kind;  // TCC_GIF_OUT_RGB565
    void* memory;  // TCCXXX_GIF_GetMemSize bytes at least
    unsigned memory_size;
};

struct TCC_GIF_INFO {
    unsigned image_width, image_height;  // the logical screen
    unsigned frame_count;
};

struct TCC_GIF_CONTEXT;

// Reads the whole file; null when it is no GIF, its screen is above 16 megapixels, or the
// init record is refused.
TCC_GIF_CONTEXT* TCCXXX_GIF_Init(const TCC_GIF_INIT* init, TCC_GIF_INFO* info);
// Composes the next frame (with the frames before it, as an animation shows them) into
// *bits, output width x height RGB565 pixels, by nearest pixel. info[0..1]: output width and
// height, info[2]: the frame's index, info[3]: the frame count, info[5]: its delay in
// hundredths of a second; the rest 0. The call after the last frame gives the first again.
// Returns the frame's index, or < 0 on an error. It never waits.
int TCCXXX_GIF_Decode(TCC_GIF_CONTEXT* context, void** bits, int info[9]);
void TCCXXX_GIF_Release(TCC_GIF_CONTEXT* context);
