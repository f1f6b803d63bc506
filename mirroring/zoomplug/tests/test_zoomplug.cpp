// The scaler on the system's Mesa, off screen (EGL_PLATFORM=surfaceless): frames against a
// bilinear reference on the CPU, the sizes it picks, the frames it hands back, its set-ups
// and the GL objects it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ce/kernel.h"
#include "ce/testing.h"
#include "zoomplug.h"

namespace {

namespace fs = std::filesystem;

// A card of gradients and blocks: red runs across, green down, blue in 64-pixel squares.
struct Rgb {
    int r, g, b;
};
Rgb card_pixel(int x, int y, int w, int h) {
    return {x * 255 / std::max(1, w - 1), y * 255 / std::max(1, h - 1),
            ((x / 64 + y / 64) % 2) * 255};
}

// The frame in the plug-in's format: 0 RGBA bytes, 2 RGB 5-6-5 in 16-bit words.
std::vector<uint8_t> make_card(int format, int w, int h) {
    std::vector<uint8_t> out(size_t(w) * h * (format == 0 ? 4 : 2));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Rgb p = card_pixel(x, y, w, h);
            size_t i = size_t(y) * w + x;
            if (format == 0) {
                out[i * 4] = uint8_t(p.r);
                out[i * 4 + 1] = uint8_t(p.g);
                out[i * 4 + 2] = uint8_t(p.b);
                out[i * 4 + 3] = 255;
            } else {
                auto v = uint16_t(((p.r >> 3) << 11) | ((p.g >> 2) << 5) | (p.b >> 3));
                std::memcpy(&out[i * 2], &v, 2);
            }
        }
    return out;
}

// Channel c of pixel i, in the format's own units (8 bits, or 5, 6, 5).
int channel(const uint8_t* frame, int format, size_t i, int c) {
    if (format == 0) return frame[i * 4 + size_t(c)];
    uint16_t v;
    std::memcpy(&v, frame + i * 2, 2);
    return c == 0 ? v >> 11 : c == 1 ? (v >> 5) & 63 : v & 31;
}

// GL's bilinear sampling of the source at each output pixel's centre, edges clamped; the
// largest difference from `got` over every channel.
int largest_difference(const std::vector<uint8_t>& src, int format, int sw, int sh,
                       const uint8_t* got, int ow, int oh) {
    int worst = 0;
    const int channels = format == 0 ? 4 : 3;
    for (int y = 0; y < oh; ++y) {
        double v = (y + 0.5) * sh / oh - 0.5;
        int y0 = int(std::floor(v));
        double fy = v - y0;
        int ya = std::clamp(y0, 0, sh - 1), yb = std::clamp(y0 + 1, 0, sh - 1);
        for (int x = 0; x < ow; ++x) {
            double u = (x + 0.5) * sw / ow - 0.5;
            int x0 = int(std::floor(u));
            double fx = u - x0;
            int xa = std::clamp(x0, 0, sw - 1), xb = std::clamp(x0 + 1, 0, sw - 1);
            for (int c = 0; c < channels; ++c) {
                auto at = [&](int px, int py) {
                    return channel(src.data(), format, size_t(py) * sw + px, c);
                };
                double top = at(xa, ya) * (1 - fx) + at(xb, ya) * fx;
                double bottom = at(xa, yb) * (1 - fx) + at(xb, yb) * fx;
                int want = int(std::lround(top * (1 - fy) + bottom * fy));
                int diff = std::abs(channel(got, format, size_t(y) * ow + x, c) - want);
                worst = std::max(worst, diff);
            }
        }
    }
    return worst;
}

struct Scaled {
    void* out = nullptr;
    int width = 0, height = 0;
    int rc = -1;
};

Scaled resample(void* src, int format, int sw, int sh, int want_w, int want_h) {
    Scaled s;
    s.width = want_w;
    s.height = want_h;
    s.rc = scale_resample(src, format, format == 0 ? 4 : 2, sw, sh, &s.out, &s.width, &s.height);
    return s;
}

// GLES calls of the test's own, on the context the plug-in made current on this thread.
struct GlProbe {
    HMODULE lib = LoadLibraryW(u"libGLESv2.dll");
    using IsFn = unsigned char (*)(unsigned);
    IsFn is_texture = reinterpret_cast<IsFn>(GetProcAddress(lib, "glIsTexture"));
    IsFn is_renderbuffer = reinterpret_cast<IsFn>(GetProcAddress(lib, "glIsRenderbuffer"));
    IsFn is_framebuffer = reinterpret_cast<IsFn>(GetProcAddress(lib, "glIsFramebuffer"));
    ~GlProbe() { FreeLibrary(lib); }

    static int live(IsFn is, unsigned names) {
        int n = 0;
        for (unsigned i = 1; i <= names; ++i) n += is(i) ? 1 : 0;
        return n;
    }
};

struct EglProbe {
    HMODULE lib = LoadLibraryW(u"libEGL.dll");
    using CurrentFn = void* (*)();
    CurrentFn current_context =
        reinterpret_cast<CurrentFn>(GetProcAddress(lib, "eglGetCurrentContext"));
    ~EglProbe() { FreeLibrary(lib); }
};

// Mesa unloads its driver at eglTerminate and strands what it allocated there; with the
// driver pinned first, the leak checker sees the plug-in's own allocations only.
class PinnedGlDriver : public ::testing::Environment {
public:
    void SetUp() override {
        HMODULE lib = LoadLibraryW(u"libEGL.dll");
        using GetDisplay = void* (*)(void*);
        using Initialize = unsigned (*)(void*, int*, int*);
        using Terminate = unsigned (*)(void*);
        auto get = reinterpret_cast<GetDisplay>(GetProcAddress(lib, "eglGetDisplay"));
        auto init = reinterpret_cast<Initialize>(GetProcAddress(lib, "eglInitialize"));
        auto term = reinterpret_cast<Terminate>(GetProcAddress(lib, "eglTerminate"));
        if (!get || !init || !term) return;
        void* display = get(nullptr);
        if (display && init(display, nullptr, nullptr)) {
            ce::kernel::pin_loaded_libraries();
            term(display);
        }
        FreeLibrary(lib);
    }
};
[[maybe_unused]] auto* const kPinnedGlDriver =
    ::testing::AddGlobalTestEnvironment(new PinnedGlDriver);

class Zoomplug : public ::testing::Test {
protected:
    void SetUp() override {
        std::string log = ce::testing::capture_stdout([&] { rc_ = scale_init(0, 4, 800, 480); });
        ASSERT_EQ(rc_, 0) << log;
        EXPECT_EQ(log,
                  "<INFO> scale_init - start !!!\n"
                  "<INFO> open_EGL_LoadLibrary - END - OK\n"
                  "<INFO> open_GL2_LoadLibrary - END - OK\n");
    }
    void TearDown() override {
        std::string log = ce::testing::capture_stdout([] { scale_deinit(); });
        EXPECT_EQ(log,
                  "<INFO> free_GL2_LoadLibrary - FreeLibrary is OK\n"
                  "<INFO> free_EGL_LoadLibrary - FreeLibrary is OK\n"
                  "<INFO> scale_deinit - End !!!\n");
    }
    int rc_ = -1;
};

TEST_F(Zoomplug, ScalesLikeBilinearSamplingWithTheOrientationKept) {
    struct Case {
        int format, sw, sh, ow, oh;
    };
    // The largest difference found on Mesa's llvmpipe is 1 (format 0) and 0 (format 2).
    constexpr int kBound = 2;
    for (auto c : {Case{0, 1280, 720, 800, 480}, Case{2, 1280, 720, 800, 480},
                   Case{2, 641, 361, 800, 480},  // odd rows of 5-6-5 are not 4-byte aligned
                   Case{0, 333, 201, 200, 120}}) {
        SCOPED_TRACE(::testing::Message() << "format " << c.format << " " << c.sw << "x" << c.sh);
        auto card = make_card(c.format, c.sw, c.sh);
        Scaled s = resample(card.data(), c.format, c.sw, c.sh, c.ow, c.oh);
        ASSERT_EQ(s.rc, 0);
        ASSERT_NE(s.out, card.data()) << "handed back unscaled";
        ASSERT_EQ(s.width, c.ow);
        ASSERT_EQ(s.height, c.oh);
        int worst = largest_difference(card, c.format, c.sw, c.sh,
                                       static_cast<const uint8_t*>(s.out), c.ow, c.oh);
        EXPECT_LE(worst, kBound);
        RecordProperty(
            "largest_difference_format_" + std::to_string(c.format) + "_" + std::to_string(c.sw),
            worst);
    }
}

TEST_F(Zoomplug, PicksTheOutputSize) {
    struct Case {
        int sw, sh, want_w, want_h, ow, oh;
    };
    for (auto c : {Case{480, 800, 800, 480, 288, 480},   // portrait keeps its aspect
                   Case{1280, 720, 801, 481, 800, 480},  // odd sizes lose one
                   Case{720, 720, 800, 480, 800, 480}}) {
        auto card = make_card(0, c.sw, c.sh);
        Scaled s = resample(card.data(), 0, c.sw, c.sh, c.want_w, c.want_h);
        EXPECT_EQ(s.rc, 0);
        EXPECT_NE(s.out, card.data());
        EXPECT_EQ(s.width, c.ow) << c.sw << "x" << c.sh;
        EXPECT_EQ(s.height, c.oh) << c.sw << "x" << c.sh;
    }
}

TEST_F(Zoomplug, HandsTheFrameBackWhenItCannotScale) {
    struct Case {
        const char* what;
        int format, bpp, sw, sh, want_w;
        bool null_frame;
    };
    auto big = make_card(0, 16385, 16);  // one column past every GL limit Mesa has
    for (auto c : {
             Case{"wanted width 9", 0, 4, 64, 48, 9, false},
             Case{"format 1", 1, 3, 64, 48, 800, false},
             Case{"format 0 at 2 bytes", 0, 2, 64, 48, 800, false},
             Case{"a null frame", 0, 4, 64, 48, 800, true},
             Case{"width 0", 0, 4, 0, 48, 800, false},
             Case{"height 0", 0, 4, 64, 0, 800, false},
             Case{"negative width", 0, 4, -64, 48, 800, false},
             Case{"negative height", 0, 4, 64, -48, 800, false},
             Case{"above GL's limit", 0, 4, 16385, 16, 800, false},
         }) {
        void* src = c.null_frame ? nullptr : big.data();
        void* out = reinterpret_cast<void*>(1);
        int w = c.want_w, h = 480;
        EXPECT_EQ(scale_resample(src, c.format, c.bpp, c.sw, c.sh, &out, &w, &h), 0) << c.what;
        EXPECT_EQ(out, src) << c.what;
        EXPECT_EQ(w, c.sw) << c.what;
        EXPECT_EQ(h, c.sh) << c.what;
    }
    // The plug-in is still at work after them all.
    auto card = make_card(0, 64, 48);
    Scaled s = resample(card.data(), 0, 64, 48, 40, 30);
    EXPECT_NE(s.out, card.data());

    scale_deinit();
    s = resample(card.data(), 0, 64, 48, 40, 30);
    EXPECT_EQ(s.rc, 0);
    EXPECT_EQ(s.out, card.data()) << "after scale_deinit";
    EXPECT_EQ(s.width, 64);
    ASSERT_EQ(scale_init(0, 4, 800, 480), 0);  // for TearDown
}

TEST(ZoomplugInit, AnUnsupportedFormatIsToldAndEveryFrameHandedBack) {
    std::string log;
    int rc = -1;
    log = ce::testing::capture_stdout([&] { rc = scale_init(1, 3, 800, 480); });
    EXPECT_EQ(rc, 0);
    EXPECT_NE(log.find("<ERROR> Out of range supported openGL resampler ....ColorFormat must be "
                       "0, or 2\n"),
              std::string::npos)
        << log;
    std::vector<uint8_t> frame(64 * 48 * 3);
    void* out = nullptr;
    int w = 800, h = 480;
    EXPECT_EQ(scale_resample(frame.data(), 1, 3, 64, 48, &out, &w, &h), 0);
    EXPECT_EQ(out, frame.data());
    scale_deinit();
}

TEST_F(Zoomplug, ASetUpIsKeptForItsSizeAndRebuiltForAnother) {
    EglProbe egl;
    auto card = make_card(0, 320, 240);
    Scaled first = resample(card.data(), 0, 320, 240, 200, 120);
    void* context = egl.current_context();
    ASSERT_NE(context, nullptr);
    Scaled again = resample(card.data(), 0, 320, 240, 200, 120);
    EXPECT_EQ(again.out, first.out) << "the same buffer";
    EXPECT_EQ(egl.current_context(), context) << "the same set-up";

    Scaled other = resample(card.data(), 0, 320, 240, 100, 60);
    ASSERT_EQ(other.width, 100);
    EXPECT_LE(
        largest_difference(card, 0, 320, 240, static_cast<const uint8_t*>(other.out), 100, 60), 2)
        << "the rebuilt set-up scales";
    Scaled back = resample(card.data(), 0, 320, 240, 200, 120);
    EXPECT_LE(
        largest_difference(card, 0, 320, 240, static_cast<const uint8_t*>(back.out), 200, 120), 2);
}

// A set-up that fails once it has taken the new size is forgotten: the next frame of that
// size builds it again instead of drawing into the broken one.
TEST(ZoomplugInit, AFailedSetUpIsTriedAgain) {
    const fs::path shim = fs::canonical("/proc/self/exe").parent_path() / "libzoomplug_glshim.so";
    ce::kernel::register_program(u"\\Windows\\libGLESv2.dll", shim);
    ASSERT_EQ(scale_init(0, 4, 800, 480), 0);
    HMODULE lib = LoadLibraryW(u"libGLESv2.dll");
    auto fail_storage =
        reinterpret_cast<void (*)(int)>(GetProcAddress(lib, "zoomplug_shim_fail_storage"));
    ASSERT_NE(fail_storage, nullptr);

    auto card = make_card(0, 64, 48);
    fail_storage(1);
    Scaled s = resample(card.data(), 0, 64, 48, 40, 30);
    EXPECT_EQ(s.out, card.data()) << "the failed set-up hands the frame back";
    s = resample(card.data(), 0, 64, 48, 40, 30);
    ASSERT_NE(s.out, card.data()) << "the next frame builds the set-up again";
    EXPECT_LE(largest_difference(card, 0, 64, 48, static_cast<const uint8_t*>(s.out), 40, 30), 2);
    FreeLibrary(lib);
    scale_deinit();
}

TEST_F(Zoomplug, AlternatingSizesLeaveNoGlObjectBehind) {
    GlProbe gl;
    ASSERT_NE(gl.is_renderbuffer, nullptr);
    auto a = make_card(0, 64, 48), b = make_card(0, 96, 64);
    for (int i = 0; i < 1000; ++i) {
        bool odd = i % 2;
        Scaled s = resample(odd ? b.data() : a.data(), 0, odd ? 96 : 64, odd ? 64 : 48, 40, 30);
        ASSERT_NE(s.out, odd ? b.data() : a.data()) << "frame " << i;
    }
    constexpr unsigned kNames = 4096;
    EXPECT_EQ(GlProbe::live(gl.is_texture, kNames), 1);
    EXPECT_EQ(GlProbe::live(gl.is_renderbuffer, kNames), 1);
    EXPECT_EQ(GlProbe::live(gl.is_framebuffer, kNames), 1);

    // Wanted sizes that alternate rebuild the whole set-up each time.
    for (int i = 0; i < 50; ++i) {
        Scaled s = resample(a.data(), 0, 64, 48, i % 2 ? 40 : 50, 30);
        ASSERT_NE(s.out, a.data()) << "frame " << i;
    }
    EXPECT_EQ(GlProbe::live(gl.is_renderbuffer, kNames), 1);
}

// scale_init with one library of the program table pointed elsewhere: -1, the line, and
// nothing ready.
void expect_init_unbound(const char16_t* ce_name, const fs::path& file, const char* line) {
    ce::kernel::register_program(ce_name, file);
    int rc = 0;
    std::string log = ce::testing::capture_stdout([&] { rc = scale_init(0, 4, 800, 480); });
    EXPECT_EQ(rc, -1);
    EXPECT_NE(log.find(line), std::string::npos) << log;
    std::vector<uint8_t> frame(64 * 48 * 4);
    Scaled s = resample(frame.data(), 0, 64, 48, 40, 30);
    EXPECT_EQ(s.out, frame.data());
}

TEST(ZoomplugInit, AnEglLackingAnEntryPointGivesMinusOneAndItsPosition) {
    expect_init_unbound(u"\\Windows\\libEGL.dll",
                        fs::canonical("/proc/self/exe").parent_path() / "libzoomplug_eglstub.so",
                        "<ERROR> open_EGL_LoadLibrary - load funtion -8- Error 127\n");
}

TEST(ZoomplugInit, AMissingGlesGivesMinusOneAndTheSystemError) {
    expect_init_unbound(u"\\Windows\\libGLESv2.dll", "/nonexistent/libGLESv2.so.2",
                        "<ERROR> open_GL2_LoadLibrary - not found loadLibrary 126\n");
}

TEST(ZoomplugLibrary, ExportsItsThreeFunctionsByName) {
    HMODULE lib = LoadLibraryW(u"zoomplug.dll");
    ASSERT_NE(lib, nullptr) << GetLastError();
    for (const char* name : {"scale_init", "scale_resample", "scale_deinit"})
        EXPECT_NE(GetProcAddress(lib, name), nullptr) << name;
    EXPECT_EQ(GetProcAddress(lib, "set_up"), nullptr) << "nothing else leaves it";
    FreeLibrary(lib);
}

}  // namespace
