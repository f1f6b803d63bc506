/*
 * Turns calls for listing windows, injecting touches and keys, answering boxes and taking shots
 * into requests to the window server, and decodes what comes back. Requests pass through ask(),
 * which blocks until the reply is there or is known not to come; small helpers then read the
 * reply's fields in the order they were written. answer_open() goes one step further: it finds the
 * chooser through the server but sends the path to that window as a message. No state is kept here
 * between calls, so a listing may be stale by the time it is used.
 */
#include "ce/ui_control.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "ce/debug.h"
#include "ce/message.h"
#include "ce/state_file.h"
#include "chooser.h"
#include "connection.h"

namespace ce::ui::control {
namespace {

// The sequence number goes in first because the connection pairs a reply with its request by it;
// `fill` then appends the fields of that operation, or is null when there are none. The result
// starts after the sequence, so readers begin at the first real field.
std::optional<std::vector<uint8_t>> ask(wire::Op op,
                                        const std::function<void(wire::Writer&)>& fill) {
    auto& c = Connection::get();
    uint64_t seq = c.next_seq();
    wire::Writer w(op);
    w.u64(seq);
    if (fill) fill(w);
    return c.request(w, seq);
}

// Null stands for three cases alike: no reply, a reply too short to hold a handle, and a null
// handle sent as the answer.
HWND hwnd_reply(const std::optional<std::vector<uint8_t>>& reply) {
    if (!reply) return nullptr;
    wire::Reader r(*reply);
    HWND h = r.hwnd();
    return r.ok() ? h : nullptr;
}

}  // namespace

std::vector<WindowEntry> windows() {
    return list_windows().value_or(std::vector<WindowEntry>{});
}

// Keeps a failed request (nullopt) apart from an empty list; windows() folds the two together.
std::optional<std::vector<WindowEntry>> list_windows() {
    auto reply = ask(wire::Op::ListWindows, nullptr);
    if (!reply) return std::nullopt;
    std::vector<WindowEntry> out;
    wire::Reader r(*reply);
    uint32_t n = r.u32();
    // The count comes from the reply, so r.ok() also bounds the loop: a count larger than the data
    // ends at the first entry that cannot be read, and the entries before it are kept.
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        auto info = wire::get_info(r);
        if (!r.ok()) break;
        out.push_back(WindowEntry{info.hwnd, info.parent, info.pid, info.tid, info.style,
                                  info.exstyle, info.rect, info.cls, info.title});
    }
    return out;
}

HWND touch(Touch kind, int x, int y) {
    return hwnd_reply(ask(wire::Op::InjectTouch, [&](wire::Writer& w) {
        w.u32(static_cast<uint32_t>(kind)).i32(x).i32(y);
    }));
}

// Returns the window that took the press; the one reported for the release is dropped.
HWND tap(int x, int y) {
    HWND h = touch(Touch::Down, x, y);
    touch(Touch::Up, x, y);
    return h;
}

HWND drag(int x, int y, int x2, int y2) {
    HWND h = touch(Touch::Down, x, y);
    // Widened before subtracting, since the difference of two ints, and its product with i below,
    // may not fit an int.
    int64_t dx = int64_t(x2) - x, dy = int64_t(y2) - y;
    // Rounds up, so that the longer axis moves at most kDragStep per step. Were kDragStep 10, a
    // drag by (25, 5) would take (25 + 9) / 10 = 3 moves. A drag to its own start still makes one.
    int64_t steps =
        std::max<int64_t>(1, (std::max(std::abs(dx), std::abs(dy)) + kDragStep - 1) / kDragStep);
    // Each point is computed from the start, so rounding does not add up, and the last one (i ==
    // steps) is exactly x2, y2, where the release follows.
    for (int64_t i = 1; i <= steps; ++i)
        touch(Touch::Move, static_cast<int>(x + dx * i / steps),
              static_cast<int>(y + dy * i / steps));
    touch(Touch::Up, x2, y2);
    return h;
}

HWND stroke(const std::vector<POINT>& points) {
    // Refused before anything is sent: a stroke needs a start and an end, and has an upper limit.
    if (points.size() < 2 || points.size() > kMaxStrokePoints) return nullptr;
    return hwnd_reply(ask(wire::Op::InjectStroke, [&](wire::Writer& w) {
        w.u32(static_cast<uint32_t>(points.size()));
        for (const POINT& p : points) w.i32(p.x).i32(p.y);
    }));
}

HWND key(UINT vk, bool down) {
    return hwnd_reply(
        ask(wire::Op::InjectKey, [&](wire::Writer& w) { w.u32(vk).u8(down ? 1 : 0); }));
}

std::vector<BoxEntry> boxes() {
    std::vector<BoxEntry> out;
    auto reply = ask(wire::Op::ListBoxes, nullptr);
    if (!reply) return out;
    wire::Reader r(*reply);
    uint32_t n = r.u32();
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        BoxEntry b;
        b.hwnd = r.hwnd();
        b.type = r.u32();
        b.open = r.u8();
        b.text = r.text();
        b.caption = r.text();
        // An entry cut short is dropped rather than listed with missing fields.
        if (r.ok()) out.push_back(std::move(b));
    }
    return out;
}

// True needs a reply whose first byte is not zero; a lost server and a refusal look the same to
// the caller.
bool answer_box(int button) {
    auto reply = ask(wire::Op::BoxAnswer, [&](wire::Writer& w) { w.i32(button); });
    return reply && !reply->empty() && (*reply)[0];
}

std::vector<BeepEntry> beeps() {
    std::vector<BeepEntry> out;
    auto reply = ask(wire::Op::ListBeeps, nullptr);
    if (!reply) return out;
    wire::Reader r(*reply);
    uint32_t n = r.u32();
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        BeepEntry b;
        b.pid = r.u32();
        b.type = r.u32();
        if (r.ok()) out.push_back(b);
    }
    return out;
}

std::vector<OpenEntry> opens() {
    std::vector<OpenEntry> out;
    auto reply = ask(wire::Op::ListOpens, nullptr);
    if (!reply) return out;
    wire::Reader r(*reply);
    uint32_t n = r.u32();
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        OpenEntry o;
        o.hwnd = r.hwnd();
        o.pid = r.u32();
        o.open = r.u8();
        o.chosen = r.u8();
        o.title = r.text();
        o.filter = r.text();
        o.folder = r.text();
        o.def_ext = r.text();
        o.path = r.text();
        if (r.ok()) out.push_back(std::move(o));
    }
    return out;
}

// Waits up to ten seconds for the chooser's window to answer. NoChooser also covers a send that
// fails or times out.
OpenAnswer answer_open(std::u16string_view path) {
    HWND chooser = nullptr;
    for (auto& o : opens())
        if (o.open) chooser = o.hwnd;  // the newest open one
    if (!chooser) return OpenAnswer::NoChooser;
    std::u16string text(path);
    // cbData counts bytes, not characters: a path of 10 UTF-16 units sends 20. No terminator is
    // counted, so the receiver has to go by the length.
    COPYDATASTRUCT cds{kOpenAnswerTag, static_cast<DWORD>(text.size() * sizeof(char16_t)),
                       text.data()};
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(chooser, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL,
                             10000, &result))
        return OpenAnswer::NoChooser;
    // The chooser answers with the OpenAnswer it gave, as a number.
    if (result < 1 || result > 4) return OpenAnswer::NoChooser;
    // The range check above has to come first: a window that leaves the message unhandled answers
    // 0, which is no OpenAnswer.
    return static_cast<OpenAnswer>(result);
}

const char* describe(OpenAnswer answer) {
    switch (answer) {
        case OpenAnswer::Taken:
            return "taken";
        case OpenAnswer::NoChooser:
            return "no file chooser is open";
        case OpenAnswer::OutsideRoot:
            return "the path is not a path of the unit's file system";
        case OpenAnswer::NotInFilter:
            return "the file is not of a type the chooser shows";
        case OpenAnswer::NotFound:
            return "no such file";
    }
    // Reached only by a value outside the enumerators; the switch has no default.
    return "?";
}

namespace {

// A shot's reply: the PNG file's bytes, made by the server.
std::optional<std::vector<uint8_t>> png_reply(const std::optional<std::vector<uint8_t>>& reply) {
    if (!reply) return std::nullopt;
    wire::Reader r(*reply);
    bool ok = r.u8();
    std::vector<uint8_t> png = r.bytes();
    if (!r.ok() || !ok || png.empty()) return std::nullopt;
    return png;
}

// Takes the optional as it comes from png_reply(), so a failed shot writes nothing and leaves a
// file already at `path` alone.
bool save_png(const std::optional<std::vector<uint8_t>>& png, const std::filesystem::path& path) {
    if (!png) return false;
    if (storage::save_host_file_atomic(path, *png)) return true;
    log_line("Screen", "ERROR: cannot write the shot to %s", path.c_str());
    return false;
}

}  // namespace

bool shot(const std::filesystem::path& path) {
    return save_png(png_reply(ask(wire::Op::Shot, nullptr)), path);
}

bool shot_window(std::u16string_view title, const std::filesystem::path& path) {
    return save_png(png_reply(ask(wire::Op::ShotWindow, [&](wire::Writer& w) { w.text(title); })),
                    path);
}

}  // namespace ce::ui::control
