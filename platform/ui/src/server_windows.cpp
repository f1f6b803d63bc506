// The window server's windows: their removal with their children, their order (the topmost
// band in front, owned windows before their owners), the window at a point, the foreground
// window and the top-level window of a title.
#include <algorithm>
#include <unordered_set>

#include "ce/message.h"
#include "ce/text.h"
#include "server_impl.h"

namespace ce::ui::server {
namespace {

using wire::Op;
using wire::Reader;
using wire::Writer;

}  // namespace

void Server::remove_windows(const std::vector<uint64_t>& roots) {
    std::unordered_set<uint64_t> gone;
    std::vector<uint64_t> walk;
    for (uint64_t h : roots)
        if (find(h) && gone.insert(h).second) walk.push_back(h);
    for (size_t i = 0; i < walk.size(); ++i)
        for (uint64_t k : find(walk[i])->kids)
            if (gone.insert(k).second) walk.push_back(k);
    if (walk.empty()) return;
    for (uint64_t h : roots) {
        Win* w = find(h);
        if (!w || !w->parent || gone.count(w->parent)) continue;
        if (Win* parent = find(w->parent)) parent->kids.erase(h);
    }
    for (uint64_t h : walk) {
        Win& w = wins_.at(h);
        if (w.visible()) changed_window(w);
        if (Win* owner = find(w.owner)) owner->owns.erase(h);
        auto c = clients_.find(w.client);
        if (c != clients_.end()) --processes_[c->second.pid].windows;
    }
    if (gone.count(capture_)) capture_ = 0;
    std::erase_if(zorder_, [&](uint64_t h) { return gone.count(h) != 0; });
    for (uint64_t h : walk) wins_.erase(h);
    for (auto& b : boxes_)
        if (gone.count(b.hwnd)) b.open = false;
    for (auto& o : opens_)
        if (gone.count(o.hwnd)) o.open = false;
    if (gone.count(foreground_)) {
        foreground_ = 0;
        for (uint64_t h : zorder_)
            if (find(h)->visible()) {
                set_foreground(h);
                break;
            }
    }
}

wire::WindowInfo Server::info(const Win& w) {
    wire::WindowInfo i;
    i.hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(w.hwnd));
    i.parent = reinterpret_cast<HWND>(static_cast<uintptr_t>(w.parent));
    auto c = clients_.find(w.client);
    i.pid = c == clients_.end() ? 0 : static_cast<uint32_t>(c->second.pid);
    i.tid = w.tid;
    i.style = w.style;
    i.exstyle = w.exstyle;
    i.rect = w.rect;
    i.cls = w.cls;
    i.title = w.title;
    return i;
}

// Places a top-level window in the z-order: the topmost band stays in front of the rest.
void Server::restack(uint64_t hwnd, uint64_t after) {
    Win* w = find(hwnd);
    if (!w || !w->top()) return;
    auto hwnd_of = [](HWND h) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h)); };
    if (after == hwnd_of(HWND_TOPMOST)) w->exstyle |= WS_EX_TOPMOST;
    if (after == hwnd_of(HWND_NOTOPMOST)) w->exstyle &= ~static_cast<uint32_t>(WS_EX_TOPMOST);
    zorder_.erase(std::remove(zorder_.begin(), zorder_.end(), hwnd), zorder_.end());
    auto band_end = std::find_if(zorder_.begin(), zorder_.end(),
                                 [&](uint64_t h) { return !in_top_band(*find(h)); });
    auto band_begin = zorder_.begin();
    if (!in_top_band(*w)) band_begin = band_end, band_end = zorder_.end();
    auto pos = band_begin;  // HWND_TOP, HWND_TOPMOST, HWND_NOTOPMOST: front of the band
    if (after == hwnd_of(HWND_BOTTOM)) {
        pos = band_end;
    } else if (after > hwnd_of(HWND_BOTTOM) && after != hwnd_of(HWND_TOPMOST) &&
               after != hwnd_of(HWND_NOTOPMOST)) {
        auto it = std::find(band_begin, band_end, after);
        pos = it == band_end ? band_begin : it + 1;
    }
    zorder_.insert(pos, hwnd);
    if (w->visible()) changed_window(*w);
    keep_owned_in_front(hwnd);
}

bool Server::in_top_band(const Win& w) {
    // An owned window shares its owner's band, so it can stay in front of it.
    const Win* o = &w;
    for (; o; o = find(o->owner))
        if (o->topmost()) return true;
    return false;
}

bool Server::owned_by_window(const Win& w, uint64_t owner) {
    for (const Win* o = find(w.owner); o; o = find(o->owner))
        if (o->hwnd == owner) return true;
    return false;
}

void Server::keep_owned_in_front(uint64_t hwnd) {
    Win* w = find(hwnd);
    auto at = [&](uint64_t h) { return std::find(zorder_.begin(), zorder_.end(), h); };
    // Never behind its owner: placed behind it, it comes right in front of it.
    if (Win* o = find(w->owner); o && at(o->hwnd) < at(hwnd)) {
        zorder_.erase(at(hwnd));
        zorder_.insert(at(o->hwnd), hwnd);
    }
    if (w->owns.empty()) return;
    // What it owns (and what that owns) comes right in front of it, in its own order.
    // (One topmost of its own over an owner in the plain band is in front of it already.)
    const bool band = in_top_band(*w);
    auto follows = [&](uint64_t h) {
        const Win& x = *find(h);
        return owned_by_window(x, hwnd) && in_top_band(x) == band;
    };
    std::vector<uint64_t> owned;
    for (uint64_t h : zorder_)
        if (follows(h)) owned.push_back(h);
    if (owned.empty()) return;
    std::erase_if(zorder_, follows);
    zorder_.insert(at(hwnd), owned.begin(), owned.end());
    for (uint64_t h : owned)
        if (find(h)->visible()) changed_window(*find(h));
}

uint64_t Server::top_at(LONG x, LONG y) {
    for (uint64_t h : zorder_) {
        Win* w = find(h);
        if (w->visible() && rect_contains(w->rect, x, y)) return h;
    }
    return 0;
}

void Server::set_foreground(uint64_t hwnd) {
    if (foreground_ == hwnd) return;
    uint64_t old = foreground_;
    foreground_ = hwnd;
    auto notify = [&](uint64_t h, uint32_t state) {
        Win* w = find(h);
        if (!w) return;
        Writer m(Op::Activate);
        m.u64(h).u32(state);
        send_to(w->client, m);
    };
    notify(old, WA_INACTIVE);
    notify(hwnd, WA_ACTIVE);
}

Win* Server::find_top_level(std::optional<std::u16string_view> title,
                            std::optional<std::u16string_view> cls) {
    for (uint64_t h : zorder_) {
        Win* w = find(h);
        if (cls && !equal_no_case(w->cls, *cls)) continue;
        if (title && !equal_no_case(w->title, *title)) continue;
        return w;
    }
    return nullptr;
}

}  // namespace ce::ui::server
