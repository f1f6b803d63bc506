// The status strip: its picture for a fixed time (golden), what it reads from the unit
// (local time, Sys_Mute), and that it paints nothing outside the strip of its layout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "StatusStrip.h"
#include "Topstrip.h"
#include "ce/gdi.h"
#include "ce/gdi_golden.h"
#include "ce/gdi_image.h"
#include "ce/systime.h"
#include "ce/testing.h"
#include "system/UnitProtocol.h"
#include "system/UnitReports.h"

namespace {

constexpr COLORREF kBackground = RGB(0x30, 0x50, 0x70);
constexpr uint32_t kBackgroundPixel = 0x305070;

// An application's 800 x 480 back buffer.
class Buffer {
public:
    Buffer() {
        dc_ = CreateCompatibleDC(nullptr);
        bmp_ = CreateCompatibleBitmap(dc_, 800, 480);
        old_ = SelectObject(dc_, bmp_);
        HBRUSH b = CreateSolidBrush(kBackground);
        RECT all{0, 0, 800, 480};
        FillRect(dc_, &all, b);
        DeleteObject(b);
    }
    ~Buffer() {
        SelectObject(dc_, old_);
        DeleteObject(bmp_);
        DeleteDC(dc_);
    }
    HDC dc() const { return dc_; }
    ce::gdi::Image image() const { return *ce::gdi::dc_image(dc_); }

private:
    HDC dc_;
    HBITMAP bmp_;
    HGDIOBJ old_;
};

SYSTEMTIME at(WORD h, WORD m) {
    SYSTEMTIME t{};
    t.wYear = 2026;
    t.wMonth = 12;
    t.wDay = 19;
    t.wHour = h;
    t.wMinute = m;
    return t;
}

ce::gdi::Image strip_rows(const ce::gdi::Image& full) {
    ce::gdi::Image out;
    out.width = 800;
    out.height = topstrip::kStripBottom - topstrip::kStripTop;
    for (int y = topstrip::kStripTop; y < topstrip::kStripBottom; ++y)
        for (int x = 0; x < 800; ++x) out.pixels.push_back(full.at(x, y));
    return out;
}

// Pixels outside `keep` still show the background.
int touched_outside(const ce::gdi::Image& img, RECT keep) {
    int n = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            bool inside = x >= keep.left && x < keep.right && y >= keep.top && y < keep.bottom;
            if (!inside && img.at(x, y) != kBackgroundPixel) ++n;
        }
    return n;
}

TEST(StatusStrip, LooksAsItsGoldenPictureForAFixedTime) {
    // Top: full width, muted, 12:34. Below: half width, not muted, 09:05.
    Buffer full, half;
    topstrip::draw_strip(full.dc(), {at(12, 34), true, topstrip::Layout::Full});
    topstrip::draw_strip(half.dc(), {at(9, 5), false, topstrip::Layout::Half});
    auto a = strip_rows(full.image());
    auto b = strip_rows(half.image());
    ce::gdi::Image both = a;
    both.height += b.height;
    both.pixels.insert(both.pixels.end(), b.pixels.begin(), b.pixels.end());

    // Anti-aliased glyph edges may move a little with the font build.
    auto problem = ce::gdi::compare_golden(
        ce::testing::source_dir() / "unit/topstrip/tests/golden/status_strip.png", both, 40);
    EXPECT_FALSE(problem) << *problem;
}

TEST(StatusStrip, PaintsOnlyTheStripOfItsLayout) {
    for (auto layout : {topstrip::Layout::Full, topstrip::Layout::Half}) {
        Buffer buf;
        topstrip::draw_strip(buf.dc(), {at(23, 59), true, layout});
        auto img = buf.image();
        RECT r = topstrip::strip_rect(layout);
        EXPECT_EQ(touched_outside(img, r), 0) << static_cast<int>(layout);
        EXPECT_NE(img.at(r.left + 1, r.top + 10), kBackgroundPixel);
        EXPECT_NE(img.at(r.right - 1, r.bottom - 1), kBackgroundPixel);
    }
}

TEST(StatusStrip, TheMuteMarkAppearsOnlyWhenMuted) {
    Buffer muted, loud;
    topstrip::draw_strip(muted.dc(), {at(10, 0), true, topstrip::Layout::Full});
    topstrip::draw_strip(loud.dc(), {at(10, 0), false, topstrip::Layout::Full});
    auto a = muted.image(), b = loud.image();
    int differ = 0;
    for (int y = topstrip::kStripTop; y < topstrip::kStripBottom; ++y)
        for (int x = 0; x < 800; ++x) {
            if (a.at(x, y) == b.at(x, y)) continue;
            ++differ;
            EXPECT_TRUE(x >= 800 - 128 && x < 800 - 100) << x << "," << y;
        }
    EXPECT_GT(differ, 50);
}

TEST(StatusStrip, TheExportsDrawTheUnitsLocalTimeAndMuteState) {
    SYSTEMTIME now = at(8, 7);
    ASSERT_TRUE(SetLocalTime(&now));
    struct Case {
        DWORD mute;
        bool marked;
    };
    for (Case c : {Case{1, true}, Case{0, false}, Case{2, false}}) {
        ASSERT_TRUE(WriteSharedDword(REG_KEY_SYSTEMINFO, REG_SYS_MUTE, c.mute));
        Buffer drawn, expected;
        ASSERT_TRUE(StatusBar_Resize(drawn.dc(), 0));
        ASSERT_TRUE(StatusBar_UpdateALL(drawn.dc()));
        topstrip::draw_strip(expected.dc(), {at(8, 7), c.marked, topstrip::Layout::Full});
        EXPECT_EQ(drawn.image().pixels, expected.image().pixels) << "Sys_Mute " << c.mute;
    }
}

TEST(StatusStrip, ResizeSwitchesTheLayoutAndRefusesOtherModes) {
    Buffer buf;
    EXPECT_FALSE(StatusBar_Resize(buf.dc(), 2));
    EXPECT_FALSE(StatusBar_Resize(nullptr, 1));
    EXPECT_FALSE(StatusBar_UpdateALL(nullptr));
    ASSERT_TRUE(StatusBar_Resize(buf.dc(), 1));
    EXPECT_EQ(touched_outside(buf.image(), topstrip::strip_rect(topstrip::Layout::Half)), 0);
    Buffer later;
    ASSERT_TRUE(StatusBar_UpdateALL(later.dc()));  // the layout stays until switched back
    EXPECT_EQ(touched_outside(later.image(), topstrip::strip_rect(topstrip::Layout::Half)), 0);
    ASSERT_TRUE(StatusBar_Resize(later.dc(), 0));
    EXPECT_NE(later.image().at(799, 470), kBackgroundPixel);
}

}  // namespace
