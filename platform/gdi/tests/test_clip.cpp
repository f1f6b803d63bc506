// A DC with an origin and a clip (as a child window's DC on a shared surface) never
// writes outside its clip, whatever it draws.
#include <gtest/gtest.h>

#include <functional>

#include "gdi_test_util.h"
#include "objects.h"

using namespace gdi_test;

namespace {

// Draws with a range of GDI calls through a DC whose target is a plain pixel array, then searches
// the array for writes outside the permitted rectangles. The fixture puts the target into a new
// DC; acquire supplies surface, origin and clip, and changed collects the areas reported as drawn.
// The test shares the target with the DC, so it can reset and read the same pixels the drawing
// calls write. Detection rests on this fill value: a pixel that still equals it counts as not
// written.
constexpr uint32_t kUntouched = 0x00123456;

// A 40 x 30 surface; the DC's origin is (10, 5) and it may write two rectangles.
class ClippedTarget : public ce::gdi::Target {
public:
    ClippedTarget() : pixels(40 * 30, kUntouched) {}
    bool acquire(ce::gdi::Surface& s, POINT& origin, std::vector<RECT>& clip) override {
        // The surface borrows the vector's storage, so pixels must keep its size while the DC is
        // in use; refilling it in place is fine.
        s.top = reinterpret_cast<uint8_t*>(pixels.data());
        s.pitch = 40 * 4;
        s.width = 40;
        s.height = 30;
        s.format = ce::gdi::Format::XRGB32;
        origin = POINT{10, 5};
        clip = allowed;
        return true;
    }
    void changed(const RECT& r) override { reported.push_back(r); }

    // x and y are surface coordinates, as are the rectangles in allowed, with right and bottom
    // exclusive: (19, 14) is inside the first rectangle, (20, 14) is in the gap.
    bool inside(int x, int y) const {
        for (const RECT& r : allowed)
            if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
        return false;
    }

    std::vector<uint32_t> pixels;
    std::vector<RECT> allowed{{12, 7, 20, 15}, {25, 10, 32, 25}};
    std::vector<RECT> reported;
};

class ClippedDc : public ::testing::Test {
protected:
    void SetUp() override {
        auto dc = ce::gdi::new_dc();
        target = std::make_shared<ClippedTarget>();
        dc->target = target;
        hdc = ce::gdi::insert_dc(dc);
        SelectObject(hdc, GetStockObject(BLACK_BRUSH));
        SelectObject(hdc, pen = CreatePen(PS_SOLID, 3, RGB(255, 0, 0)));
        font = CreateFontIndirectW(&(lf = make_font(u"Tahoma", -20)));
        SelectObject(hdc, font);
    }
    void TearDown() override {
        // The DC goes first because GDI objects should not be deleted while they are selected into
        // a DC.
        DeleteDC(hdc);
        DeleteObject(pen);
        DeleteObject(font);
    }
    std::shared_ptr<ClippedTarget> target;
    HDC hdc = nullptr;
    HPEN pen = nullptr;
    HFONT font = nullptr;
    LOGFONTW lf{};
};

TEST_F(ClippedDc, NoPrimitiveWritesOutsideTheClip) {
    MemDc source(60, 60, RGB(0, 200, 0));
    const std::pair<const char*, std::function<void()>> draws[] = {
        {"FillRect",
         [&] {
             RECT r{-50, -50, 100, 100};
             FillRect(hdc, &r, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
         }},
        {"PatBlt", [&] { PatBlt(hdc, -50, -50, 200, 200, DSTINVERT); }},
        {"BitBlt", [&] { BitBlt(hdc, -20, -20, 100, 100, source.dc(), 0, 0, SRCCOPY); }},
        {"StretchBlt",
         [&] { StretchBlt(hdc, -20, -20, 100, 100, source.dc(), 0, 0, 7, 9, SRCINVERT); }},
        {"TransparentImage",
         [&] {
             TransparentImage(hdc, -30, -30, 120, 90, source.dc(), 0, 0, 60, 60, RGB(1, 2, 3));
         }},
        {"LineTo",
         [&] {
             // On the surface this line runs from (-30, -35) to (90, 75) and crosses both
             // rectangles; the next one lies at row 75, below the surface.
             MoveToEx(hdc, -40, -40, nullptr);
             LineTo(hdc, 80, 70);
             LineTo(hdc, -40, 70);
         }},
        {"Polyline",
         [&] {
             // The first segment runs along surface row 7, the top row of the first rectangle, so
             // a pen 3 wide straddles the clip's edge.
             POINT p[] = {{-5, 2}, {40, 2}, {40, 30}, {0, 30}};
             Polyline(hdc, p, 4);
         }},
        {"Rectangle", [&] { Rectangle(hdc, -10, -10, 50, 50); }},
        {"Ellipse", [&] { Ellipse(hdc, -10, -10, 40, 40); }},
        {"SetPixel",
         [&] {
             for (int y = -6; y < 30; ++y)
                 for (int x = -11; x < 40; ++x) SetPixel(hdc, x, y, 0xFF);
         }},
        {"DrawText",
         [&] {
             RECT r{-30, -5, 100, 60};
             DrawTextW(hdc, u"Clip \u0421\u043a\u0430\u043d \ubc29\uc1a1", -1, &r,
                       DT_NOCLIP | DT_WORDBREAK);
         }},
        {"TextOut",
         [&] {
             SetBkMode(hdc, OPAQUE);
             TextOutW(hdc, -8, 4, u"WWWWWWWW", 8);
         }},
    };
    for (const auto& [name, draw] : draws) {
        std::fill(target->pixels.begin(), target->pixels.end(), kUntouched);
        target->reported.clear();
        draw();
        int changed = 0;
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 40; ++x) {
                bool same = target->pixels[y * 40 + x] == kUntouched;
                if (!target->inside(x, y)) {
                    ASSERT_TRUE(same) << name << " wrote " << x << "," << y;
                }
                changed += !same;
            }
        }
        EXPECT_GT(changed, 0) << name << " drew nothing inside the clip";
        for (const RECT& r : target->reported) {
            // The limits are the box around both rectangles, so one report that spans the gap
            // between them is accepted.
            EXPECT_TRUE(r.left >= 12 && r.top >= 7 && r.right <= 32 && r.bottom <= 25) << name;
        }
        EXPECT_FALSE(target->reported.empty()) << name << " reported no change";
    }
}

TEST_F(ClippedDc, LogicalCoordinatesStartAtTheOrigin) {
    RECT r{2, 2, 3, 3};
    FillRect(hdc, &r, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // Logical (2, 2) plus the origin (10, 5) is surface (12, 7), the first writable pixel.
    EXPECT_EQ(target->pixels[7 * 40 + 12], 0x00FFFFFFu);
    EXPECT_EQ(GetPixel(hdc, 2, 2), RGB(255, 255, 255));
    EXPECT_EQ(SetPixel(hdc, -5, 0, 0), CLR_INVALID);  // outside the clip
}

}  // namespace
