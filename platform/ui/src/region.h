/*
 * Works on half-open rectangles: right and bottom lie just outside, so two rectangles sharing an
 * edge do not overlap and no point is counted twice.
 */
#pragma once
// Regions as lists of disjoint rectangles, enough for update regions and clipping.
#include <algorithm>
#include <vector>

#include "ce/types.h"

namespace ce::ui {

inline bool rect_empty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

// Rectangles that miss each other or merely touch give 0,0,0,0, never inverted edges.
inline RECT rect_intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    return rect_empty(r) ? RECT{0, 0, 0, 0} : r;
}

inline bool rect_contains(const RECT& r, LONG x, LONG y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

inline RECT rect_offset(RECT r, LONG dx, LONG dy) {
    return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

class Region {
public:
    const std::vector<RECT>& rects() const { return rects_; }
    bool empty() const { return rects_.empty(); }
    void clear() { rects_.clear(); }
    void add(const RECT& r);
    void subtract(const RECT& r);
    void intersect(const RECT& r);
    RECT bounds() const;

private:
    // Holds no empty rectangle and no two that overlap; bounds() relies on the former.
    std::vector<RECT> rects_;
};

}  // namespace ce::ui
