#pragma once
// The process's one connection to the window server, with the reader thread that hands
// what arrives to the window system. A process that finds no server runs one itself.
//
// Sends between two processes go over a link: a socket pair the server makes for them on
// the first send, so that a send and its reply pass no third process. The server keeps
// the names and knows which process owns a window; the link only carries Send and
// SendResult frames (wire.h). A thread that waits for messages reads the links carrying
// sends to its windows itself (wait_reading_links); else the reader thread reads them.
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "ce/hub.h"
#include "wire.h"

namespace ce::ui {

class Connection {
public:
    // The process's connection, made on first use (also from static initialisers).
    static Connection& get();
    bool ok() const { return fd_ >= 0 && !broken_.load(); }
    uint64_t next_seq() { return seq_.fetch_add(1); }
    // Writes one frame (and a descriptor with it); false when the server is gone.
    bool write(wire::Writer& w, int fd = -1);
    // Writes a request and waits for its answer: the reply's fields after the sequence.
    std::optional<std::vector<uint8_t>> request(wire::Writer& w, uint64_t seq);

    // The link to the process that owns `h` (asking the server the first time), or 0 when
    // there is none and the send goes through the server.
    uint64_t link_for(HWND h);
    // The window is gone: a later send to it asks the server again.
    void forget_link_of(HWND h);
    enum class LinkWrite { Written, TimedOut, Broken };
    // Writes a frame on a link; waits for room at most until `deadline_ms` before any of it
    // is written (once begun, the frame is finished).
    LinkWrite write_link(uint64_t link, wire::Writer& w, uint64_t deadline_ms);
    // Writes a reply on a link, or along the process link `along` when that link is a
    // thread's own and has ended. A sender that leaves its replies unread for 100 ms loses
    // its own link, rather than stopping the thread that answers.
    void write_reply(uint64_t link, uint64_t along, wire::Writer& w);
    // The calling thread's own link to the process at the other end of `link`, made on the
    // thread's first send there: the thread reads the replies on it itself, with no hand-off
    // through the reader thread. -1 when it cannot be made.
    int own_link(uint64_t link);
    LinkWrite write_own(int own, wire::Writer& w, uint64_t deadline_ms);
    // Reads what came on an own link: the results end the thread's sends they answer. False
    // when the link is gone, which is then forgotten.
    bool read_own(uint64_t link);
    int own_fd(uint64_t link);  // -1 when the thread has none (any more)
    // Makes sure the server has handled every frame written so far, so that whatever a
    // peer learns over a link never runs ahead of what the server knows (names, windows).
    void sync();
    // Sleeps as interest.sleep() does. Meanwhile the calling thread reads itself the links
    // that carry sends to its windows (another process's threads' own links), so that such
    // a send is handled with no hand-off through the reader thread; at other times the
    // reader thread reads them.
    bool wait_reading_links(hub::Interest& interest, uint32_t mark, uint64_t deadline_ms);
    // The connection if one was made, else null (without making one).
    static Connection* made();

    Connection();

private:
    struct Link {
        uint64_t id = 0;
        uint64_t parent = 0;  // a thread's own link: the process link it came along
        int fd = -1;
        std::mutex write_mu;
        // Whoever reads the link holds it: the reader thread, or the thread it carries sends
        // to while that thread waits (wait_reading_links).
        std::mutex read_mu;
        wire::FrameBuffer in;
        std::vector<int> fds;
        // A thread's own link: the thread the last send on it went to.
        std::atomic<pid_t> home{0};
        // Under links_mu_: read by a waiting thread (and out of the reader's epoll set), and
        // forgotten.
        bool claimed = false;
        bool gone = false;
        ~Link();
    };
    bool write_counted(wire::Writer& w, int fd, uint64_t* number);
    void read_loop();
    // Under links_mu_: the reader thread watches the link (again), or no longer.
    void watch(const Link& link, bool on);
    bool read_server(std::vector<int>& fds);
    bool read_link(Link& link);
    void dispatch(std::span<const uint8_t> body, std::vector<int>& fds);
    void dispatch_link(Link& from, std::span<const uint8_t> body, bool& bad);
    void open_link(uint64_t seq, uint64_t link, int fd);
    // `patience_ms`: real time to wait for room at most (-1: as long as the deadline allows).
    static LinkWrite write_on(int sock, wire::Writer& w, uint64_t deadline_ms, int pass_fd,
                              int patience_ms = -1);
    void drop_link(uint64_t link);    // the other process is gone: sends on it end
    void forget_link(uint64_t link);  // only closed: a reply may still come another way
    std::shared_ptr<Link> find_link(uint64_t link);

    int fd_ = -1;
    std::atomic<pid_t> reader_tid_{0};
    wire::FrameBuffer server_in_{wire::kMaxReply};  // the reader thread's alone
    std::atomic<bool> broken_{false};
    std::atomic<uint64_t> seq_{1};
    std::mutex write_mu_;
    // Frames written to the server, and the newest of them known to be handled.
    std::atomic<uint64_t> written_{0};
    std::atomic<uint64_t> handled_{0};
    std::mutex reply_mu_;
    std::condition_variable reply_cv_;
    std::map<uint64_t, std::vector<uint8_t>> replies_;
    std::mutex links_mu_;
    std::map<uint64_t, std::shared_ptr<Link>> links_;
    std::map<uint64_t, uint64_t> link_of_;     // window -> link
    std::atomic<bool> reading_server_{false};  // the reader thread has the server's frames
    int epoll_ = -1;         // the reader thread's: the server and the links nobody else reads
    uint64_t next_own_ = 0;  // ids of the links other processes' threads opened here
    static constexpr size_t kMaxOwnLinks = 256;  // along one process link
};

}  // namespace ce::ui
