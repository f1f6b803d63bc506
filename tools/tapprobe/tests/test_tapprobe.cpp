// tapprobe: sample conversion and the coordinates' text, a stroke drawn through every sample
// even when they all arrive before the window handles one, strokes touched one touch at a
// time kept apart, Clear and Exit.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Ink.h"
#include "ToolTest.h"
#include "ce/ui_control.h"

namespace {

namespace control = ce::ui::control;
using tooltest::pixel;

TEST(Tapprobe, SamplesAreQuarterPixelsAndCoordinatesShowThreeDigits) {
    struct Case {
        POINT sample, origin, client;
    };
    const Case cases[] = {
        {{403, 403}, {0, 0}, {100, 100}},
        {{403, 803}, {10, 20}, {90, 180}},
        {{-5, 3}, {0, 0}, {-2, 0}},  // an arithmetic shift
    };
    for (const Case& c : cases) {
        POINT p = InkToClient(c.sample, c.origin);
        EXPECT_EQ(p.x, c.client.x);
        EXPECT_EQ(p.y, c.client.y);
    }
    WCHAR text[32];
    InkCoordinates(POINT{7, 123}, text);
    EXPECT_EQ(std::u16string(text), u"x = 007 y = 123");
}

class Ink : public ::testing::Test {
protected:
    void SetUp() override {
        hwnd = CreateInkWindow(nullptr);
        ASSERT_NE(hwnd, nullptr);
        tooltest::drain();
    }
    void TearDown() override {
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
    }
    HWND hwnd = nullptr;
};

// A wavy stroke of `n` samples, one pixel apart in x.
std::vector<POINT> stroke(int n) {
    std::vector<POINT> p;
    for (int i = 0; i < n; ++i)
        p.push_back(POINT{100 + i, 250 + static_cast<LONG>(std::lround(80 * std::sin(i / 25.0)))});
    return p;
}

TEST_F(Ink, AStrokeArrivingInOneBurstIsDrawnThroughEverySample) {
    auto points = stroke(500);
    ASSERT_EQ(control::stroke(points), hwnd);  // one request: the samples come in one burst
    tooltest::drain();                         // the window sees the whole stroke only now
    // Every sample but the last, which ends the line (a line leaves out its end point).
    std::vector<size_t> missing;
    for (size_t i = 0; i + 1 < points.size(); ++i)
        if (pixel(hwnd, points[i].x, points[i].y) != 0) missing.push_back(i);
    EXPECT_EQ(missing, std::vector<size_t>{});
    EXPECT_EQ(pixel(hwnd, 100, 200), 0xFFFFFFu) << "nothing off the stroke";
    EXPECT_TRUE(tooltest::matches_golden("tools/tapprobe", "tapprobe_stroke", hwnd));

    // A new press starts a new line: nothing joins it to the last one.
    control::touch(control::Touch::Down, 700, 400);
    control::touch(control::Touch::Move, 720, 400);
    control::touch(control::Touch::Up, 720, 400);
    tooltest::drain();
    EXPECT_EQ(pixel(hwnd, 710, 400), 0u);
    EXPECT_EQ(pixel(hwnd, 650, 350), 0xFFFFFFu);

    SendMessageW(hwnd, WM_COMMAND, IDM_INK_CLEAR, 0);
    tooltest::drain();
    EXPECT_EQ(pixel(hwnd, points[100].x, points[100].y), 0xFFFFFFu) << "Clear erased it";
}

TEST_F(Ink, StrokesTouchedOneTouchAtATimeAreNotJoined) {
    using control::Touch;
    struct Step {
        Touch kind;
        int x, y;
    };
    // The window handles each touch before the next comes, as a hand draws.
    const Step steps[] = {
        {Touch::Down, 100, 150}, {Touch::Move, 150, 150}, {Touch::Move, 200, 150},
        {Touch::Up, 200, 150},   {Touch::Down, 300, 350}, {Touch::Move, 350, 350},
        {Touch::Move, 400, 350}, {Touch::Up, 400, 350},
    };
    for (const Step& st : steps) {
        ASSERT_EQ(control::touch(st.kind, st.x, st.y), hwnd);
        tooltest::drain();
    }
    for (int x : {100, 150, 199}) EXPECT_EQ(pixel(hwnd, x, 150), 0u) << "first stroke at " << x;
    for (int x : {300, 350, 399}) EXPECT_EQ(pixel(hwnd, x, 350), 0u) << "second at " << x;
    // Between them, on the line from the first's end to the second's start: nothing.
    for (int i = 1; i < 10; ++i) {
        int x = 200 + 10 * i, y = 150 + 20 * i;
        EXPECT_EQ(pixel(hwnd, x, y), 0xFFFFFFu) << "joined at " << x << "," << y;
    }
}

TEST_F(Ink, ExitDestroysTheWindowAndQuits) {
    SendMessageW(hwnd, WM_COMMAND, IDM_INK_EXIT, 0);
    EXPECT_FALSE(IsWindow(hwnd));
    MSG m;
    EXPECT_TRUE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

}  // namespace
