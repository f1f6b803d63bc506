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
    // Boxes and choosers on them are closed by their windows going (box_open).
    for (uint64_t h : walk) {
        Win& w = wins_.at(h);
        if (w.visible()) changed_window(w);
        if (Win* owner = find(w.owner)) owner->owns.erase(h);
        unplace(w);
        unkeep(w.client, cost(w));
        auto c = clients_.find(w.client);
        if (c != clients_.end()) {
            c->second.windows.erase(h);
            --processes_[c->second.pid].windows;
        }
    }
    if (gone.count(capture_)) capture_ = 0;
    for (uint64_t h : walk) wins_.erase(h);
    if (gone.count(foreground_)) {
        foreground_ = 0;
        for (uint64_t h : zorder_)
            if (find(h)->visible()) {
                set_foreground(h);
                break;
            }
    }
}

void Server::place(Win& w, bool band, ZOrder::List::iterator pos) {
    w.at = zorder_.list(band).insert(pos, w.hwnd);
    w.in_band = band;
    w.placed = true;
}

void Server::unplace(Win& w) {
    if (!w.placed) return;
    zorder_.list(w.in_band).erase(w.at);
    w.placed = false;
}

bool Server::in_front(const Win& a, const Win& b) {
    if (a.in_band != b.in_band) return a.in_band;
    auto& list = zorder_.list(b.in_band);
    for (auto it = b.at; it != list.begin();)
        if (*--it == a.hwnd) return true;
    return false;
}

void Server::put_info(Writer& o, const Win& w) {
    auto c = clients_.find(w.client);
    o.u64(w.hwnd).u64(w.parent).u32(c == clients_.end() ? 0 : static_cast<uint32_t>(c->second.pid));
    o.u32(w.tid).u32(w.style).u32(w.exstyle).rect(w.rect).text(w.cls).text(w.title);
}

size_t Server::info_size(const Win& w) {
    return 8 + 8 + 4 * 4 + 16 + Writer::text_size(w.cls) + Writer::text_size(w.title);
}

// Places a top-level window in the z-order: the topmost band stays in front of the rest.
void Server::restack(uint64_t hwnd, uint64_t after) {
    Win* w = find(hwnd);
    if (!w || !w->top()) return;
    auto hwnd_of = [](HWND h) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h)); };
    if (after == hwnd_of(HWND_TOPMOST)) w->exstyle |= WS_EX_TOPMOST;
    if (after == hwnd_of(HWND_NOTOPMOST)) w->exstyle &= ~static_cast<uint32_t>(WS_EX_TOPMOST);
    unplace(*w);
    const bool band = in_top_band(*w);
    auto& list = zorder_.list(band);
    auto pos = list.begin();  // HWND_TOP, HWND_TOPMOST, HWND_NOTOPMOST: front of the band
    if (after == hwnd_of(HWND_BOTTOM)) {
        pos = list.end();
    } else if (after > hwnd_of(HWND_BOTTOM) && after != hwnd_of(HWND_TOPMOST) &&
               after != hwnd_of(HWND_NOTOPMOST)) {
        // Behind that window when it is in the same band, else at the front of the band.
        Win* a = find(after);
        if (a && a->placed && a->in_band == band) pos = std::next(a->at);
    }
    place(*w, band, pos);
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
    // Never behind its owner: placed behind it, it comes right in front of it.
    if (Win* o = find(w->owner); o && o->placed && in_front(*o, *w)) {
        unplace(*w);
        place(*w, o->in_band, o->at);
    }
    if (w->owns.empty()) return;
    // What it owns (and what that owns) comes right in front of it, in its own order.
    // (One topmost of its own over an owner in the plain band is in front of it already.)
    const bool band = in_top_band(*w);
    std::unordered_set<uint64_t> follows;
    std::vector<uint64_t> walk(w->owns.begin(), w->owns.end());
    while (!walk.empty()) {
        Win* x = find(walk.back());
        walk.pop_back();
        if (!x || !follows.insert(x->hwnd).second) continue;
        walk.insert(walk.end(), x->owns.begin(), x->owns.end());
    }
    std::erase_if(follows, [&](uint64_t h) {
        const Win& x = *find(h);
        return !x.placed || in_top_band(x) != band;
    });
    if (follows.empty()) return;
    std::vector<uint64_t> owned;  // in their order, front first
    for (auto it = zorder_.begin(); owned.size() < follows.size() && it != zorder_.end(); ++it)
        if (follows.count(*it)) owned.push_back(*it);
    for (uint64_t h : owned) {
        Win& x = *find(h);
        unplace(x);
        place(x, w->in_band, w->at);
        if (x.visible()) changed_window(x);
    }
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
