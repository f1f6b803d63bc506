/*
 * A region is a list of rectangles that never overlap, and adding or subtracting comes down to
 * cutting one rectangle by another. An edit builds its pieces in separate vectors before rects_
 * changes, so the loops never walk a list that is being altered.
 */
#include "region.h"

#include <algorithm>

namespace ce::ui {
namespace {

// Appends the parts of `a` outside `b` (at most four bands) to `out`.
void cut(const RECT& a, const RECT& b, std::vector<RECT>& out) {
    RECT i = rect_intersect(a, b);
    if (rect_empty(i)) {
        out.push_back(a);
        return;
    }
    // The upper and lower bands take the full width of a, the side bands only the height of the
    // overlap, so no two pieces overlap: (0,0,10,10) cut by (2,2,4,4) gives (0,0,10,2),
    // (0,4,10,10), (0,2,2,4) and (4,2,10,4).
    if (a.top < i.top) out.push_back({a.left, a.top, a.right, i.top});
    if (i.bottom < a.bottom) out.push_back({a.left, i.bottom, a.right, a.bottom});
    if (a.left < i.left) out.push_back({a.left, i.top, i.left, i.bottom});
    if (i.right < a.right) out.push_back({i.right, i.top, a.right, i.bottom});
}

}  // namespace

void Region::add(const RECT& r) {
    if (rect_empty(r)) return;
    // Keep the rectangles disjoint: add only what no existing rectangle covers yet.
    std::vector<RECT> pieces{r};
    for (const RECT& have : rects_) {
        std::vector<RECT> next;
        for (const RECT& p : pieces) cut(p, have, next);
        pieces.swap(next);
        if (pieces.empty()) return;
    }
    rects_.insert(rects_.end(), pieces.begin(), pieces.end());
}

void Region::subtract(const RECT& r) {
    if (rect_empty(r)) return;
    std::vector<RECT> next;
    for (const RECT& have : rects_) cut(have, r, next);
    rects_.swap(next);
}

void Region::intersect(const RECT& r) {
    std::vector<RECT> next;
    for (const RECT& have : rects_) {
        // An empty r empties the region here, whereas add() and subtract() ignore one.
        RECT i = rect_intersect(have, r);
        if (!rect_empty(i)) next.push_back(i);
    }
    rects_.swap(next);
}

RECT Region::bounds() const {
    if (rects_.empty()) return RECT{0, 0, 0, 0};
    RECT b = rects_.front();
    for (const RECT& r : rects_) {
        b.left = std::min(b.left, r.left);
        b.top = std::min(b.top, r.top);
        b.right = std::max(b.right, r.right);
        b.bottom = std::max(b.bottom, r.bottom);
    }
    return b;
}

}  // namespace ce::ui
