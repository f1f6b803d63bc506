/*
 * Checks adding, subtracting and clipping on Region through the summed area of its rectangles,
 * which comes out too large if any of them overlap.
 */
#include <gtest/gtest.h>

#include "../src/region.h"

namespace {
using ce::ui::Region;

long area(const Region& r) {
    long a = 0;
    for (auto& x : r.rects()) a += long(x.right - x.left) * (x.bottom - x.top);
    return a;
}

TEST(Region, OverlappingRectanglesMergeWithoutDoubleCounting) {
    Region r;
    r.add({0, 0, 10, 10});
    r.add({5, 5, 15, 15});
    // 100 + 100 less the shared 5 x 5.
    EXPECT_EQ(area(r), 175);
    RECT b = r.bounds();
    EXPECT_EQ(b.left, 0);
    EXPECT_EQ(b.bottom, 15);
}

TEST(Region, SubtractingACentreLeavesTheFrame) {
    Region r;
    r.add({0, 0, 10, 10});
    r.subtract({2, 2, 8, 8});
    EXPECT_EQ(area(r), 100 - 36);
    r.intersect({0, 0, 5, 10});
    // The left half keeps 3 x 6 of the hole.
    EXPECT_EQ(area(r), 50 - 18);
}
}  // namespace
