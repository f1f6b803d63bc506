// Drawing costs of a skinned screen, each against memcpy of one 800 x 480 XRGB frame:
// a full-screen SRCCOPY, a colour-keyed full-screen TransparentImage, a typical repaint
// (background, 15 keyed buttons, 10 texts) and one 20-character caption with a warm cache.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_main.h"
#include "ce/gdi.h"

namespace {

constexpr int kW = 800, kH = 480;

struct Dc {
    Dc(int w, int h, COLORREF colour) {
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateCompatibleBitmap(dc, w, h);
        old = SelectObject(dc, bitmap);
        HBRUSH b = CreateSolidBrush(colour);
        RECT r{0, 0, w, h};
        FillRect(dc, &r, b);
        DeleteObject(b);
    }
    ~Dc() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
};

// A source with magenta in every other 8 x 8 block, so the key test branches for real.
void key_pattern(HDC dc, int w, int h) {
    HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
    for (int y = 0; y < h; y += 8)
        for (int x = (y / 8) % 2 * 8; x < w; x += 16) {
            RECT r{x, y, x + 8, y + 8};
            FillRect(dc, &r, magenta);
        }
    DeleteObject(magenta);
}

void caption(HDC dc, const char16_t* text, RECT r) {
    LOGFONTW lf{};
    lf.lfHeight = 24;
    lf.lfWeight = FW_BOLD;
    lf.lfQuality = CLEARTYPE_QUALITY;
    std::memcpy(lf.lfFaceName, u"Tahoma", sizeof(u"Tahoma"));
    HFONT font = CreateFontIndirectW(&lf);  // the skin kit makes one per call
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0xCC, 0xCC, 0xCC));
    DrawTextW(dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, old);
    DeleteObject(font);
}

void BM_Memcpy(benchmark::State& state) {
    std::vector<uint32_t> a(kW * kH, 1), b(kW * kH);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * 4);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
}

void BM_BitBltFullScreen(benchmark::State& state) {
    Dc src(kW, kH, RGB(10, 20, 30)), dst(kW, kH, 0);
    for (auto _ : state) BitBlt(dst.dc, 0, 0, kW, kH, src.dc, 0, 0, SRCCOPY);
}

void BM_TransparentImageFullScreen(benchmark::State& state) {
    Dc src(kW, kH, RGB(10, 20, 30)), dst(kW, kH, 0);
    key_pattern(src.dc, kW, kH);
    for (auto _ : state) {
        TransparentImage(dst.dc, 0, 0, kW, kH, src.dc, 0, 0, kW, kH, RGB(255, 0, 255));
    }
}

void BM_FullRepaint(benchmark::State& state) {
    Dc background(kW, kH, RGB(30, 40, 90)), button(120, 60, RGB(50, 80, 160)), buffer(kW, kH, 0);
    key_pattern(button.dc, 120, 60);
    for (auto _ : state) {
        BitBlt(buffer.dc, 0, 0, kW, kH, background.dc, 0, 0, SRCCOPY);
        for (int i = 0; i < 15; ++i) {
            int x = 10 + (i % 5) * 155, y = 100 + (i / 5) * 110;
            TransparentImage(buffer.dc, x, y, 120, 60, button.dc, 0, 0, 120, 60, RGB(255, 0, 255));
        }
        for (int i = 0; i < 10; ++i) {
            caption(buffer.dc, u"Track 07 / Album",
                    RECT{10 + (i % 2) * 400, 20 + (i / 2) * 80, 390 + (i % 2) * 400,
                         60 + (i / 2) * 80});
        }
    }
}

void BM_DrawTextCaptionWarm(benchmark::State& state) {
    Dc buffer(400, 60, 0);
    caption(buffer.dc, u"Scan the FM band now", RECT{0, 0, 400, 60});  // fill the caches
    for (auto _ : state) caption(buffer.dc, u"Scan the FM band now", RECT{0, 0, 400, 60});
}

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_BitBltFullScreen);
BENCHMARK(BM_TransparentImageFullScreen);
BENCHMARK(BM_FullRepaint);
BENCHMARK(BM_DrawTextCaptionWarm);

// Keeps each run's time per iteration so that ratios can follow the table.
}  // namespace

int main(int argc, char** argv) {
    auto report = [](bench::Run& run) {
        run.print_against(
            bench::format("\nratios against memcpy of one 800 x 480 XRGB frame (%.1f us):\n",
                          run.time(run.peer()) / 1000.0),
            "  %-32s %8.2f x\n");
        return 0;
    };
    return bench::bench_main(argc, argv, {.peer = "BM_Memcpy", .report = report});
}
