// Input routing on the client side: the server picks the top-level window (or the capture
// window); here the touch goes down to the child under it, becomes client coordinates, and
// keys go to the focus window of the foreground window's thread. Also focus, capture,
// foreground, FindWindow, WindowFromPoint and registered messages.
#include <algorithm>
#include <cstdlib>

#include "ce/debug.h"
#include "ce/error.h"
#include "ce/hub.h"
#include "ce/text.h"
#include "connection.h"
#include "state.h"

namespace ce::ui {
namespace {

// The deepest visible window under a screen point, starting at `w`; null when the window
// there is disabled (it swallows the touch).
std::shared_ptr<Window> child_at(std::shared_ptr<Window> w, LONG x, LONG y) {
    // Goes down one level per turn. The disabled test comes first, so it covers the starting
    // window as well as each child reached.
    for (;;) {
        if (w->style & WS_DISABLED) return nullptr;
        POINT o = screen_origin(*w);
        std::shared_ptr<Window> hit;
        // The first visible match wins, so list order decides between overlapping siblings. Child
        // rectangles are relative to the parent's origin: with that at (10, 20), a touch at (15,
        // 40) is tested as (5, 20).
        for (HWND c : w->children) {
            auto k = find_window(c);
            if (k && (k->style & WS_VISIBLE) && rect_contains(k->rect, x - o.x, y - o.y)) {
                hit = k;
                break;
            }
        }
        if (!hit) return w;
        w = hit;
    }
}

// The caller holds the state lock and calls hub::notify() after releasing it; nothing here wakes
// the thread. A window whose thread has no queue loses the input.
void push_input(const Window& target, UINT msg, WPARAM wp, LPARAM lp, POINT screen) {
    auto q = queue_of(target.tid);
    if (!q) return;
    MSG m{target.hwnd, msg, wp, lp, static_cast<DWORD>(clock::now_ms()), screen};
    // The clock is cut to 32 bits and can come out as 0; it is moved to 1 so that queued input
    // never carries a zero time.
    if (m.time == 0) m.time = 1;
    q->posted.push_back(m);
}

// Keys and typed text for top-level window `h` go to its thread's focus window when that
// lies inside `h`, else to `h` itself; null when the window has no queue.
std::shared_ptr<Window> key_target(HWND h) {
    auto top = find_window(h);
    auto q = top ? queue_of(top->tid) : nullptr;
    if (!q) return nullptr;
    if (auto f = find_window(q->focus)) {
        // Climbs the parents from the focus window. A focus in another top-level window of the
        // same thread never meets `h`, and the key then goes to `h`.
        for (auto a = f; a; a = find_window(a->parent))
            if (a->hwnd == h) return f;
    }
    return top;
}

// Gives 0 for a missing or short reply, which callers turn into a null window.
uint64_t request_hwnd(wire::Writer& w, uint64_t seq) {
    auto reply = Connection::get().request(w, seq);
    if (!reply) return 0;
    wire::Reader r(*reply);
    uint64_t h = r.u64();
    return r.ok() ? h : 0;
}

}  // namespace

// Takes screen coordinates. Under the lock it picks the target, records the touch sample, decides
// on a double click and queues the message; the notify comes after the lock is released, so a
// woken thread need not wait for it.
void on_input(HWND h, UINT msg, LONG x, LONG y) {
    {
        std::lock_guard guard(state().mu);
        auto& s = state();
        std::shared_ptr<Window> target;
        // A captured window gets the touch directly, with no search for a child and no test for
        // being disabled.
        if (s.capture && s.capture == h) {
            target = find_window(h);
        } else if (auto top = find_window(h)) {
            target = child_at(top, x, y);
        }
        // Set before the early return below, so the button state stays right even when no window
        // takes the touch.
        if (msg == WM_LBUTTONDOWN) s.button_down = true;
        if (msg == WM_LBUTTONUP) s.button_down = false;
        if (!target) return;
        if (s.touch_samples.size() >= kTouchSampleStore) {
            s.touch_samples.pop_front();
            if (!s.touch_samples_overflowed)
                ce::log_line("UI", "touch samples not read: the oldest are dropped");
            s.touch_samples_overflowed = true;
        }
        // A press opens a new stroke before its sample is stored, so the press is the first sample
        // of its own stroke and the release the last.
        if (msg == WM_LBUTTONDOWN) ++s.touch_stroke;
        // Samples are kept at four times screen resolution: a touch at (10, 20) is stored as (40,
        // 80). The queued message uses the plain coordinates.
        s.touch_samples.push_back({POINT{x * 4, y * 4}, s.touch_stroke});
        if (msg == WM_LBUTTONDOWN) {
            uint64_t now = clock::now_ms();
            // A press that completed a double click cannot begin another, so three quick presses
            // on one spot give down, double click, down. Window, time and distance are all
            // compared with the press just before, and the window class must have asked for double
            // clicks.
            bool dbl = (target->cls->wc.style & CS_DBLCLKS) && !s.last_was_dblclk &&
                       s.last_down_hwnd == target->hwnd &&
                       now - s.last_down_time <= kDoubleClickMs &&
                       std::abs(x - s.last_down_pt.x) <= kDoubleClickSlop &&
                       std::abs(y - s.last_down_pt.y) <= kDoubleClickSlop;
            s.last_was_dblclk = dbl;
            s.last_down_hwnd = target->hwnd;
            s.last_down_time = now;
            s.last_down_pt = POINT{x, y};
            if (dbl) msg = WM_LBUTTONDBLCLK;
        }
        POINT o = screen_origin(*target);
        // button_down was updated above, so the press itself already carries MK_LBUTTON and the
        // release does not.
        WPARAM wp = (msg != WM_LBUTTONUP && s.button_down) ? MK_LBUTTON : 0;
        // Client coordinates are signed 16-bit values: a captured touch may lie outside.
        LPARAM lp = MAKELPARAM(static_cast<WORD>(static_cast<int16_t>(x - o.x)),
                               static_cast<WORD>(static_cast<int16_t>(y - o.y)));
        // A touch 5 to the left of the client origin has x = -5, packed as 0xFFFB; the receiver
        // must read it back as signed.
        push_input(*target, msg, wp, lp, POINT{x, y});
    }
    hub::notify(windows_key());
}

// The lParam holds a repeat count of 1; for a release, bits 30 and 31 are set too, meaning that
// the key was down and is now going up.
void on_key_input(HWND h, UINT vk, bool down) {
    {
        std::lock_guard guard(state().mu);
        auto target = key_target(h);
        if (!target) return;
        LPARAM lp = down ? 1 : static_cast<LPARAM>(0xC0000001u);
        push_input(*target, down ? WM_KEYDOWN : WM_KEYUP, vk, lp, POINT{});
    }
    hub::notify(windows_key());
}

// Sends one WM_CHAR per UTF-16 unit, so a character outside the basic plane arrives as two
// messages. The lock is held for the whole text, which keeps other input from landing between its
// characters.
void on_text_input(HWND h, const std::u16string& text) {
    {
        std::lock_guard guard(state().mu);
        auto target = key_target(h);
        if (!target) return;
        for (char16_t c : text) push_input(*target, WM_CHAR, c, 1, POINT{});
    }
    hub::notify(windows_key());
}

// Compares first, so that a late notice about one window does not clear a capture since given to
// another.
void on_capture_lost(HWND h) {
    std::lock_guard guard(state().mu);
    if (state().capture == h) state().capture = nullptr;
}

void on_activate(HWND h, UINT st) {
    // The shared pointer keeps the queue alive after the lock is released, for the post below.
    std::shared_ptr<ThreadQueue> q;
    {
        std::lock_guard guard(state().mu);
        auto w = find_window(h);
        if (w) q = queue_of(w->tid);
    }
    if (q) post_local(q, h, WM_ACTIVATE, st, 0);
}

}  // namespace ce::ui

using namespace ce::ui;

// Hands out stored samples in order, at most `count` and from one stroke per call. With 5 samples
// of stroke 3 and a count of 2, calls give 2, 2 and 1; once stroke 4 has begun they give 0 until
// its press is taken from the queue. Zero points is still success.
BOOL GetMouseMovePoints(POINT* points, UINT count, UINT* retrieved) {
    if (retrieved) *retrieved = 0;
    if (!points || count == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard guard(state().mu);
    auto& s = state();
    auto& samples = s.touch_samples;
    // The first read after a press starts that press's stroke: what is left of the stroke
    // read before (its release, moves nobody read) is stale and goes. A stroke's samples
    // that were never read stay, for a press of it still queued.
    ThreadQueue& q = my_queue();
    // Taken and cleared at once, so one press starts only one stroke.
    bool at_press = q.press_taken;
    q.press_taken = false;
    if (at_press) {
        while (!samples.empty() && samples.front().stroke <= s.touch_stroke_read)
            samples.pop_front();
    }
    // A read never runs on into the next stroke: that one begins with its press.
    bool next_stroke = !samples.empty() && s.touch_stroke_read != 0 &&
                       samples.front().stroke != s.touch_stroke_read;
    UINT n = 0;
    if (!samples.empty() && (at_press || !next_stroke)) {
        uint32_t stroke = samples.front().stroke;
        s.touch_stroke_read = stroke;
        while (n < count && n < samples.size() && samples[n].stroke == stroke) {
            points[n] = samples[n].pt;
            ++n;
        }
        // What was handed out is removed; the rest of the stroke stays for the next call.
        samples.erase(samples.begin(), samples.begin() + n);
    }
    // Once the store has been drained, a later overflow is logged anew.
    if (samples.empty()) s.touch_samples_overflowed = false;
    if (retrieved) *retrieved = n;
    return TRUE;
}

// Sets the focus of the thread that owns `h`, or of the calling thread when `h` is null. A null
// result means an invalid window or no earlier focus; only the first sets the error.
HWND SetFocus(HWND h) {
    HWND old = nullptr;
    {
        std::lock_guard guard(state().mu);
        std::shared_ptr<ThreadQueue> q;
        if (h) {
            auto w = find_window(h);
            q = w ? queue_of(w->tid) : nullptr;
            if (!q) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
        } else {
            // Called for its effect: the calling thread's queue must exist before queue_of() looks
            // it up, as `q` is used unchecked below.
            my_queue();
            q = queue_of(current_tid());
        }
        old = q->focus;
        if (old == h) return old;
        // Stored before the messages go out, so a handler that asks for the focus already sees
        // `h`. They are sent without the lock because handlers may take it. Setting the same focus
        // again sends nothing.
        q->focus = h;
    }
    if (old) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(h), 0);
    if (h) SendMessageW(h, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

namespace {
// Only remembered, per thread; SetCursor() draws nothing.
thread_local HCURSOR t_cursor = nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR old = t_cursor;
    t_cursor = cursor;
    return old;
}

HCURSOR GetCursor() {
    return t_cursor;
}

HWND GetFocus() {
    std::lock_guard guard(state().mu);
    return my_queue().focus;
}

// Capture is one value for the whole process. An unknown window leaves the present capture in
// place and returns null, as does a first capture.
HWND SetCapture(HWND h) {
    Locked lock;
    auto& s = state();
    if (!find_window(h)) return nullptr;
    HWND old = s.capture;
    s.capture = h;
    wire::Writer f(wire::Op::SetCapture);
    f.hwnd(h);
    // Queued while the lock is still held, so the server gets the changes in the order in which
    // they were made here.
    queue_frame(std::move(f));
    return old;
}

BOOL ReleaseCapture() {
    Locked lock;
    auto& s = state();
    // Without a capture there is nothing to tell the server, and no frame is queued.
    if (!s.capture) return TRUE;
    s.capture = nullptr;
    wire::Writer f(wire::Op::SetCapture);
    f.hwnd(nullptr);
    queue_frame(std::move(f));
    return TRUE;
}

HWND GetCapture() {
    std::lock_guard guard(state().mu);
    return state().capture;
}

BOOL SetForegroundWindow(HWND h) {
    auto& c = Connection::get();
    uint64_t seq = c.next_seq();
    wire::Writer f(wire::Op::SetForeground);
    f.u64(seq).hwnd(h);
    auto reply = c.request(f, seq);
    return reply && !reply->empty() && (*reply)[0] ? TRUE : FALSE;
}

HWND GetForegroundWindow() {
    auto& c = Connection::get();
    uint64_t seq = c.next_seq();
    wire::Writer f(wire::Op::GetForeground);
    f.u64(seq);
    return to_hwnd(request_hwnd(f, seq));
}

HWND FindWindowW(LPCWSTR class_name, LPCWSTR window_name) {
    auto& c = Connection::get();
    uint64_t seq = c.next_seq();
    wire::Writer f(wire::Op::FindWnd);
    f.u64(seq);
    // Null and empty names both travel as empty text; the byte before each tells the server which
    // it was.
    f.u8(class_name ? 1 : 0).text(class_name ? class_name : u"");
    f.u8(window_name ? 1 : 0).text(window_name ? window_name : u"");
    return to_hwnd(request_hwnd(f, seq));
}

// The server names the top-level window, and the search for a child goes on here. The request is
// made before the lock is taken, so input can still be queued during the wait. A window of another
// process is not found locally and is returned as it is, without a search of its children.
HWND WindowFromPoint(POINT p) {
    auto& c = Connection::get();
    uint64_t seq = c.next_seq();
    wire::Writer f(wire::Op::WindowAt);
    f.u64(seq).i32(p.x).i32(p.y);
    HWND top = to_hwnd(request_hwnd(f, seq));
    std::lock_guard guard(state().mu);
    auto w = find_window(top);
    if (!w) return top;
    // Unlike input, the question is where: a disabled child still counts.
    for (;;) {
        POINT o = screen_origin(*w);
        std::shared_ptr<Window> hit;
        for (HWND k : w->children) {
            auto child = find_window(k);
            if (child && (child->style & WS_VISIBLE) &&
                rect_contains(child->rect, p.x - o.x, p.y - o.y)) {
                hit = child;
                break;
            }
        }
        if (!hit) return w->hwnd;
        w = hit;
    }
}

// Names of 1 to 255 units are accepted. An invalid name returns 0 and sets the error; a lost
// server or a short reply returns 0 without setting one here.
UINT RegisterWindowMessageW(LPCWSTR name) {
    size_t n = ce::wide_length(name, 256);
    if (!name || n == 0 || n > 255) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto& c = Connection::get();
    uint64_t seq = c.next_seq();
    wire::Writer f(wire::Op::RegisterMsg);
    f.u64(seq).text(std::u16string_view(name, n));
    auto reply = c.request(f, seq);
    if (!reply) return 0;
    wire::Reader r(*reply);
    UINT number = r.u32();
    return r.ok() ? number : 0;
}
