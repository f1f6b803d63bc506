#pragma once
// The process's side of the window system: its window classes, its windows, one message
// queue per thread that owns windows or reads messages, and the sends it waits for. One
// mutex guards it all; window procedures are always called without it held.
#include <sys/types.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ce/clock.h"
#include "ce/hub.h"
#include "ce/message.h"
#include "ce/window.h"
#include "region.h"
#include "wire.h"

namespace ce::ui {

// A process-wide object that is never destroyed: threads that outlive main (a connection's
// reader, a message box's thread) may still use it while the process exits.
template <class T>
struct Immortal {
    alignas(T) unsigned char storage[sizeof(T)];
    T* value;
    Immortal() : value(new (storage) T()) {}
};

pid_t current_tid();
inline uintptr_t key(HWND h) {
    return reinterpret_cast<uintptr_t>(h);
}
inline HWND to_hwnd(uint64_t v) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(v));
}

// Double clicks: the second touch within this time and this distance of the first.
inline constexpr uint64_t kDoubleClickMs = 500;
inline constexpr int kDoubleClickSlop = 10;

struct WndClass {
    WNDCLASSW wc{};
    std::u16string name;
};

// A top-level window's pixels, shared with the window server.
struct Surface {
    int fd = -1;
    uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    ~Surface();
    static std::unique_ptr<Surface> make(int width, int height);
};

struct Window {
    HWND hwnd = nullptr;
    std::shared_ptr<WndClass> cls;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exstyle = 0;
    LONG_PTR id = 0;
    LONG_PTR userdata = 0;
    HINSTANCE instance = nullptr;
    HWND parent = nullptr;
    std::vector<HWND> children;  // front first
    RECT rect{};                 // in the parent's client coordinates (screen for top-level)
    std::u16string title;
    pid_t tid = 0;
    Region update;
    bool erase = false;
    bool destroying = false;
    std::unique_ptr<Surface> surface;  // top-level windows only
    bool top() const { return parent == nullptr; }
    int width() const { return rect.right - rect.left; }
    int height() const { return rect.bottom - rect.top; }
};

struct SendState {
    uint64_t link = 0;  // the link a remote send went over; 0: through the server
    bool done = false;
    bool delivered = false;
    LRESULT result = 0;
};

// A message sent to a window of this thread, waiting to be handled.
struct SentItem {
    HWND hwnd = nullptr;
    UINT msg = 0;
    WPARAM wparam = 0;
    LPARAM lparam = 0;
    bool has_payload = false;
    uint64_t data = 0;
    std::vector<uint8_t> payload;
    std::shared_ptr<SendState> local;  // a sender of this process
    uint64_t route = 0;  // a sender elsewhere: the server's route, or the sender's sequence
    uint64_t link = 0;   // on a link: answered over it
    uint64_t along = 0;  // a thread's own link: the process link it came along
};

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT period = 0;
    uint64_t due = 0;
    TIMERPROC proc = nullptr;
};

struct ThreadQueue {
    pid_t tid = 0;
    std::deque<SentItem> sent;
    std::deque<MSG> posted;
    bool quit = false;
    int quit_code = 0;
    std::vector<Timer> timers;
    HWND focus = nullptr;
    int in_send = 0;  // depth of sent messages being handled
    // A thread that waits on its own link for a reply sleeps in poll(), not in the hub:
    // what is sent to it meanwhile also writes this eventfd (made on first need).
    int waker = -1;
    bool polling = false;
    ~ThreadQueue();
    DWORD last_pos = 0;
    LONG last_time = 0;
    // A press was taken from the queue and no touch samples were read since: the next
    // read belongs to that press's stroke.
    bool press_taken = false;
};

struct State {
    std::mutex mu;
    std::map<std::u16string, std::shared_ptr<WndClass>> classes;  // by folded name
    std::map<uintptr_t, std::shared_ptr<Window>> windows;
    std::map<pid_t, std::shared_ptr<ThreadQueue>> queues;
    std::map<uint64_t, std::shared_ptr<SendState>> pending;  // remote sends by sequence
    UINT_PTR next_thread_timer = 1;
    HWND capture = nullptr;
    // Touch state for double clicks.
    bool button_down = false;
    HWND last_down_hwnd = nullptr;
    uint64_t last_down_time = 0;
    POINT last_down_pt{};
    bool last_was_dblclk = false;
    // Touch samples of this process for GetMouseMovePoints (4x pixel resolution), oldest
    // first, each with the stroke (counted at its press) it belongs to; a full store drops
    // its oldest. `touch_stroke_read` is the stroke the last read took samples of.
    struct TouchSample {
        POINT pt;
        uint32_t stroke;
    };
    std::deque<TouchSample> touch_samples;
    bool touch_samples_overflowed = false;
    uint32_t touch_stroke = 0;
    uint32_t touch_stroke_read = 0;
};
inline constexpr size_t kTouchSampleStore = 4096;

State& state();
void flush_server_updates();

// What a message wait of a thread sleeps on: its own queue (posts, sends, quits, timers,
// replies to its sends) and the process's windows (paints, input, boxes and choosers).
inline hub::Key queue_key(const ThreadQueue& q) {
    return hub::key_of(&q);
}
inline hub::Key reply_key(const SendState& st) {
    return hub::key_of(&st);
}
inline hub::Key windows_key() {
    return hub::key_of(&state());
}
hub::Key my_queue_key();  // takes state().mu
// A message wait's sleep (as Interest::sleep), reading meanwhile what other processes send
// to this thread's windows over links (Connection::wait_reading_links).
bool sleep_for_messages(hub::Interest& interest, uint32_t mark, uint64_t deadline_ms);

// Under state().mu:
std::shared_ptr<Window> find_window(HWND h);
std::shared_ptr<ThreadQueue> queue_of(pid_t tid);  // null when that thread has none
ThreadQueue& my_queue();                           // the calling thread's, made on first use
POINT screen_origin(const Window& w);              // client origin in screen coordinates
bool really_visible(const Window& w);              // it and all its ancestors visible
void invalidate_tree(Window& w, const RECT& rect, bool erase);
void sync_server(const Window& w);  // queues the top-level state for the server

// A frame for the server, written once the lock is released.
void queue_frame(wire::Writer w);
// Waiting threads look again once the lock is released.
void wake_waiters();

// Holds the lock; on release writes the queued frames and wakes the waiting threads.
class Locked {
public:
    Locked() : lock_(state().mu) {}
    ~Locked() { release(); }
    void release() {
        if (lock_.owns_lock()) lock_.unlock();
        flush_server_updates();
    }
    void relock() { lock_.lock(); }

private:
    std::unique_lock<std::mutex> lock_;
};

// Without the lock:
void flush_server_updates();
void send_surface(HWND h, const Surface& s);
// Sends a message, carrying `payload` to another process when given. Returns false on
// time-out (ERROR_TIMEOUT) or when the window is gone or dies first.
struct Payload {
    uint64_t data = 0;
    std::vector<uint8_t> bytes;
};
bool send_message(HWND h, UINT msg, WPARAM wp, LPARAM lp, const Payload* payload, UINT flags,
                  uint64_t deadline_ms, LRESULT* result);
// Runs one of the private window operations above for a sender in another process.
LRESULT run_remote_operation(HWND h, UINT msg, WPARAM wp, const std::vector<uint8_t>& bytes);
// What the server knows of a window of another process.
std::optional<wire::WindowInfo> query_remote(HWND h);
void post_local(const std::shared_ptr<ThreadQueue>& q, HWND h, UINT msg, WPARAM wp, LPARAM lp);
// Calls the window's procedure for a message that did not come through a queue.
LRESULT call_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
// Sends a reply to a sent item; local or through the server.
void answer(SentItem& item, LRESULT result, bool delivered);
// Runs the sent messages queued for the calling thread.
void run_sent_messages();
// Under state().mu, after a sent message was queued for `q`: whether its thread sleeps in
// poll() and must be woken with wake_polling() once the lock is released.
inline bool polling(const ThreadQueue& q) {
    return q.polling;
}
void wake_polling(const ThreadQueue& q);
// Waits for the reply to a send that went out on the calling thread's own link along
// st->link (see Connection::own_link), running what is sent to the thread meanwhile.
bool wait_own_reply(const std::shared_ptr<SendState>& st, uint64_t seq, UINT flags,
                    uint64_t deadline, LRESULT* result);

// Called by the connection's reader thread.
void on_deliver_post(HWND h, UINT msg, WPARAM wp, LPARAM lp);
// Returns the thread it was queued for (0: none, answered as undelivered).
pid_t on_deliver_send(SentItem item);
// `link`: where the result came from (0: the server); it must be where the send went.
void on_send_result(uint64_t seq, bool delivered, LRESULT result, uint64_t link);
// A link's peer is gone: the sends waiting on it end undelivered.
void on_link_lost(uint64_t link);
void on_input(HWND h, UINT msg, LONG x, LONG y);
void on_key_input(HWND h, UINT vk, bool down);
void on_text_input(HWND h, const std::u16string& text);
void on_box_answered(HWND h, int button);
void on_capture_lost(HWND h);
void on_activate(HWND h, UINT state);
void on_connection_lost();
namespace server {
// True once this process asked the window server it runs to stop (server::stop): its own
// connection to that server then ends as expected, no loss to report.
bool stop_asked();
}  // namespace server

// Private messages that carry window operations asked by another process; the window's
// thread performs them and the procedure never sees them.
inline constexpr UINT kRemoteShow = 0x03F0;
inline constexpr UINT kRemotePos = 0x03F1;
inline constexpr UINT kRemoteEnable = 0x03F2;
inline constexpr UINT kRemoteText = 0x03F3;
// wParam: a window of the asker, which gets the children's descriptions as WM_COPYDATA.
inline constexpr UINT kRemoteDescribe = 0x03F4;
// The private range: what another process sends in it never reaches a window procedure.
inline constexpr UINT kRemoteLast = 0x03FF;
// The children of `h`, each one JSON line (UTF-8), depth first.
std::vector<std::string> describe_children(HWND h);
// Sends them to `asker` in WM_COPYDATA records of kDescribeData; TRUE when all arrived.
inline constexpr ULONG_PTR kDescribeData = 0x48554354;  // "HUCT"
LRESULT send_description(HWND h, HWND asker);

}  // namespace ce::ui
