#pragma once
// The window server's state and its handlers, shared by server.cpp (the poll loop and the
// clients), server_requests.cpp (the request handlers, names, boxes and sends),
// server_windows.cpp (the windows' order and removal), server_screen.cpp (composition,
// screenshots, input routing) and server_video.cpp (the video planes).
#include <poll.h>
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "ce/ui_server.h"
#include "ce/window.h"
#include "region.h"
#include "wire.h"

namespace ce::ui::server {

// What the server keeps for its clients is bounded twice. For the server as a whole, one
// budget of memory and of counts that no set of clients can exceed, each request checked
// against it as it comes; and per client process (the pid a connection came from), so that
// one process at a limit is refused that one thing, logged once, and every other process
// goes on being served. A program holds one connection, a few dozen windows, a box or two,
// one video plane and a handful of registered names.
namespace limits {
// Connections of one process, and of every process together. When all are taken, a
// newcomer takes the place of, in turn: the oldest silent connection (one that has sent
// nothing since it was made, for longer than kSilentMs: a program speaks as soon as it
// connects); else one of the process holding the most connections, when that still leaves
// it more than the newcomer's process will have (the one idle longest); else the last made
// of the connections that own no window and have been idle for longer than kSilentMs. A
// program with a window on screen is never the one that goes.
inline constexpr size_t kConnectionsPerProcess = 8;
inline constexpr size_t kConnections = 256;
inline constexpr int64_t kSilentMs = 2000;
// Registered-message numbers: each process may hold its share of them, so that the numbers
// held never run out and a process within its share always gets one for a new name. A name
// already registered always gives its number (beyond the share, without holding it).
inline constexpr uint32_t kFirstAtom = 0xC000;
inline constexpr uint32_t kAtoms = 0x10000 - kFirstAtom;
inline constexpr size_t kAtomsPerProcess = kAtoms / kConnections;
// The memory held for the clients, in all: what they keep (windows with their class names
// and titles, message boxes, sends under way), their partial frames and the output they
// have not read yet. 128 MiB, and a margin for the small buffers every connection keeps so
// that those never tip a budget's worth of held frames over. A request that would take the
// total past it makes the process holding the most give way (its fullest connection is
// closed) until it fits; when that process is the one asking, what it asked to keep is
// refused instead, and a frame to it or from it closes the connection it came on. A
// process holding less than its share (kMemory / kConnections) is thus never the one that
// goes. A listing's room is made before it is written.
inline constexpr size_t kMemory = (size_t(128) << 20) + (size_t(1) << 20);
inline constexpr size_t kWindowsPerProcess = 4096;
// Message boxes a process has on record, open or answered (the oldest answered one makes
// room); a box's text and caption are kept to kBoxText characters.
inline constexpr size_t kBoxesPerProcess = 64;
inline constexpr size_t kBoxText = 2048;
inline constexpr size_t kPlanesPerProcess = 4;
// The memory a process's partial frames hold: four of the largest frames.
inline constexpr size_t kHeldInputPerProcess = size_t(4) * (4 + wire::kMaxBody);
}  // namespace limits
// A listing of everything the budget holds (and of what is closing in the same turn) fits
// in the reply a client takes.
static_assert(2 * limits::kMemory <= wire::kMaxReply);

// A top-level window's pixels as the server maps them (read only).
struct MappedSurface {
    const uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    size_t bytes = 0;
    MappedSurface() = default;
    MappedSurface(const MappedSurface&) = delete;
    MappedSurface& operator=(const MappedSurface&) = delete;
    ~MappedSurface();
};

struct Win {
    uint64_t hwnd = 0;
    int client = 0;
    uint64_t parent = 0;
    uint64_t owner = 0;  // a top-level window's owner (top-level too): it stays behind this one
    uint32_t tid = 0;
    uint32_t style = 0;
    uint32_t exstyle = 0;
    RECT rect{};
    std::u16string cls;
    std::u16string title;
    std::unique_ptr<MappedSurface> surface;
    std::set<uint64_t> kids;  // its child windows, which go with it
    std::set<uint64_t> owns;  // the top-level windows it owns
    // A top-level window's place in the z-order (ZOrder), once it has one.
    bool placed = false;
    bool in_band = false;  // in the topmost band's list
    std::list<uint64_t>::iterator at;
    bool top() const { return parent == 0; }
    bool visible() const { return style & WS_VISIBLE; }
    bool topmost() const { return exstyle & WS_EX_TOPMOST; }
};

// A video plane a client placed (ce/video_plane.h): two frame slots, an overlay.
struct ServedPlane {
    int client = 0;
    uint32_t id = 0;
    bool shown = false;
    RECT rect{};
    uint32_t key = 0;
    std::unique_ptr<MappedSurface> frames;  // width x height per slot, two slots
    uint32_t slot = 0;
    bool has_frame = false;
    std::unique_ptr<MappedSurface> overlay;
    POINT overlay_at{};
};

struct Client {
    int fd = -1;
    pid_t pid = 0;
    wire::FrameBuffer in;
    std::vector<uint8_t> out;
    size_t out_pos = 0;
    // Descriptors to hand over, each with the byte of `out` its frame starts at.
    std::deque<std::pair<size_t, int>> out_fds;
    std::vector<int> fds;  // received descriptors not yet claimed by a frame
    // Its part of the memory budget: what it keeps, the memory `in` holds, that of `out`.
    // A closed client's part is written off at once (it may be dropped later in the turn).
    size_t kept = 0;
    size_t held = 0;
    size_t out_held = 0;
    size_t charge() const { return kept + held + out_held; }
    size_t written_off = 0;  // its part when it was closed
    int64_t since = 0;       // steady-clock ms it connected at
    int64_t last = 0;        // steady-clock ms of its last whole frame (else since)
    bool spoke = false;      // a whole frame came
    bool dead = false;
    std::unordered_set<uint64_t> windows;  // its windows
    std::vector<uint32_t> names;           // the registered-message numbers it holds
};

// What one client process holds, against the limits above; gone with its last connection.
struct Process {
    std::string name;  // its program's name, for the log
    size_t connections = 0;
    size_t windows = 0;
    size_t boxes = 0;
    size_t planes = 0;
    size_t names = 0;     // registered-message numbers its connections hold
    size_t held = 0;      // its partial frames' memory
    size_t charge = 0;    // its connections' part of the memory budget
    uint32_t logged = 0;  // the limits already logged, one bit each
};

struct Route {
    int sender = 0;
    uint64_t seq = 0;
    int receiver = 0;
};

struct Box {
    uint64_t hwnd = 0;
    int client = 0;
    uint32_t type = 0;
    std::u16string text;
    std::u16string caption;
    bool open = true;
};

// A beep a program asked for, and a file chooser it opened.
struct BeepRecord {
    uint32_t pid = 0;
    uint32_t type = 0;
};
struct OpenRecord {
    uint64_t hwnd = 0;
    int client = 0;
    uint32_t pid = 0;
    bool open = true;
    bool chosen = false;
    std::u16string title, filter, folder, def_ext, path;
};

// Input that came from the display rather than from a client.
struct LocalInput {
    bool key = false;
    uint32_t kind = 0;  // touch: wire::TouchKind
    int32_t x = 0, y = 0;
    uint32_t vk = 0;
    bool down = false;
};

// The top-level windows front to back: the topmost band's list, then the other windows'.
// Each window keeps its place (Win::at), so that taking one out or putting one in costs the
// same however many there are.
class ZOrder {
public:
    using List = std::list<uint64_t>;
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = uint64_t;
        using difference_type = std::ptrdiff_t;
        using pointer = const uint64_t*;
        using reference = const uint64_t&;
        iterator() = default;
        iterator(const ZOrder* z, bool band, List::const_iterator it)
            : z_(z), band_(band), it_(it) {
            skip();
        }
        const uint64_t& operator*() const { return *it_; }
        iterator& operator++() {
            ++it_;
            skip();
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const iterator& o) const { return band_ == o.band_ && it_ == o.it_; }

    private:
        void skip() {
            if (band_ && it_ == z_->band_.end()) {
                band_ = false;
                it_ = z_->rest_.begin();
            }
        }
        const ZOrder* z_ = nullptr;
        bool band_ = false;
        List::const_iterator it_;
    };
    iterator begin() const { return iterator(this, true, band_.begin()); }
    iterator end() const { return iterator(this, false, rest_.end()); }
    List& list(bool band) { return band ? band_ : rest_; }

private:
    List band_, rest_;
};

class Server {
public:
    Server(int listen_fd, Options options) : listen_fd_(listen_fd), options_(std::move(options)) {}
    void run();

private:
    // Takes one waiting connection (or refuses it); false when none was waiting.
    bool accept_client();
    void refuse_newcomer();
    // With every connection taken, closes one to make room for a connection of `newcomer`
    // (as limits:: says which); false when none may go.
    bool make_room_for_newcomer(pid_t newcomer);
    // Drops the connections of `pid` whose other end has closed: read to their end first,
    // or, `nested` in a request, only those with nothing left to read.
    void reap_closed(pid_t pid, bool nested);
    void drop_closed();  // the connections closed this turn
    Process& process_of(int client);
    // True (and logged, once per process and kind) when the client's process has `used` of
    // its `limit` already: what it asked for is refused.
    bool at_limit(int client, size_t used, size_t limit, const char* what);
    void log_once(Process& p, const char* what, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // The memory budget (limits::kMemory): a client's part is set (`part` of Client: held,
    // out_held) or what it keeps grows and shrinks; nothing changes for a closed client.
    void set_part(Client& c, size_t Client::*part, size_t bytes);
    void keep(int client, size_t bytes);
    void unkeep(int client, size_t bytes);
    // Room for `more` bytes more for `client`, made as limits::kMemory says. `what` names
    // what the client asked to keep, which is refused (false, logged) when its process holds
    // the most; without it (a frame from or to the client) false means the client is closed.
    bool make_room(int client, size_t more, const char* what);
    // Closes the connection (dropped at the end of the turn); its part of the budget and its
    // buffers go at once.
    void close_client(int id);
    void release_names(int id);
    void keep_box(int id, Box b);
    // Open and its window still there (handles are never reused).
    bool box_open(const Box& b) const { return b.open && wins_.count(b.hwnd); }
    uint32_t take_atom_number();
    void rebuild_poll_list(int wake);
    // What came from the client: one read's worth, or `to_end` until it has closed.
    void read_client(int id, bool to_end = false);
    void write_client(int id);
    void drop_client(int id);
    void handle(int id, std::span<const uint8_t> body);
    // Queues a frame for a client, handing `fd` (closed here once sent) over with it.
    void send_to(int id, wire::Writer& w, int fd = -1);
    void reply(int id, uint64_t seq, const std::function<void(wire::Writer&)>& fill);
    void finish_route(uint64_t route, bool delivered, int64_t result);

    Win* find(uint64_t hwnd) {
        auto it = wins_.find(hwnd);
        return it == wins_.end() ? nullptr : &it->second;
    }
    bool owned_by(uint64_t hwnd, int id) {
        Win* w = find(hwnd);
        return w && w->client == id;
    }
    // The front-most top-level window of that title (and class, when given), as FindWindow
    // finds it; null when none. Names compare without case.
    Win* find_top_level(std::optional<std::u16string_view> title,
                        std::optional<std::u16string_view> cls = std::nullopt);
    // A window as QueryWindow and ListWindows tell it (wire::WindowInfo), and its size there.
    void put_info(wire::Writer& o, const Win& w);
    static size_t info_size(const Win& w);
    // A window's part of the budget: itself, its names, its places in the server's maps;
    // at least what it takes in a listing.
    static size_t cost(const Win& w) {
        return sizeof(Win) + 128 + 2 * (w.cls.size() + w.title.size());
    }
    void place(Win& w, bool band, ZOrder::List::iterator pos);
    void unplace(Win& w);
    // Whether `a` is in front of `b` (both placed): a walk from b to the front of its list.
    bool in_front(const Win& a, const Win& b);
    // Removes the windows and all their children, in time linear in how many go.
    void remove_windows(const std::vector<uint64_t>& roots);
    void remove_window(uint64_t hwnd) { remove_windows({hwnd}); }
    void restack(uint64_t hwnd, uint64_t after);
    // In the topmost band: topmost itself, or owned (at any depth) by a topmost window.
    bool in_top_band(const Win& w);
    // Whether `owner` owns w, at any depth.
    bool owned_by_window(const Win& w, uint64_t owner);
    // An owned window is never behind its owner; what a window owns stays in front of it.
    void keep_owned_in_front(uint64_t hwnd);
    uint64_t top_at(LONG x, LONG y);
    void set_foreground(uint64_t hwnd);

    // The screen (server_screen.cpp).
    void changed() { changed(RECT{0, 0, Screen::kWidth, Screen::kHeight}); }
    void changed(const RECT& screen_rect);
    void changed_window(const Win& w) {
        if (w.top()) changed(w.rect);
    }
    void compose(Screen& screen, const RECT& area);
    void present_if_changed();
    uint64_t route_touch(uint32_t kind, int32_t x, int32_t y);
    uint64_t route_key(uint32_t vk, bool down);

    // Operation handlers (server_requests.cpp).
    void on_register(int id, wire::Reader& r);
    void on_create(int id, wire::Reader& r);
    void on_state(int id, wire::Reader& r);
    void on_find(int id, wire::Reader& r);
    void on_post(int id, wire::Reader& r);
    void on_send(int id, wire::Reader& r);
    void on_send_reply(int id, wire::Reader& r);
    void on_link_for(int id, wire::Reader& r);
    void on_surface(int id, wire::Reader& r);
    void on_damage(int id, wire::Reader& r);
    void on_touch(int id, wire::Reader& r);
    void on_stroke(int id, wire::Reader& r);
    void on_key(int id, wire::Reader& r);
    void on_text(int id, wire::Reader& r);
    void on_box_answer(int id, wire::Reader& r);
    void on_shot(int id, wire::Reader& r);
    void on_shot_window(int id, wire::Reader& r);

    // The video plane (server_video.cpp).
    void on_video(int id, wire::Op op, wire::Reader& r);
    void compose_video(Screen& screen, const RECT& area);
    void drop_video(int client);
    ServedPlane* plane_of(int client, uint32_t id, bool make);
    void changed_plane(const ServedPlane& p);

    int listen_fd_;
    Options options_;
    std::map<int, Client> clients_;
    std::map<pid_t, Process> processes_;
    int next_client_ = 1;
    // The poll list: the listener, the wake-up pipe, then every client, made again only
    // when a client comes or goes.
    std::vector<pollfd> poll_list_;
    std::vector<int> poll_ids_;
    bool poll_stale_ = true;
    // Kept open so that a newcomer can still be accepted (and closed) when the process has
    // no descriptor left; without it the listener would stay readable for ever.
    int spare_fd_ = -1;
    int64_t listen_paused_until_ = 0;  // steady-clock ms; 0 while the listener is polled
    bool refusing_ = false;            // a refusal was logged since the last accepted client
    size_t charged_ = 0;               // every open client's part of the memory budget
    std::map<uint64_t, Win> wins_;
    uint64_t next_handle_ = 0x10010;
    ZOrder zorder_;  // top-level windows, front first
    uint64_t foreground_ = 0;
    uint64_t capture_ = 0;
    // Registered names, each with the connections that hold it; once none does its number
    // may go to another name, but only when no fresh one is left.
    struct Atom {
        uint32_t number = 0;
        std::set<int> holders;
        bool queued = false;  // in free_atoms_
    };
    std::map<std::u16string, Atom> atoms_;
    using AtomAt = std::map<std::u16string, Atom>::iterator;
    std::vector<AtomAt> by_number_ = std::vector<AtomAt>(limits::kAtoms);  // from kFirstAtom
    uint32_t next_atom_ = limits::kFirstAtom;
    std::deque<uint32_t> free_atoms_;  // held by nobody any more, oldest first
    std::map<uint64_t, Route> routes_;
    uint64_t next_route_ = 1;
    // The links made between two clients (the lower id first), for their sends.
    std::map<std::pair<int, int>, uint64_t> links_;
    uint64_t next_link_ = 1;
    std::vector<Box> boxes_;  // every box asked, in order; open ones can be answered
    // The newest beeps and choosers, oldest first (bounded: a program may beep for ever).
    static constexpr size_t kMaxRecords = 1000;
    std::vector<BeepRecord> beeps_;
    std::vector<OpenRecord> opens_;
    void on_records(int id, wire::Op op, wire::Reader& r);
    // What the display shows (made by the first present; a display with a frame of its own
    // is composed into instead), and the part of it that is out of date (screen coordinates).
    std::unique_ptr<Screen> screen_;
    RECT dirty_{0, 0, Screen::kWidth, Screen::kHeight};
    // Video planes, the one placed last at the back: it is the one that shows.
    std::vector<std::unique_ptr<ServedPlane>> planes_;
};

// The wake-up pipe of the running server and the input queued for it (server_screen.cpp).
// Returns the descriptor to poll, -1 when it cannot be made.
int open_wake();
void close_wake();
// Drains the pipe; false once stop() was asked.
bool take_wake(std::vector<LocalInput>& input);

}  // namespace ce::ui::server
