#include "ViewGeometry.h"

#include <algorithm>
#include <cstdint>

#include "ce/text.h"

namespace leafshow {

RECT picture_rect(UINT picture_w, UINT picture_h, UINT screen_w, UINT screen_h, UINT zoom,
                  const RECT& view, const RECT& client, Pan& pan) {
    if (picture_w == 0 || picture_h == 0) return RECT{0, 0, 0, 0};
    int64_t w, h;
    if (picture_w < screen_w && picture_h < screen_h) {
        w = int64_t(picture_w) * zoom / 100;
        h = int64_t(picture_h) * zoom / 100;
    } else {
        const uint64_t ratio =
            std::min(uint64_t(screen_w) * 100 / picture_w, uint64_t(screen_h) * 100 / picture_h);
        w = int64_t(uint64_t(picture_w) * ratio / 100) * zoom / 100;
        h = int64_t(uint64_t(picture_h) * ratio / 100) * zoom / 100;
    }
    const int64_t cx = view.left + (int64_t(view.right) - view.left) / 2;
    const int64_t cy = view.top + (int64_t(view.bottom) - view.top) / 2;
    int64_t left = cx - w / 2, right = cx + w / 2, top = cy - h / 2, bottom = cy + h / 2;
    if (zoom > 100) {
        if (top + pan.dy + pan.pan_y > 0) pan.pan_y = LONG(-(top + pan.dy));
        if (bottom + pan.dy + pan.pan_y < client.bottom)
            pan.pan_y = LONG(client.bottom - pan.dy - bottom);
        if (left + pan.dx + pan.pan_x > 0) pan.pan_x = LONG(-(left + pan.dx));
        if (right + pan.dx + pan.pan_x < client.right)
            pan.pan_x = LONG(client.right - pan.dx - right);
        left += pan.dx + pan.pan_x;
        right += pan.dx + pan.pan_x;
        top += pan.dy + pan.pan_y;
        bottom += pan.dy + pan.pan_y;
        const int64_t client_w = int64_t(client.right) - client.left,
                      client_h = int64_t(client.bottom) - client.top;
        if (top >= client.top && bottom <= client.bottom) {
            const int64_t height = bottom - top;
            top = client_h / 2 - height / 2;
            bottom = top + height;
        }
        if (left >= client.left && right <= client.right) {
            const int64_t width = right - left;
            left = client_w / 2 - width / 2;
            right = left + width;
        }
    }
    auto clamp = [](int64_t v) { return LONG(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return RECT{clamp(left), clamp(top), clamp(right), clamp(bottom)};
}

UINT zoom_in(UINT zoom) {
    return zoom <= 1000 ? std::max(zoom * 2, 25u) : zoom;
}

UINT zoom_out(UINT zoom) {
    return zoom >= 24 && zoom / 2 >= 24 ? zoom / 2 : zoom;
}

std::u16string manual_page_label(std::u16string_view file_name) {
    const std::u16string name = ce::fold_case(file_name);
    constexpr std::u16string_view prefix = u"manual_", suffix = u".jpg";
    if (name.size() != prefix.size() + 2 + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix))
        return u" ";
    const char16_t d1 = name[prefix.size()], d2 = name[prefix.size() + 1];
    if (d1 < u'0' || d1 > u'9' || d2 < u'0' || d2 > u'9') return u" ";
    const int n = (d1 - u'0') * 10 + (d2 - u'0');
    auto page = [](int p) { return u"PAGE" + ce::from_utf8(std::to_string(p)); };
    if (n == 1) return page(1);
    if (n == 21) return page(40);
    if (n >= 2 && n <= 20) return page(2 * n - 2) + u" - " + page(2 * n - 1);
    return u" ";
}

}  // namespace leafshow
