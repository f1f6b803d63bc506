// The server's screen: the visible top-level windows composed bottom to top into the
// 800 x 480 frame, recomposed only where something changed and handed to the display;
// screenshots of the screen and of single windows; touches and keys routed to windows.
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "ce/debug.h"
#include "ce/gdi_image.h"
#include "ce/text.h"
#include "ce/ui_control.h"
#include "ce/unit_keys.h"
#include "server_impl.h"
#include "state.h"

namespace ce::ui::server {
namespace {

using wire::Op;
using wire::Reader;
using wire::Writer;

// Window rectangles come from clients: clip in 64 bits so no sum can overflow.
RECT clip_to_screen(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    auto clamp = [](int64_t v, int64_t hi) {
        return static_cast<LONG>(std::clamp<int64_t>(v, 0, hi));
    };
    RECT r{clamp(left, Screen::kWidth), clamp(top, Screen::kHeight), clamp(right, Screen::kWidth),
           clamp(bottom, Screen::kHeight)};
    return rect_empty(r) ? RECT{0, 0, 0, 0} : r;
}

RECT bounding(const RECT& a, const RECT& b) {
    if (rect_empty(a)) return b;
    if (rect_empty(b)) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// The running server's wake-up pipe; stop() and input from the display write to it.
std::atomic<int> g_wake_write{-1};
std::atomic<int> g_pokes{0};  // writes to the pipe under way; its close waits for them
std::atomic<bool> g_stop{false};
std::atomic<bool> g_stop_asked{false};  // ever, in this process
int g_wake_read = -1;
std::mutex g_input_mu;
std::vector<LocalInput> g_input;

long futex(std::atomic<int>* word, int op, int value) {
    return ::syscall(SYS_futex, reinterpret_cast<int*>(word), op | FUTEX_PRIVATE_FLAG, value,
                     nullptr, nullptr, 0);
}

void poke() {
    g_pokes.fetch_add(1);
    int fd = g_wake_write.load();
    if (fd >= 0) {
        char c = 1;
        [[maybe_unused]] ssize_t n = ::write(fd, &c, 1);
    }
    // The last write under way while the pipe closes wakes the close.
    if (g_pokes.fetch_sub(1) == 1 && g_wake_write.load() < 0) futex(&g_pokes, FUTEX_WAKE, 1);
}

}  // namespace

int open_wake() {
    int p[2];
    if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    g_wake_read = p[0];
    g_wake_write.store(p[1]);
    if (g_stop.load()) poke();  // asked to stop before it ran
    return p[0];
}

void close_wake() {
    // A stop() from a signal handler may be writing: once it is done the descriptor is
    // closed, so no write can reach a descriptor that has been closed or reused since.
    int w = g_wake_write.exchange(-1);
    for (int n; (n = g_pokes.load()) != 0;) futex(&g_pokes, FUTEX_WAIT, n);
    if (w >= 0) ::close(w);
    if (g_wake_read >= 0) ::close(g_wake_read);
    g_wake_read = -1;
    g_stop.store(false);
    std::lock_guard guard(g_input_mu);
    g_input.clear();
}

bool take_wake(std::vector<LocalInput>& input) {
    char buf[256];
    while (::read(g_wake_read, buf, sizeof buf) > 0) {
    }
    if (g_stop.load()) return false;
    std::lock_guard guard(g_input_mu);
    input.swap(g_input);
    return true;
}

void Server::changed(const RECT& screen_rect) {
    dirty_ = bounding(dirty_, clip_to_screen(screen_rect.left, screen_rect.top, screen_rect.right,
                                             screen_rect.bottom));
}

void Server::compose(Screen& screen, const RECT& area) {
    RECT a = clip_to_screen(area.left, area.top, area.right, area.bottom);
    if (rect_empty(a)) return;
    uint32_t* px = screen.pixels.data();
    // Windows are opaque: front to back, each fills what no window in front of it covers.
    Region left;
    left.add(a);
    for (uint64_t h : zorder_) {
        if (left.empty()) break;
        Win* w = find(h);
        if (!w->visible() || !w->surface) continue;
        const MappedSurface& s = *w->surface;
        RECT shown = clip_to_screen(w->rect.left, w->rect.top, int64_t(w->rect.left) + s.width,
                                    int64_t(w->rect.top) + s.height);
        if (rect_empty(shown)) continue;
        for (const RECT& part : left.rects()) {
            RECT d = rect_intersect(part, shown);
            if (rect_empty(d)) continue;
            // Whole rows of a window as wide as the screen lie end to end in both: one copy.
            if (d.left == 0 && d.right == Screen::kWidth && w->rect.left == 0 &&
                s.width == Screen::kWidth) {
                const uint32_t* src = s.pixels + size_t(d.top - w->rect.top) * size_t(s.width);
                std::copy(src, src + size_t(d.bottom - d.top) * Screen::kWidth,
                          px + size_t(d.top) * Screen::kWidth);
                continue;
            }
            for (LONG y = d.top; y < d.bottom; ++y) {
                const uint32_t* src = s.pixels + size_t(y - w->rect.top) * size_t(s.width) +
                                      size_t(d.left - w->rect.left);
                std::copy(src, src + (d.right - d.left), px + size_t(y) * Screen::kWidth + d.left);
            }
        }
        left.subtract(shown);
    }
    // Where no window is, the screen is black.
    for (const RECT& r : left.rects())
        for (LONG y = r.top; y < r.bottom; ++y)
            std::fill(px + size_t(y) * Screen::kWidth + r.left,
                      px + size_t(y) * Screen::kWidth + r.right, 0u);
    compose_video(screen, a);
}

void Server::present_if_changed() {
    if (rect_empty(dirty_) || (!options_.present && !options_.update)) return;
    RECT area = dirty_;
    dirty_ = RECT{0, 0, 0, 0};
    if (options_.update) {
        options_.update(area, [&](Screen& s) { compose(s, area); });
        return;
    }
    if (!screen_) screen_ = std::make_unique<Screen>();
    compose(*screen_, area);
    options_.present(*screen_, area);
}

void Server::on_damage(int id, Reader& r) {
    uint64_t h = r.u64();
    RECT rect = r.rect();
    Win* w = r.ok() && owned_by(h, id) ? find(h) : nullptr;
    if (!w || !w->top() || !w->visible()) return;
    changed(clip_to_screen(int64_t(w->rect.left) + rect.left, int64_t(w->rect.top) + rect.top,
                           int64_t(w->rect.left) + rect.right, int64_t(w->rect.top) + rect.bottom));
}

namespace {

// A shot's reply: ok and the PNG file's bytes; the client writes the file where it wants.
void put_png(Writer& o, const uint32_t* pixels, int width, int height) {
    auto png = gdi::encode_png(gdi::PixelView{pixels, width, height, width});
    if (png && png->size() > wire::kMaxPayload) {
        log_line("Screen", "ERROR: a shot of %dx%d pixels is too large to send", width, height);
        png.reset();
    }
    o.u8(png ? 1 : 0).bytes(png ? std::span<const uint8_t>(*png) : std::span<const uint8_t>());
}

}  // namespace

void Server::on_shot(int id, Reader& r) {
    uint64_t seq = r.u64();
    auto screen = std::make_unique<Screen>();
    compose(*screen, RECT{0, 0, Screen::kWidth, Screen::kHeight});
    reply(id, seq,
          [&](Writer& o) { put_png(o, screen->pixels.data(), Screen::kWidth, Screen::kHeight); });
}

void Server::on_shot_window(int id, Reader& r) {
    uint64_t seq = r.u64();
    std::u16string title = r.text();
    const Win* found = r.ok() ? find_top_level(title) : nullptr;
    if (!found || !found->surface) {
        log_line("Screen", "ERROR: no window \"%s\" with pixels to show", to_utf8(title).c_str());
        return reply(id, seq, [&](Writer& o) { o.u8(0).bytes({}); });
    }
    const MappedSurface& s = *found->surface;
    reply(id, seq, [&](Writer& o) { put_png(o, s.pixels, s.width, s.height); });
}

uint64_t Server::route_touch(uint32_t kind, int32_t x, int32_t y) {
    static constexpr UINT kMsgs[] = {WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONUP};
    if (kind >= 3) return 0;
    uint64_t target = capture_ ? capture_ : top_at(x, y);
    Win* w = find(target);
    // A disabled window (the owner of a modal box) swallows the touch.
    if (w && !capture_ && (w->style & WS_DISABLED)) w = nullptr;
    if (!w) return 0;
    Writer m(Op::Input);
    m.u64(target).u32(kMsgs[kind]).i32(x).i32(y);
    send_to(w->client, m);
    return target;
}

uint64_t Server::route_key(uint32_t vk, bool down) {
    // The unit's own keys are read by the main menu, whatever is in front; it turns them
    // into key messages for the application. Other keys go to the foreground window.
    Win* w = nullptr;
    if (keys::is_unit_vk(vk)) w = find_top_level(keys::kMainMenuTitle);
    if (!w) w = find(foreground_);
    if (!w) return 0;
    Writer m(Op::KeyInput);
    m.u64(w->hwnd).u32(vk).u8(down ? 1 : 0);
    send_to(w->client, m);
    return w->hwnd;
}

void Server::on_touch(int id, Reader& r) {
    uint64_t seq = r.u64();
    uint32_t kind = r.u32();
    int32_t x = r.i32(), y = r.i32();
    uint64_t target = r.ok() ? route_touch(kind, x, y) : 0;
    reply(id, seq, [&](Writer& o) { o.u64(target); });
}

// A whole stroke in one request: down at the first point, a move to each of the others and
// up at the last, with nothing else between them.
void Server::on_stroke(int id, Reader& r) {
    uint64_t seq = r.u64();
    uint32_t n = r.u32();
    std::vector<std::pair<int32_t, int32_t>> points;
    for (uint32_t i = 0; i < n && r.ok() && i < control::kMaxStrokePoints; ++i) {
        int32_t x = r.i32(), y = r.i32();
        points.emplace_back(x, y);
    }
    uint64_t target = 0;
    if (r.ok() && points.size() == n && n >= 2) {
        target = route_touch(0, points[0].first, points[0].second);
        for (size_t i = 1; i < points.size(); ++i)
            route_touch(1, points[i].first, points[i].second);
        route_touch(2, points.back().first, points.back().second);
    }
    reply(id, seq, [&](Writer& o) { o.u64(target); });
}

void Server::on_key(int id, Reader& r) {
    uint64_t seq = r.u64();
    uint32_t vk = r.u32();
    uint8_t down = r.u8();
    uint64_t target = r.ok() ? route_key(vk, down != 0) : 0;
    reply(id, seq, [&](Writer& o) { o.u64(target); });
}

void Server::on_text(int id, Reader& r) {
    uint64_t seq = r.u64();
    std::u16string text = r.text();
    // Typed text goes where keys go, the foreground window; its thread's focus takes it.
    Win* w = r.ok() ? find(foreground_) : nullptr;
    if (w) {
        Writer m(Op::TextInput);
        m.u64(w->hwnd).text(text);
        send_to(w->client, m);
    }
    reply(id, seq, [&](Writer& o) { o.u64(w ? w->hwnd : 0); });
}

void stop() {
    // Async-signal-safe: atomic stores and a write to a pipe.
    g_stop_asked.store(true);
    g_stop.store(true);
    poke();
}

bool stop_asked() {
    return g_stop_asked.load();
}

void input_touch(control::Touch kind, int x, int y) {
    if (g_wake_write.load() < 0) return;
    {
        std::lock_guard guard(g_input_mu);
        LocalInput in;
        in.kind = static_cast<uint32_t>(kind);
        in.x = x;
        in.y = y;
        g_input.push_back(in);
    }
    poke();
}

void input_key(UINT vk, bool down) {
    if (g_wake_write.load() < 0) return;
    {
        std::lock_guard guard(g_input_mu);
        LocalInput in;
        in.key = true;
        in.vk = vk;
        in.down = down;
        g_input.push_back(in);
    }
    poke();
}

}  // namespace ce::ui::server
