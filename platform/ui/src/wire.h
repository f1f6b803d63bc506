#pragma once
// The window server's wire format: frames of a 32-bit little-endian body length followed by
// the body (a 16-bit operation code, then the operation's fields, each packed little-endian).
// Readers check every length against what is left, so a bad frame fails, never overruns.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ce/types.h"

namespace ce::ui::wire {

// Largest frame body either side accepts; a WM_COPYDATA payload must fit in it.
inline constexpr uint32_t kMaxBody = 4u << 20;
inline constexpr uint32_t kMaxPayload = kMaxBody - 256;
// Largest frame body a client takes from the window server: a listing of all it keeps.
inline constexpr uint32_t kMaxReply = 512u << 20;
// Longest title, class name or registered message name on the wire, in UTF-16 units.
inline constexpr uint32_t kMaxText = 4096;

enum class Op : uint16_t {
    // client to server: the records of beeps and file choosers
    Beep = 60,       // u32 type
    ListBeeps = 61,  // seq -> Reply(u32 n, n x (u32 pid, u32 type))
    OpenAsk = 62,    // hwnd, title, filter, folder, default extension
    OpenClose = 63,  // hwnd, u8 chosen, path
    ListOpens = 64,  // seq -> Reply(u32 n, n x (hwnd, pid, u8 open, u8 chosen, title, filter,
                     //                          folder, default extension, path))

    // client to server
    RegisterMsg = 1,  // seq, name -> Reply(u32 number)
    CreateWnd,        // seq, parent, style, exstyle, rect, tid, class, title -> Reply(hwnd)
    DestroyWnd,       // hwnd
    WindowState,      // hwnd, style, exstyle, rect, title
    ZOrder,           // hwnd, insert_after
    SetForeground,    // seq, hwnd -> Reply(u8 ok)
    GetForeground,    // seq -> Reply(hwnd)
    SetCapture,       // hwnd (0 releases the caller's capture)
    FindWnd,          // seq, u8 has_class, class, u8 has_title, title -> Reply(hwnd)
    ListWindows,      // seq -> Reply(u32 n, n x WindowInfo)
    QueryWindow,      // seq, hwnd -> Reply(u8 found, WindowInfo)
    Post,             // seq, hwnd, msg, wparam, lparam -> Reply(u8 ok)
    Send,             // seq, hwnd, msg, wparam, lparam, u8 has_payload, u64 data, bytes
    SendReply,        // route, u8 delivered, lresult
    Surface,          // hwnd, width, height (+ one file descriptor)
    Damage,           // hwnd, rect
    InjectTouch,      // seq, kind, x, y -> Reply(hwnd reached or 0)
    InjectKey,        // seq, vk, u8 down -> Reply(hwnd reached or 0)
    BoxOpen,          // hwnd, type, text, caption
    BoxClose,         // hwnd
    BoxAnswer,        // seq, i32 button -> Reply(u8 ok)
    ListBoxes,        // seq -> Reply(u32 n, n x (hwnd, type, u8 open, text, caption))
    Shot,             // seq -> Reply(u8 ok, bytes png)
    WindowAt,         // seq, x, y -> Reply(hwnd)
    ShotWindow,       // seq, title -> Reply(u8 ok, bytes png)
    InjectText = 70,  // seq, text -> Reply(hwnd reached or 0)
    InjectStroke,     // seq, u32 n, n x (x, y) -> Reply(hwnd the down reached or 0)

    // client to server: the video plane (ce/video_plane.h), memory sealed against shrinking
    VideoFrame = 80,  // u32 plane, width, height, u32 slot, u8 new memory (+ descriptor)
    VideoPlace,       // u32 plane, u8 shown, rect, u32 key (XRGB)
    VideoOverlay,     // u32 plane, x, y, width, height (+ descriptor unless width is 0)
    VideoOff,         // u32 plane

    // client to server: a link to the process that owns a window (connection.h)
    LinkFor = 90,  // seq, hwnd -> LinkOpen(seq, link or 0, u8 descriptor attached)

    // server to client
    Reply = 100,      // seq, fields of the request's answer
    SendResult,       // seq, u8 delivered, lresult
    DeliverPost,      // hwnd, msg, wparam, lparam
    DeliverSend,      // route, hwnd, msg, wparam, lparam, u8 has_payload, u64 data, bytes
    Input,            // hwnd, msg, x, y (screen)
    KeyInput,         // hwnd, vk, u8 down
    BoxAnswered,      // hwnd, i32 button
    CaptureLost,      // hwnd
    Activate,         // hwnd, u32 state
    TextInput = 170,  // hwnd, text

    // seq (0: a link another process asked for), u64 link, u8 has_fd (+ descriptor, one end
    // of the link's socket pair; the other end went to the other process). On a link, with
    // seq and link 0: a thread's own link to this process, for its sends and their replies;
    // the same frame without a descriptor comes back on the new link once it is taken.
    LinkOpen = 171,
    // u64 link: the other process is gone (its windows went first); sends on it end.
    LinkGone = 172,

    // On a link, either way: Send (seq, then as to the server) and its SendResult.
};

enum class TouchKind : uint32_t { Down = 0, Move = 1, Up = 2 };

class Writer {
public:
    explicit Writer(Op op) {
        buf_.resize(4);
        u16(static_cast<uint16_t>(op));
    }
    Writer& u8(uint8_t v) {
        buf_.push_back(v);
        return *this;
    }
    Writer& u16(uint16_t v) { return le(v, 2); }
    Writer& u32(uint32_t v) { return le(v, 4); }
    Writer& i32(int32_t v) { return le(static_cast<uint32_t>(v), 4); }
    Writer& u64(uint64_t v) { return le(v, 8); }
    Writer& i64(int64_t v) { return le(static_cast<uint64_t>(v), 8); }
    Writer& hwnd(HWND h) { return u64(reinterpret_cast<uintptr_t>(h)); }
    Writer& rect(const RECT& r) { return i32(r.left).i32(r.top).i32(r.right).i32(r.bottom); }
    Writer& text(std::u16string_view s) {
        if (s.size() > kMaxText) s = s.substr(0, kMaxText);
        u32(static_cast<uint32_t>(s.size()));
        size_t at = buf_.size();
        buf_.resize(at + 2 * s.size());
        for (char16_t c : s) {
            buf_[at++] = static_cast<uint8_t>(c);
            buf_[at++] = static_cast<uint8_t>(c >> 8);
        }
        return *this;
    }
    // Room for `n` bytes more, so that a long listing is made in one piece.
    void reserve(size_t n) { buf_.reserve(buf_.size() + n); }
    // The size of text(s) on the wire.
    static size_t text_size(std::u16string_view s) {
        return 4 + 2 * std::min<size_t>(s.size(), kMaxText);
    }
    Writer& bytes(std::span<const uint8_t> b) {
        u32(static_cast<uint32_t>(b.size()));
        buf_.insert(buf_.end(), b.begin(), b.end());
        return *this;
    }
    // The finished frame, its length word filled in.
    std::vector<uint8_t>& frame() {
        uint32_t n = static_cast<uint32_t>(buf_.size() - 4);
        for (int i = 0; i < 4; ++i) buf_[i] = static_cast<uint8_t>(n >> (8 * i));
        return buf_;
    }

private:
    Writer& le(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) buf_.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    std::vector<uint8_t> buf_;
};

// Reads fields off a frame body. A short read sets a sticky failure and yields zeros;
// callers check ok() once after reading everything they need.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> body) : data_(body) {}
    bool ok() const { return ok_; }
    size_t remaining() const { return data_.size() - pos_; }
    std::span<const uint8_t> rest() const { return data_.subspan(pos_); }

    uint8_t u8() { return static_cast<uint8_t>(le(1)); }
    uint16_t u16() { return static_cast<uint16_t>(le(2)); }
    uint32_t u32() { return static_cast<uint32_t>(le(4)); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    uint64_t u64() { return le(8); }
    int64_t i64() { return static_cast<int64_t>(le(8)); }
    HWND hwnd() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(u64())); }
    RECT rect() {
        RECT r{};
        r.left = i32();
        r.top = i32();
        r.right = i32();
        r.bottom = i32();
        return r;
    }
    std::u16string text() {
        uint32_t n = u32();
        if (!ok_ || n > kMaxText || remaining() / 2 < n) return fail<std::u16string>();
        std::u16string s(n, u'\0');
        const uint8_t* p = data_.data() + pos_;
        for (uint32_t i = 0; i < n; ++i) s[i] = static_cast<char16_t>(p[2 * i] | p[2 * i + 1] << 8);
        pos_ += size_t(2) * n;
        return s;
    }
    std::vector<uint8_t> bytes() {
        uint32_t n = u32();
        if (!ok_ || n > kMaxPayload || remaining() < n) return fail<std::vector<uint8_t>>();
        std::vector<uint8_t> b(data_.begin() + pos_, data_.begin() + pos_ + n);
        pos_ += n;
        return b;
    }

private:
    template <class T>
    T fail() {
        ok_ = false;
        pos_ = data_.size();
        return T{};
    }
    uint64_t le(size_t n) {
        if (!ok_ || remaining() < n) return fail<uint64_t>();
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(data_[pos_ + i]) << (8 * i);
        pos_ += n;
        return v;
    }
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// What the server tells about one window (QueryWindow, ListWindows).
struct WindowInfo {
    HWND hwnd = nullptr;
    HWND parent = nullptr;
    uint32_t pid = 0;
    uint32_t tid = 0;
    uint32_t style = 0;
    uint32_t exstyle = 0;
    RECT rect{};
    std::u16string cls;
    std::u16string title;
};

inline void put(Writer& w, const WindowInfo& i) {
    w.hwnd(i.hwnd).hwnd(i.parent).u32(i.pid).u32(i.tid).u32(i.style).u32(i.exstyle);
    w.rect(i.rect).text(i.cls).text(i.title);
}

inline WindowInfo get_info(Reader& r) {
    WindowInfo i;
    i.hwnd = r.hwnd();
    i.parent = r.hwnd();
    i.pid = r.u32();
    i.tid = r.u32();
    i.style = r.u32();
    i.exstyle = r.u32();
    i.rect = r.rect();
    i.cls = r.text();
    i.title = r.text();
    return i;
}

// Splits complete frames off a byte stream. Returns the body of the next whole frame, or
// nothing when more bytes are needed; `bad` is set for a length beyond `max_body`.
class FrameBuffer {
public:
    explicit FrameBuffer(uint32_t max_body = kMaxBody) : max_body_(max_body) {}
    void append(const uint8_t* p, size_t n) { buf_.insert(buf_.end(), p, p + n); }
    std::optional<std::vector<uint8_t>> next(bool& bad) {
        bad = false;
        if (buf_.size() - pos_ < 4) {
            compact();
            return std::nullopt;
        }
        uint32_t n = 0;
        for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(buf_[pos_ + i]) << (8 * i);
        if (n > max_body_ || n < 2) {
            bad = true;
            return std::nullopt;
        }
        if (buf_.size() - pos_ - 4 < n) {
            compact();
            buf_.reserve(size_t(4) + n);  // the frame's own size, not a doubling beyond it
            return std::nullopt;
        }
        std::vector<uint8_t> body(buf_.begin() + pos_ + 4, buf_.begin() + pos_ + 4 + n);
        pos_ += 4 + n;
        return body;
    }
    // True while part of a frame is waiting for the rest.
    bool partial() const { return buf_.size() > pos_; }
    // The memory the buffer holds.
    size_t held() const { return buf_.capacity(); }

private:
    void compact() {
        if (pos_ > 0) {
            buf_.erase(buf_.begin(), buf_.begin() + pos_);
            pos_ = 0;
        }
        // A large frame's room goes back once it has been handled.
        if (buf_.empty() && buf_.capacity() > kKeptRoom) buf_ = {};
    }
    static constexpr size_t kKeptRoom = 64u << 10;
    uint32_t max_body_;
    std::vector<uint8_t> buf_;
    size_t pos_ = 0;
};

}  // namespace ce::ui::wire
