// The scaling plug-in's frames per second, 1280 x 720 to 800 x 480 in formats 0 (RGBA) and
// 2 (5-6-5), upload and read-back included. Format 0 against a bare OpenGL ES 2 program doing
// the same upload, draw and read-back on the same driver (bare_gles2.h), its yardstick; both
// formats against pixman's bilinear scaling of the same frame on the CPU, for the record;
// and a frame whose wanted size changes (the whole set-up rebuilt) against a frame of the
// same size.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bare_gles2.h"
#include "bench_main.h"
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

// The plug-in's format 0 and the bare program, on a pbuffer and on a framebuffer, taking
// turns a batch of frames each, so the machine's load falls on all three alike. Each side has
// a context of its own on the plug-in's display, current while it runs; the bare program's
// first frames are checked against the plug-in's. The time is the plug-in's per frame, the
// counters each side's (ms a frame) and the plug-in's against the faster bare target.
void BM_AgainstBareGles2(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    constexpr int kBatch = 10;
    auto src = frame(4);
    void* theirs = nullptr;
    int w = kOutW, h = kOutH;
    auto zoomplug = [&] {
        w = kOutW;
        h = kOutH;
        scale_resample(src.data(), 0, 4, kSrcW, kSrcH, &theirs, &w, &h);
    };
    zoomplug();
    if (theirs == src.data()) return state.SkipWithError("the plug-in did not scale the frame");
    const std::vector<uint8_t> plugin(static_cast<uint8_t*>(theirs),
                                      static_cast<uint8_t*>(theirs) + size_t(kOutW) * kOutH * 4);
    std::vector<uint8_t> out(plugin.size());
    BareGles2 bare[2];
    const BareGles2::Target targets[2] = {BareGles2::Target::kPbuffer,
                                          BareGles2::Target::kFramebuffer};
    int worst = 0;
    for (int i = 0; i < 2; ++i) {
        const bool opened = bare[i].open(kSrcW, kSrcH, kOutW, kOutH, targets[i]);
        if (opened) bare[i].frame(src.data(), out.data());
        bare[i].yield();
        if (!opened) return state.SkipWithError("no GLES2 context");
        for (size_t k = 0; k < out.size(); ++k)
            worst = std::max(worst, std::abs(out[k] - plugin[k]));
    }
    if (worst > 8) return state.SkipWithError("the bare program's pixels are not the plug-in's");
    double zoomplug_s = 0, bare_s[2] = {0, 0};
    int64_t frames = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int k = 0; k < kBatch; ++k) zoomplug();
        const std::chrono::duration<double> batch = Clock::now() - t0;
        zoomplug_s += batch.count();
        for (int i = 0; i < 2; ++i) {
            bare[i].resume();
            const auto t1 = Clock::now();
            for (int k = 0; k < kBatch; ++k) bare[i].frame(src.data(), out.data());
            bare_s[i] += std::chrono::duration<double>(Clock::now() - t1).count();
            bare[i].yield();
        }
        frames += kBatch;
        state.SetIterationTime(batch.count() / kBatch);
    }
    for (auto& b : bare) b.close();
    if (frames == 0) return;
    const double per = 1e3 / static_cast<double>(frames);
    state.counters["zoomplug_ms"] = zoomplug_s * per;
    state.counters["pbuffer_ms"] = bare_s[0] * per;
    state.counters["framebuffer_ms"] = bare_s[1] * per;
    state.counters["ratio"] = zoomplug_s / std::min(bare_s[0], bare_s[1]);
    state.counters["max_diff"] = worst;
}
BENCHMARK(BM_AgainstBareGles2)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);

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

int report(bench::Run& run) {
    scale_deinit();
    std::printf("\nzoomplug against pixman's bilinear scaling of the same frame (time ratio):\n");
    for (const char* f : {"0", "2"}) {
        const std::string format = f;
        if (double r = run.ratio("BM_Zoomplug/" + format + "/real_time",
                                 "BM_Pixman/" + format + "/real_time");
            r > 0)
            std::printf("  format %s  %8.2f x\n", f, r);
    }
    const std::string turns = "BM_AgainstBareGles2/iterations:60/manual_time";
    if (double r = run.counter(turns, "ratio"); r > 0)
        std::printf(
            "zoomplug against a bare OpenGL ES 2 program on the same driver, format 0 "
            "(taking turns): %8.2f x (%.2f ms a frame; bare %.2f ms on a pbuffer, %.2f ms "
            "on a framebuffer)\n",
            r, run.counter(turns, "zoomplug_ms"), run.counter(turns, "pbuffer_ms"),
            run.counter(turns, "framebuffer_ms"));
    if (double r = run.ratio("BM_ZoomplugRebuild/real_time", "BM_Zoomplug/0/real_time"); r > 0)
        std::printf("a size change (set-up rebuilt) against a same-size frame: %8.2f x\n", r);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    auto prepare = [](bench::Run& run) {
        setenv("EGL_PLATFORM", "surfaceless", 0);
        // Mesa's shader cache in the run's folder, not the user's.
        setenv("MESA_SHADER_CACHE_DIR", (run.dir() / "shader-cache").c_str(), 1);
        if (scale_init(0, 4, kOutW, kOutH) == 0) return 0;
        std::fprintf(stderr, "bench_zoomplug: scale_init failed\n");
        return 1;
    };
    return bench::bench_main(argc, argv, {.prepare = prepare, .report = report});
}
