// Decoding a 1600 x 1200 JPEG through the imaging API (stream, decoder, new bitmap, the
// Decode loop), against libjpeg-turbo decoding the same file into the same 32-bit pixels.
// The picture is made at start by ImageMagick.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_main.h"
#include "ce/imaging.h"
#include "ce/memory.h"
#define XMD_H
#include <jpeglib.h>

using ce::com::ComPtr;

namespace {

// The compressed file, filled once by make_jpeg() before the benchmarks and read by both, so they
// decode identical bytes from memory and no disk time is measured.
std::vector<uint8_t> g_jpeg;

bool make_jpeg(const std::filesystem::path& dir) {
    const std::string path = (dir / "plasma.jpg").string();
    // The fixed seed makes the random plasma repeat from run to run with the same ImageMagick.
    std::string command =
        "/usr/bin/convert-im6.q16 -size 1600x1200 -seed 7 plasma:fractal "
        "-quality 90 '" +
        path + "'";
    // A missing program also ends here, as the shell then exits non-zero.
    if (std::system(command.c_str()) != 0) return false;
    std::ifstream in(path, std::ios::binary);
    g_jpeg.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !g_jpeg.empty();
}

void BM_LibjpegDecode(benchmark::State& state) {
    // Allocated once, outside the timed loop, whereas the imaging side makes a new bitmap in each
    // iteration.
    std::vector<uint32_t> pixels(1600 * 1200);
    for (auto _ : state) {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        // The error manager must be in place before the decompressor is created, as creation can
        // already report errors through it.
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, g_jpeg.data(), g_jpeg.size());
        jpeg_read_header(&cinfo, TRUE);
        // Must stand between reading the header, which sets a default colour space, and the start
        // of decompression, which fixes the output format. Four bytes a pixel is what lets a row
        // fill 1600 entries of the vector.
        cinfo.out_color_space = JCS_EXT_BGRA;
        jpeg_start_decompress(&cinfo);
        while (cinfo.output_scanline < cinfo.output_height) {
            // output_scanline moves on with each row read, so the target is worked out anew: row 2
            // starts at pixel 3200.
            JSAMPROW row = reinterpret_cast<JSAMPROW>(&pixels[cinfo.output_scanline * 1600]);
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(pixels.data());
    }
}

void BM_ImagingApiDecode(benchmark::State& state) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ComPtr<IImagingFactory> f;
    CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                     f.put_void());
    for (auto _ : state) {
        // A new block each time, because the stream made with TRUE below owns it and frees it on
        // its last release. The copy is therefore part of the measured time.
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, g_jpeg.size());
        std::memcpy(GlobalLock(block), g_jpeg.data(), g_jpeg.size());
        GlobalUnlock(block);
        ComPtr<IStream> stream;
        CreateStreamOnHGlobal(block, TRUE, stream.put());
        ComPtr<IImageDecoder> decoder;
        ImageInfo info{};
        ComPtr<IBitmapImage> bitmap;
        if (FAILED(f->CreateImageDecoder(stream.get(), DecoderInitFlagBuiltIn1st, decoder.put())) ||
            FAILED(decoder->GetImageInfo(&info)) ||
            FAILED(f->CreateNewBitmap(info.Width, info.Height, info.PixelFormat, bitmap.put()))) {
            state.SkipWithError("imaging API refused the picture");
            break;
        }
        decoder->BeginDecode(bitmap.as<IImageSink>().get(), nullptr);
        HRESULT hr;
        // E_PENDING means that the decoder has more to do; any other result ends the loop and is
        // handed to EndDecode.
        while ((hr = decoder->Decode()) == E_PENDING) {
        }
        decoder->EndDecode(hr);
        benchmark::DoNotOptimize(bitmap.get());
    }
    // The factory is released by hand because its destructor would run only after CoUninitialize.
    f.reset();
    CoUninitialize();
}

BENCHMARK(BM_LibjpegDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImagingApiDecode)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    auto prepare = [](bench::Run& run) {
        if (make_jpeg(run.dir())) return 0;
        std::fprintf(stderr, "bench_imaging: ImageMagick (convert-im6.q16) is needed\n");
        return 1;
    };
    auto report = [](bench::Run& run) {
        // The ratio is printed only when positive.
        if (double r = run.ratio("BM_ImagingApiDecode", "BM_LibjpegDecode"); r > 0)
            std::printf(
                "\nimaging API decode of a 1600 x 1200 JPEG (%zu bytes): %.2f x libjpeg-turbo\n",
                g_jpeg.size(), r);
        return 0;
    };
    return bench::bench_main(argc, argv, {.prepare = prepare, .report = report});
}
