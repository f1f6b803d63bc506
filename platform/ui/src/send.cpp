// Posting and sending. A send to another thread or process queues the message for the
// window's thread and waits, handling what is sent to this thread meanwhile; the wait
// ends with the reply, the deadline, or the receiver's end.
#include <cstring>

#include "ce/debug.h"
#include "ce/error.h"
#include "ce/hub.h"
#include "connection.h"
#include "state.h"

namespace ce::ui {
namespace {

// The bytes a WM_COPYDATA carries, checked before they are copied.
bool copy_payload(LPARAM lp, Payload& out) {
    // Fails on a null structure, on more than wire::kMaxPayload bytes, and on a size without a
    // buffer. Zero bytes with a null buffer pass and leave out.bytes empty.
    auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
    if (!cds || cds->cbData > wire::kMaxPayload || (cds->cbData && !cds->lpData)) return false;
    out.data = cds->dwData;
    const auto* p = static_cast<const uint8_t*>(cds->lpData);
    out.bytes.assign(p, p + cds->cbData);
    return true;
}

// Under the lock: a send waited for in poll() may have ended here.
void wake_all_polling() {
    for (auto& [tid, q] : state().queues)
        if (polling(*q)) wake_polling(*q);
}

// Returns true only when the message was delivered; otherwise the last error tells a timeout from
// a window that is gone. seq is 0 for a send within the process, which has no entry in pending to
// remove.
bool wait_for_reply(const std::shared_ptr<SendState>& st, uint64_t seq, UINT flags,
                    uint64_t deadline, LRESULT* result) {
    bool block = flags & SMTO_BLOCK;
    hub::Interest interest{my_queue_key(), reply_key(*st)};
    for (;;) {
        // Without this, two threads sending to each other would both wait for ever. SMTO_BLOCK
        // asks for just that: nothing sent to this thread is handled until the wait ends.
        if (!block) run_sent_messages();
        // The mark is taken before the conditions are checked, so that a reply or message coming
        // between the check and the sleep is not slept through.
        uint32_t seen = interest.mark();
        {
            std::lock_guard guard(state().mu);
            if (st->done) break;
            if (!block && !my_queue().sent.empty()) continue;
        }
        if (!sleep_for_messages(interest, seen, deadline)) {
            // The reply may have landed just as the deadline passed, so done is looked at once
            // more under the lock before the send counts as timed out.
            std::lock_guard guard(state().mu);
            if (st->done) break;
            // The late reply, if one ever comes, finds nobody waiting and is dropped.
            if (seq) state().pending.erase(seq);
            SetLastError(ERROR_TIMEOUT);
            return false;
        }
    }
    // Read without the lock: done was seen set under it, and whoever fills in the result does so
    // before setting done, in the same locked section.
    if (result) *result = st->result;
    if (!st->delivered) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return st->delivered;
}

// Sends to each window without a parent in turn and ignores the answers: true means that the list
// arrived, not that any window got the message. The one deadline is shared by all the sends, so a
// slow window leaves less time for those after it.
bool send_broadcast(UINT msg, WPARAM wp, LPARAM lp, UINT flags, uint64_t deadline) {
    auto& c = Connection::get();
    uint64_t seq = c.next_seq();
    wire::Writer w(wire::Op::ListWindows);
    w.u64(seq);
    auto reply = c.request(w, seq);
    if (!reply) return false;
    wire::Reader r(*reply);
    uint32_t n = r.u32();
    std::vector<HWND> tops;
    // A reply that ends early stops the loop, and its incomplete last entry is not used.
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        auto info = wire::get_info(r);
        if (r.ok() && !info.parent) tops.push_back(info.hwnd);
    }
    for (HWND h : tops) {
        LRESULT ignored = 0;
        send_message(h, msg, wp, lp, nullptr, flags, deadline, &ignored);
    }
    return true;
}

}  // namespace

// Takes one of three ways: a window of this thread has its procedure called directly, one of
// another thread here gets an item in that thread's queue, and any other handle goes out as a
// frame under a sequence number. The last two share a SendState through which the answer comes
// back. The result is zeroed first, so a failed send leaves 0.
bool send_message(HWND h, UINT msg, WPARAM wp, LPARAM lp, const Payload* payload, UINT flags,
                  uint64_t deadline, LRESULT* result) {
    if (result) *result = 0;
    if (h == HWND_BROADCAST) return send_broadcast(msg, wp, lp, flags, deadline);
    Payload copied;
    if (msg == WM_COPYDATA) {
        if (!copy_payload(lp, copied)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        payload = &copied;
    }
    auto st = std::make_shared<SendState>();
    uint64_t seq = 0;
    int own = -1;  // the thread's own link the send went out on
    std::shared_ptr<ThreadQueue> woken;
    hub::Key receiver{};
    {
        std::unique_lock lock(state().mu);
        auto w = find_window(h);
        if (w && w->tid == current_tid()) {
            // The handler may send or post itself, which takes this same lock, so it must be free
            // before the call. The deadline plays no part on this way.
            lock.unlock();
            LRESULT r = call_proc(h, msg, wp, lp);
            if (result) *result = r;
            return true;
        }
        if (w) {
            auto q = queue_of(w->tid);
            if (!q) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return false;
            }
            SentItem item;
            item.hwnd = h;
            item.msg = msg;
            item.wparam = wp;
            item.lparam = lp;
            if (payload) {
                item.has_payload = true;
                item.data = payload->data;
                item.payload = payload->bytes;
            }
            // Shared ownership lets the receiver answer safely after the sender has timed out and
            // gone.
            item.local = st;
            q->sent.push_back(std::move(item));
            if (polling(*q)) woken = q;
            receiver = queue_key(*q);
        } else {
            seq = Connection::get().next_seq();
            // Entered before the frame is written, so that even an immediate reply finds its
            // entry.
            state().pending[seq] = st;
        }
    }
    if (seq) {
        auto& c = Connection::get();
        wire::Writer f(wire::Op::Send);
        f.u64(seq).hwnd(h).u32(msg).u64(wp).i64(lp).u8(payload ? 1 : 0);
        f.u64(payload ? payload->data : 0);
        f.bytes(payload ? std::span<const uint8_t>(payload->bytes) : std::span<const uint8_t>());
        // Straight to the window's process when there is a link to it, else by the server.
        auto how = Connection::LinkWrite::Broken;
        if (uint64_t link = c.link_for(h)) {
            {
                // Recorded before the write: on_send_result() drops a reply whose link differs
                // from this one, and on_link_lost() finds the sends to end by it.
                std::lock_guard guard(state().mu);
                st->link = link;
            }
            c.sync();
            // The thread reads its reply itself, unless the manual clock must see it wait.
            if (deadline == clock::kForever || !clock::is_manual()) own = c.own_link(link);
            if (own >= 0) how = c.write_own(own, f, deadline);
            // An own link the other side ended: along the process link, as without one.
            if (own < 0 || how == Connection::LinkWrite::Broken) {
                own = -1;
                how = c.write_link(link, f, deadline);
            }
        } else if (c.write(f)) {
            how = Connection::LinkWrite::Written;
        }
        if (how != Connection::LinkWrite::Written) {
            // Nobody will wait for this number, so its entry must not stay behind.
            std::lock_guard guard(state().mu);
            state().pending.erase(seq);
            bool late = how == Connection::LinkWrite::TimedOut;
            SetLastError(late ? ERROR_TIMEOUT : ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
    } else {
        if (woken) wake_polling(*woken);
        hub::notify(receiver);
    }
    bool delivered = own >= 0 ? wait_own_reply(st, seq, flags, deadline, result)
                              : wait_for_reply(st, seq, flags, deadline, result);
    // A window that is gone is asked after afresh; its handle never comes back.
    if (!delivered && st->link && st->done) Connection::get().forget_link_of(h);
    return delivered;
}

// Sends the outcome back the way the item came: to a waiting thread here, along a link, or through
// the server. An item with none of the three gets no answer.
void answer(SentItem& item, LRESULT result, bool delivered) {
    if (item.local) {
        {
            std::lock_guard guard(state().mu);
            item.local->result = result;
            item.local->delivered = delivered;
            item.local->done = true;
        }
        // Notified after the lock is released, since the woken sender takes it at once to read
        // done.
        hub::notify(reply_key(*item.local));
    } else if (item.link) {
        auto& c = Connection::get();
        c.sync();
        wire::Writer f(wire::Op::SendResult);
        f.u64(item.route).u8(delivered ? 1 : 0).i64(result);
        c.write_reply(item.link, item.along, f);
    } else if (item.route) {
        wire::Writer f(wire::Op::SendReply);
        f.u64(item.route).u8(delivered ? 1 : 0).i64(result);
        Connection::get().write(f);
    }
}

// Handles one item at a time with the lock released, because a handler may send and so enter this
// function again from wait_for_reply(). The nested call then takes the next items from the same
// queue.
void run_sent_messages() {
    for (;;) {
        SentItem item;
        ThreadQueue* q = nullptr;
        bool alive = false;
        {
            std::lock_guard guard(state().mu);
            q = &my_queue();
            if (q->sent.empty()) return;
            item = std::move(q->sent.front());
            q->sent.pop_front();
            auto w = find_window(item.hwnd);
            // The window may have been destroyed while the item waited; its sender is then
            // answered with 0 and not delivered, rather than left waiting.
            alive = w && w->tid == q->tid;
            // A count and not a flag: when a nested handler returns, the outer one is still inside
            // a send.
            ++q->in_send;
        }
        LRESULT r = 0;
        if (alive) {
            // The message number alone is not enough: without a route, the same number goes to the
            // window procedure as an ordinary message.
            if (item.msg >= kRemoteShow && item.msg <= kRemoteLast && item.route) {
                r = run_remote_operation(item.hwnd, item.msg, item.wparam, item.payload);
            } else if (item.msg == WM_COPYDATA && item.has_payload) {
                // The receiver's own copy, valid while its handler runs.
                COPYDATASTRUCT cds{static_cast<ULONG_PTR>(item.data),
                                   static_cast<DWORD>(item.payload.size()),
                                   item.payload.empty() ? nullptr : item.payload.data()};
                r = call_proc(item.hwnd, item.msg, item.wparam, reinterpret_cast<LPARAM>(&cds));
            } else {
                r = call_proc(item.hwnd, item.msg, item.wparam, item.lparam);
            }
        }
        {
            std::lock_guard guard(state().mu);
            --q->in_send;
        }
        answer(item, r, alive);
    }
}

void on_deliver_post(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    hub::Key wake{};
    {
        std::lock_guard guard(state().mu);
        auto w = find_window(h);
        auto q = w ? queue_of(w->tid) : nullptr;
        // A post has no one waiting for an answer, so one for a window that is gone is dropped
        // silently.
        if (!q) return;
        // Stamped on arrival here, not when it was posted. The time is cut to 32 bits and so wraps
        // after about 49.7 days.
        MSG m{h, msg, wp, lp, static_cast<DWORD>(clock::now_ms()), {}};
        q->posted.push_back(m);
        wake = queue_key(*q);
    }
    hub::notify(wake);
}

// Returns the thread whose queue took the item, or 0 when there was none and the sender has
// already been answered.
pid_t on_deliver_send(SentItem item) {
    pid_t queued = 0;
    std::shared_ptr<ThreadQueue> woken;
    hub::Key wake{};
    {
        std::lock_guard guard(state().mu);
        auto w = find_window(item.hwnd);
        auto q = w ? queue_of(w->tid) : nullptr;
        if (q) {
            wake = queue_key(*q);
            // The item is moved from only when a queue was found, so the refusal below still has
            // it whole.
            q->sent.push_back(std::move(item));
            queued = q->tid;
            if (polling(*q)) woken = q;
        }
    }
    if (!queued) {
        answer(item, 0, false);
        return 0;
    }
    // Read by the receiving thread itself (Connection::wait_reading_links): it looks at its
    // queue next, no wake-up needed.
    if (queued == current_tid()) return queued;
    if (woken) wake_polling(*woken);
    hub::notify(wake);
    return queued;
}

void on_send_result(uint64_t seq, bool delivered, LRESULT result, uint64_t link) {
    hub::Key wake{};
    {
        std::lock_guard guard(state().mu);
        auto it = state().pending.find(seq);
        // An unknown number is a send that was given up or has already ended. A reply coming along
        // another link than the send's is ignored too, and leaves the entry waiting.
        if (it == state().pending.end() || it->second->link != link) return;
        it->second->result = result;
        it->second->delivered = delivered;
        it->second->done = true;
        // The key is taken before the erase, which makes the iterator invalid.
        wake = reply_key(*it->second);
        state().pending.erase(it);
        wake_all_polling();
    }
    hub::notify(wake);
}

// Ends the sends that went out on this link by setting done alone; result and delivered stay as
// they were. Keys are gathered under the lock and notified after it.
void on_link_lost(uint64_t link) {
    std::vector<hub::Key> wakes;
    {
        std::lock_guard guard(state().mu);
        auto& pending = state().pending;
        for (auto it = pending.begin(); it != pending.end();) {
            if (it->second->link != link) {
                ++it;
                continue;
            }
            it->second->done = true;
            wakes.push_back(reply_key(*it->second));
            it = pending.erase(it);
        }
        wake_all_polling();
    }
    for (hub::Key k : wakes) hub::notify(k);
}

void on_connection_lost() {
    {
        std::lock_guard guard(state().mu);
        for (auto& [seq, st] : state().pending) st->done = true;
        state().pending.clear();
        // Without the window server no window of this process is seen or reached again:
        // every message loop ends, and the program with them, as when the unit's screen goes.
        for (auto& [tid, q] : state().queues) {
            q->quit = true;
            wake_polling(*q);
        }
    }
    hub::notify();
}

}  // namespace ce::ui

using namespace ce::ui;

// A failed send and a handler that answered 0 both return 0.
LRESULT SendMessageW(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    LRESULT result = 0;
    send_message(h, msg, wp, lp, nullptr, SMTO_NORMAL, ce::clock::kForever, &result);
    return result;
}

LRESULT SendMessageTimeoutW(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT flags, UINT timeout_ms,
                            PDWORD_PTR result) {
    LRESULT r = 0;
    bool ok =
        send_message(h, msg, wp, lp, nullptr, flags, ce::clock::deadline_after(timeout_ms), &r);
    // Written on failure as well, where it is 0.
    if (result) *result = static_cast<DWORD_PTR>(r);
    return ok ? TRUE : FALSE;
}

// True at any depth of handlers started by run_sent_messages(). A send to the thread's own window
// calls the procedure directly and does not count.
BOOL InSendMessage() {
    std::lock_guard guard(state().mu);
    return my_queue().in_send > 0;
}

BOOL PostThreadMessageW(DWORD thread_id, UINT msg, WPARAM wp, LPARAM lp) {
    std::shared_ptr<ThreadQueue> q;
    {
        std::lock_guard guard(state().mu);
        // Called for its effect: a thread posting to itself must find a queue even if it has not
        // used one before.
        if (static_cast<pid_t>(thread_id) == current_tid()) my_queue();
        q = queue_of(static_cast<pid_t>(thread_id));
    }
    if (!q) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    post_local(q, nullptr, msg, wp, lp);
    return TRUE;
}

BOOL PostMessageW(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    // A post cannot keep the sender's buffer alive; WM_COPYDATA must be sent.
    if (msg == WM_COPYDATA) {
        SetLastError(ERROR_MESSAGE_SYNC_ONLY);
        return FALSE;
    }
    // Without a window the message goes to the calling thread's own queue, with a null handle.
    if (!h) return PostThreadMessageW(static_cast<DWORD>(current_tid()), msg, wp, lp);
    if (h != HWND_BROADCAST) {
        std::shared_ptr<ThreadQueue> q;
        {
            std::lock_guard guard(state().mu);
            if (auto w = find_window(h)) q = queue_of(w->tid);
        }
        // A broadcast, or a window with no queue in this process, goes on to the server instead.
        if (q) {
            post_local(q, h, msg, wp, lp);
            return TRUE;
        }
    }
    auto& c = Connection::get();
    uint64_t seq = c.next_seq();
    wire::Writer f(wire::Op::Post);
    f.u64(seq).hwnd(h).u32(msg).u64(wp).i64(lp);
    // Waits for the server's reply, whose first byte says whether the post was accepted; a missing
    // or empty reply counts as a refusal.
    auto reply = c.request(f, seq);
    if (!reply || reply->empty() || (*reply)[0] == 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}
