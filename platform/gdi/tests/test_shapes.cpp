// Lines, rectangles and ellipses as the tools draw them.
#include <gtest/gtest.h>

#include "gdi_test_util.h"

using namespace gdi_test;

namespace {

// Draws small shapes on a white memory DC and compares the result pixel by pixel with pictures
// written as text. mask turns the DC into rows of characters, which show position and shape but
// not colour, so tests that care about colour read single pixels too. Pens created by a test are
// deselected before they are deleted.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);

// Which pixels of a w x h DC are not white, as rows of '#' and '.'.
std::string mask(const MemDc& dc, int w, int h) {
    std::string s;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) s += dc.at(x, y) == kWhite ? '.' : '#';
        s += '\n';
    }
    return s;
}

TEST(Lines, LineToLeavesOutItsEndPointAndMovesThePosition) {
    struct Case {
        POINT from, to;
        const char* drawn;
    };
    const Case cases[] = {
        {{0, 1}, {4, 1}, ".....\n####.\n.....\n.....\n"},
        {{4, 1}, {0, 1}, ".....\n.####\n.....\n.....\n"},
        {{2, 0}, {2, 3}, "..#..\n..#..\n..#..\n.....\n"},
        {{0, 0}, {3, 3}, "#....\n.#...\n..#..\n.....\n"},
    };
    for (const Case& c : cases) {
        MemDc dc(5, 4, kWhite);
        MoveToEx(dc.dc(), c.from.x, c.from.y, nullptr);
        ASSERT_TRUE(LineTo(dc.dc(), c.to.x, c.to.y));
        EXPECT_EQ(mask(dc, 5, 4), c.drawn);
        POINT at{};
        // MoveToEx hands back the position it replaces, which must be the end point although that
        // pixel was not drawn.
        MoveToEx(dc.dc(), 0, 0, &at);
        EXPECT_EQ(at.x, c.to.x);
        EXPECT_EQ(at.y, c.to.y);
    }
}

TEST(Lines, PolylineJoinsItsPointsInThePenColour) {
    MemDc dc(5, 5, kWhite);
    HPEN pen = CreatePen(PS_SOLID, 1, kRed);
    HGDIOBJ old = SelectObject(dc.dc(), pen);
    POINT p[] = {{0, 0}, {4, 0}, {4, 4}};
    ASSERT_TRUE(Polyline(dc.dc(), p, 3));
    // The corner (4, 0) is drawn as the start of the second segment; only the last point, (4, 4),
    // is left out.
    EXPECT_EQ(mask(dc, 5, 5), "#####\n....#\n....#\n....#\n.....\n");
    EXPECT_EQ(dc.at(4, 2), kRed);
    EXPECT_FALSE(Polyline(dc.dc(), p, 1));
    SelectObject(dc.dc(), old);
    DeleteObject(pen);
}

TEST(Shapes, RectangleFramesWithThePenAndFillsWithTheBrush) {
    MemDc dc(6, 5, kWhite);
    SelectObject(dc.dc(), GetStockObject(GRAY_BRUSH));
    ASSERT_TRUE(Rectangle(dc.dc(), 0, 0, 5, 4));
    // Right and bottom are exclusive: columns 0 to 4 and rows 0 to 3 are covered. Frame and
    // filling both give '#', so the colours are read separately below.
    EXPECT_EQ(mask(dc, 6, 5), "#####.\n#####.\n#####.\n#####.\n......\n");
    EXPECT_EQ(dc.at(0, 0), RGB(0, 0, 0));
    EXPECT_EQ(dc.at(2, 2), RGB(128, 128, 128));
}

TEST(Shapes, UnfilledCircleWithAWidePenIsARing) {
    // tapcheck's mark: a circle of box (x-4, y-4)-(x+4, y+4), red pen 2 wide, no fill.
    MemDc dc(9, 9, kWhite);
    HPEN pen = CreatePen(PS_SOLID, 2, kRed);
    SelectObject(dc.dc(), pen);
    SelectObject(dc.dc(), GetStockObject(NULL_BRUSH));
    ASSERT_TRUE(Ellipse(dc.dc(), 0, 0, 8, 8));
    EXPECT_EQ(mask(dc, 9, 9),
              "..####...\n"
              ".######..\n"
              "###..###.\n"
              "##....##.\n"
              "##....##.\n"
              "###..###.\n"
              ".######..\n"
              "..####...\n"
              ".........\n");
    SelectObject(dc.dc(), GetStockObject(BLACK_PEN));
    DeleteObject(pen);
}

TEST(Shapes, EllipseIsSymmetricAndFilled) {
    MemDc dc(12, 7, kWhite);
    SelectObject(dc.dc(), GetStockObject(NULL_PEN));
    SelectObject(dc.dc(), GetStockObject(BLACK_BRUSH));
    ASSERT_TRUE(Ellipse(dc.dc(), 1, 1, 11, 6));
    std::string m = mask(dc, 12, 7);
    for (int y = 0; y < 7; ++y) {
        // A row is 12 characters and a newline. The box covers columns 1 to 10 and rows 1 to 5,
        // centred in the 12 x 7 DC, so a row reads the same backwards and row y matches row 6 - y.
        std::string row = m.substr(y * 13, 12);
        EXPECT_EQ(row, std::string(row.rbegin(), row.rend())) << "row " << y;
        EXPECT_EQ(row, m.substr((6 - y) * 13, 12)) << "row " << y;
    }
    EXPECT_EQ(m.substr(3 * 13, 12), ".##########.");
}

}  // namespace
