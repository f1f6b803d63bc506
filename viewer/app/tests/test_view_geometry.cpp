// The viewer's picture geometry (fit, centring, pan limits), its zoom steps, the manual
// pages' labels and the thread base.
#include <gtest/gtest.h>

#include <atomic>

#include "CWorkThread.h"
#include "ViewGeometry.h"

namespace leafshow {
namespace {

const RECT kScreen{0, 0, 800, 480};

std::string str(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}

TEST(PictureRect, SmallPicturesKeepTheirSizeAndLargeOnesAreFitted) {
    struct Case {
        UINT w, h, zoom;
        const char* want;
    };
    for (auto c : {Case{400, 300, 100, "200,90 600,390"},
                   Case{1600, 1200, 100, "80,0 720,480"},  // ratio 40: 640 x 480
                   Case{6000, 4000, 100, "40,0 760,480"},  // ratio 12: 720 x 480
                   Case{400, 300, 50, "300,165 500,315"},
                   Case{800, 100, 100, "0,190 800,290"}}) {  // as wide as the screen: fitted
        Pan pan;
        EXPECT_EQ(str(picture_rect(c.w, c.h, 800, 480, c.zoom, kScreen, kScreen, pan)), c.want)
            << c.w << "x" << c.h << " at " << c.zoom;
    }
    Pan pan;
    EXPECT_EQ(str(picture_rect(0, 10, 800, 480, 100, kScreen, kScreen, pan)), "0,0 0,0");
}

TEST(PictureRect, AZoomedPictureIsDraggedOnlyToItsEdges) {
    // 1600 x 1200 at 200 %: 1280 x 960 centred, so 240 spare on each side, 240 above and below.
    Pan pan;
    pan.dx = 100;
    EXPECT_EQ(str(picture_rect(1600, 1200, 800, 480, 200, kScreen, kScreen, pan)),
              "-140,-240 1140,720");
    pan = Pan{};
    pan.dx = 5000;  // far past the left edge: stops with the picture's left edge at 0
    pan.dy = -5000;
    EXPECT_EQ(str(picture_rect(1600, 1200, 800, 480, 200, kScreen, kScreen, pan)),
              "0,-480 1280,480");
    EXPECT_EQ(pan.pan_x, -5000 + 240);
    EXPECT_EQ(pan.pan_y, 5000 - 240);

    // At 100 % the drag moves nothing.
    pan = Pan{};
    pan.dx = 300;
    EXPECT_EQ(str(picture_rect(1600, 1200, 800, 480, 100, kScreen, kScreen, pan)), "80,0 720,480");

    // A side smaller than the window stays centred: 800 x 100 at 200 % is 1600 x 200.
    pan = Pan{};
    pan.dx = -100;
    pan.dy = 70;
    EXPECT_EQ(str(picture_rect(800, 100, 800, 480, 200, kScreen, kScreen, pan)),
              "-500,140 1100,340");
}

TEST(Zoom, StepsDoubleAndHalveWithinTheirLimits) {
    std::vector<UINT> in, out;
    for (UINT z = 100, i = 0; i < 6; ++i) in.push_back(z = zoom_in(z));
    for (UINT z = 100, i = 0; i < 4; ++i) out.push_back(z = zoom_out(z));
    EXPECT_EQ(in, (std::vector<UINT>{200, 400, 800, 1600, 1600, 1600}));
    EXPECT_EQ(out, (std::vector<UINT>{50, 25, 25, 25}));
    EXPECT_EQ(zoom_in(25), 50u);
}

TEST(ManualLabels, PagesAreNumberedInPairs) {
    struct Case {
        const char16_t* name;
        const char16_t* label;
    };
    for (auto c : {Case{u"manual_01.jpg", u"PAGE1"}, Case{u"manual_02.jpg", u"PAGE2 - PAGE3"},
                   Case{u"manual_07.jpg", u"PAGE12 - PAGE13"},
                   Case{u"Manual_20.JPG", u"PAGE38 - PAGE39"}, Case{u"MANUAL_21.JPG", u"PAGE40"},
                   Case{u"manual_22.jpg", u" "}, Case{u"manual_00.jpg", u" "},
                   Case{u"manual_7.jpg", u" "}, Case{u"photo.jpg", u" "}, Case{u"", u" "}})
        EXPECT_EQ(manual_page_label(c.name), c.label);
}

struct Counter : CWorkThread {
    std::atomic<int> runs{0};
    DWORD Run() override {
        ++runs;
        return 7;
    }
};

TEST(WorkThread, StartsOnceRunsAndIsJoined) {
    Counter t;
    ASSERT_TRUE(t.Start());
    EXPECT_FALSE(t.Start()) << "a thread is held already";
    HANDLE h = t.GetThreadHandle();
    ASSERT_EQ(WaitForSingleObject(h, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(h, &code));
    EXPECT_EQ(code, 7u);
    ASSERT_TRUE(t.Join());
    EXPECT_EQ(t.GetThreadHandle(), nullptr);
    EXPECT_EQ(t.runs, 1);
}

}  // namespace
}  // namespace leafshow
