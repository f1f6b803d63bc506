// The children of a window as JSON lines, for `unitctl controls`: the window's own process
// writes them (only it knows the controls' values) and sends them back to the asker's
// window in WM_COPYDATA records; typed text for `unitctl type`.
#include <cstdio>
#include <optional>

#include "ce/json.h"
#include "ce/hub.h"
#include "ce/text.h"
#include "ce/ui_control.h"
#include "ce/ui_controls.h"
#include "connection.h"
#include "state.h"

namespace ce::ui {
namespace {

// A copy of what the description needs from a window, so that it can be used after the state lock
// is released.
struct Child {
    HWND hwnd;
    HWND parent;
    LONG_PTR id;
    std::u16string cls;
    std::u16string text;
    RECT rect;
    bool visible;
    bool enabled;
};

// The caller holds the state lock. Each window comes before its own children, and siblings are
// taken from the back of the list: touch routing takes the first hit from the front, so what it
// would find first comes last here.
void collect(const Window& w, std::vector<Child>& out) {
    for (auto it = w.children.rbegin(); it != w.children.rend(); ++it) {
        auto k = find_window(*it);
        // A handle that no longer resolves is skipped, and its children with it.
        if (!k) continue;
        POINT o = screen_origin(*k);
        // The rectangle is in screen coordinates: origin (100, 50) and size 30 by 20 give 100, 50,
        // 130, 70.
        out.push_back(Child{k->hwnd, k->parent, k->id, k->cls->name, k->title,
                            RECT{o.x, o.y, o.x + k->width(), o.y + k->height()}, really_visible(*k),
                            !(k->style & WS_DISABLED)});
        collect(*k, out);
    }
}

// The longest result is "0x" with 16 digits and the terminator, 19 bytes, well inside the buffer.
std::string handle_text(HWND h) {
    char b[32];
    std::snprintf(b, sizeof b, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)));
    return b;
}

// Records stay well below the wire's limit; a long list goes in several.
constexpr size_t kRecordBytes = 256 * 1024;

// The asker's window collects the records; the send it waits in ends after the last.
struct Collected {
    std::string bytes;
};
// Points at the buffer of the controls() call now waiting on this thread, null otherwise. Being
// per thread it needs no lock: the collector window belongs to the waiting thread, so its
// procedure runs there.
thread_local Collected* t_collecting = nullptr;

// The bytes are appended at once because the sender's buffer is only good for the duration of the
// message. The nonzero answer matters: send_description() stops at a record answered with 0.
LRESULT collector_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COPYDATA && t_collecting) {
        auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
        if (cds && cds->dwData == kDescribeData && cds->lpData)
            t_collecting->bytes.append(static_cast<const char*>(cds->lpData), cds->cbData);
        return TRUE;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

// A final newline adds no empty line: "a\nb\n" gives "a" and "b", and so does "a\nb".
std::vector<std::string> split_lines(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < s.size()) {
        size_t end = s.find('\n', start);
        if (end == std::string::npos) end = s.size();
        out.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace

// Works in two passes. The tree is copied under the state lock, then the lock is released before
// any window procedure is called, since a procedure may itself call functions that take it
// (GetFocus, for one). A window may therefore be gone by the time it is asked for its value. An
// unknown window and one without children both give an empty list.
std::vector<std::string> describe_children(HWND h) {
    std::vector<Child> kids;
    {
        std::lock_guard guard(state().mu);
        auto w = find_window(h);
        if (!w) return {};
        collect(*w, kids);
    }
    std::vector<std::string> lines;
    for (const auto& k : kids) {
        std::u16string value;
        // Windows that are no control leave it unanswered (0): no value.
        bool has = call_proc(k.hwnd, WM_CTLVALUE, 0, reinterpret_cast<LPARAM>(&value)) != 0;
        const auto rect =
            JsonArray().add(k.rect.left).add(k.rect.top).add(k.rect.right).add(k.rect.bottom);
        // The value goes in raw, so a control must answer WM_CTLVALUE with finished JSON, quotes
        // included. No answer and an empty one both become null.
        lines.push_back(JsonObject()
                            .add("hwnd", handle_text(k.hwnd))
                            .add("parent", handle_text(k.parent))
                            .add("id", int64_t{k.id})
                            .add("class", to_utf8(k.cls))
                            .add("text", to_utf8(k.text))
                            .add("rect", rect)
                            .add("visible", k.visible)
                            .add("enabled", k.enabled)
                            .add_raw("value", has && !value.empty() ? to_utf8(value) : "null")
                            .str());
    }
    return lines;
}

// Runs in the process that owns `h`. Each record has five seconds of its own, and the first one
// that fails or is refused ends the whole with FALSE, which makes controls() discard what it has
// already collected.
LRESULT send_description(HWND h, HWND asker) {
    std::string all;
    for (auto& line : describe_children(h)) all += line + "\n";
    // An empty record still tells the asker that the window answered.
    size_t at = 0;
    // Runs at least once, for the empty record. 600 KB go as 256, 256 and 88 KB; the cut may fall
    // inside a line, which is harmless because the asker joins the bytes before it splits them.
    do {
        size_t n = std::min(kRecordBytes, all.size() - at);
        COPYDATASTRUCT cds{kDescribeData, static_cast<DWORD>(n), all.data() + at};
        LRESULT ok = 0;
        if (!send_message(asker, WM_COPYDATA, reinterpret_cast<WPARAM>(h),
                          reinterpret_cast<LPARAM>(&cds), nullptr, SMTO_NORMAL,
                          clock::deadline_after(5000), &ok) ||
            !ok)
            return FALSE;
        at += n;
    } while (at < all.size());
    return TRUE;
}

}  // namespace ce::ui

namespace ce::ui::control {

// Nullopt means that the window did not answer or the collector could not be made; an empty list
// means that it answered and has no children. `timeout_ms` is not used for a window of this
// process.
std::optional<std::vector<std::string>> controls(HWND hwnd, unsigned timeout_ms) {
    // A window of this process needs no round trip.
    bool local = false;
    {
        std::lock_guard guard(state().mu);
        local = find_window(hwnd) != nullptr;
    }
    if (local) return describe_children(hwnd);
    // A static local, so the class is registered once per process even when threads arrive
    // together.
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = collector_proc;
        wc.lpszClassName = u"HU_ControlsCollector";
        return RegisterClassW(&wc) != 0;
    }();
    (void)registered;
    HWND me = CreateWindowExW(0, u"HU_ControlsCollector", nullptr, WS_POPUP, 0, 0, 0, 0, nullptr,
                              nullptr, nullptr, nullptr);
    if (!me) return std::nullopt;
    Collected got;
    // The wait below also handles messages, so a procedure run from it could call controls()
    // again; restoring the outer pointer gives that call's buffer back to it.
    Collected* outer = t_collecting;
    t_collecting = &got;
    LRESULT answered = 0;
    // Passes the collector window in wParam as the address for the records. They arrive while this
    // call waits, so the timeout has to cover all of them, not just the first.
    bool ok = send_message(hwnd, kRemoteDescribe, reinterpret_cast<WPARAM>(me), 0, nullptr,
                           SMTO_NORMAL, clock::deadline_after(timeout_ms), &answered);
    t_collecting = outer;
    DestroyWindow(me);
    if (!ok || !answered) return std::nullopt;
    return split_lines(got.bytes);
}

// Returns the window the server names in its reply, or null when the reply is lacking or too
// short.
HWND type(std::u16string_view text) {
    auto& c = Connection::get();
    uint64_t seq = c.next_seq();
    wire::Writer w(wire::Op::InjectText);
    w.u64(seq).text(text);
    auto reply = c.request(w, seq);
    if (!reply) return nullptr;
    wire::Reader r(*reply);
    HWND h = r.hwnd();
    return r.ok() ? h : nullptr;
}

}  // namespace ce::ui::control
