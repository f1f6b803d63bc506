// The scaling plug-in's frames per second, 1280 x 720 to 800 x 480 in formats 0 (RGBA) and
// 2 (5-6-5), upload and read-back included, each against pixman's bilinear scaling of the
// same frame on the CPU; and a frame whose wanted size changes (the whole set-up rebuilt)
// against a frame of the same size.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "zoomplug.h"

namespace {

constexpr int kSrcW = 1280, kSrcH = 720, kOutW = 800, kOutH = 480;

std::vector<uint8_t> frame(int bytes_per_pixel) {
    std::vector<uint8_t> f(size_t(kSrcW) * kSrcH * bytes_per_pixel);
    for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint8_t>(i * 7 + i / 5120);
    return f;
}

void BM_Zoomplug(benchmark::State& state) {
    const int format = static_cast<int>(state.range(0));
    const int bpp = format == 0 ? 4 : 2;
    auto src = frame(bpp);
    for (auto _ : state) {
        void* out = nullptr;
        int w = kOutW, h = kOutH;
        scale_resample(src.data(), format, bpp, kSrcW, kSrcH, &out, &w, &h);
        if (out == src.data()) state.SkipWithError("the frame was not scaled");
        benchmark::DoNotOptimize(out);
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Zoomplug)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Pixman(benchmark::State& state) {
    const int format = static_cast<int>(state.range(0));
    const int bpp = format == 0 ? 4 : 2;
    const pixman_format_code_t code = format == 0 ? PIXMAN_a8b8g8r8 : PIXMAN_r5g6b5;
    auto src = frame(bpp);
    std::vector<uint8_t> dst(size_t(kOutW) * kOutH * bpp);
    pixman_image_t* s = pixman_image_create_bits(
        code, kSrcW, kSrcH, reinterpret_cast<uint32_t*>(src.data()), kSrcW * bpp);
    pixman_image_t* d = pixman_image_create_bits(
        code, kOutW, kOutH, reinterpret_cast<uint32_t*>(dst.data()), kOutW * bpp);
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(double(kSrcW) / kOutW),
                                pixman_double_to_fixed(double(kSrcH) / kOutH));
    pixman_image_set_transform(s, &t);
    pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, kOutW, kOutH);
        benchmark::DoNotOptimize(dst.data());
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    pixman_image_unref(d);
    pixman_image_unref(s);
}
BENCHMARK(BM_Pixman)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every frame asks for another size than the one before: pbuffer, context, program,
// texture and buffer are made anew each time.
void BM_ZoomplugRebuild(benchmark::State& state) {
    auto src = frame(4);
    bool other = false;
    for (auto _ : state) {
        void* out = nullptr;
        int w = other ? kOutW - 2 : kOutW, h = kOutH;
        other = !other;
        scale_resample(src.data(), 0, 4, kSrcW, kSrcH, &out, &w, &h);
        if (out == src.data()) state.SkipWithError("the frame was not scaled");
    }
}
BENCHMARK(BM_ZoomplugRebuild)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    setenv("EGL_PLATFORM", "surfaceless", 0);
    benchmark::Initialize(&argc, argv);
    if (scale_init(0, 4, kOutW, kOutH) != 0) {
        std::fprintf(stderr, "bench_zoomplug: scale_init failed\n");
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    scale_deinit();
    auto at = [&](const char* name) {
        auto it = reporter.times.find(name);
        return it == reporter.times.end() ? 0.0 : it->second;
    };
    std::printf("\nzoomplug against pixman's bilinear scaling of the same frame (time ratio):\n");
    for (const char* f : {"0", "2"}) {
        double z = at((std::string("BM_Zoomplug/") + f + "/real_time").c_str());
        double p = at((std::string("BM_Pixman/") + f + "/real_time").c_str());
        if (z > 0 && p > 0) std::printf("  format %s  %8.2f x\n", f, z / p);
    }
    double rebuild = at("BM_ZoomplugRebuild/real_time"), same = at("BM_Zoomplug/0/real_time");
    if (rebuild > 0 && same > 0)
        std::printf("a size change (set-up rebuilt) against a same-size frame: %8.2f x\n",
                    rebuild / same);
    benchmark::Shutdown();
    return 0;
}
