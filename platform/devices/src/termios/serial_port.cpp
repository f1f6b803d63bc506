// The serial port: a reader thread moves received bytes from the device into the port's
// queue and raises the port events; reads, writes and event waits block on the port's
// state, and closing wakes all of them.
#include "serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

#include "ce/debug.h"
#include "line.h"

namespace ce::devices {
namespace {

using steady = std::chrono::steady_clock;

// Received bytes travel from the descriptor through the pump thread into a ring buffer, from which
// read() takes them; write() sends from the calling thread directly to the descriptor. The queue,
// events, settings and closed_ are guarded by lock_, and changed_ wakes blocked reads and event
// waits. Threads inside poll() cannot see changed_, so two eventfds wake them: pump_wake_ for the
// pump and tx_wake_ for a writer. Closing sets closed_, wakes everyone and joins the pump, while
// the descriptor itself lives until the destructor.
constexpr size_t kDefaultQueue = 4096;
// Limits what one setup() call can allocate: 16 << 20 is 16777216 bytes.
constexpr DWORD kMaxQueue = 16u << 20;
constexpr DWORD kMinBaud = 300;
constexpr DWORD kMaxBaud = 4000000;

BOOL fail(DWORD code) {
    SetLastError(code);
    return FALSE;
}

DWORD open_error(int err) {
    switch (err) {
        case EACCES:
        case EPERM:
            return ERROR_ACCESS_DENIED;
        case EBUSY:
            return ERROR_DEVICE_IN_USE;
        default:
            return ERROR_DEV_NOT_EXIST;
    }
}

std::optional<steady::time_point> after(uint64_t ms, steady::time_point from) {
    return from + std::chrono::milliseconds(ms);
}

}  // namespace

std::shared_ptr<SerialPort> SerialPort::open(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting for a carrier. pump() and write() also depend on it:
    // they expect EAGAIN, not a blocked call.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, because logging may change errno before it is mapped.
        const int err = errno;
        log_line("Devices", "ERROR: cannot open serial device %s (errno %d)", path.c_str(), err);
        SetLastError(open_error(err));
        return nullptr;
    }
    if (!line::make_raw(fd)) {
        log_line("Devices", "ERROR: %s is not a terminal device (errno %d)", path.c_str(), errno);
        ::close(fd);
        SetLastError(ERROR_DEV_NOT_EXIST);
        return nullptr;
    }
    // From here the port owns fd, so the error return below leaves closing it to the destructor.
    auto port = std::make_shared<SerialPort>(fd);
    if (port->pump_wake_ < 0 || port->tx_wake_ < 0) {
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return nullptr;
    }
    // The thread gets a raw pointer on purpose: a shared_ptr would keep the port alive as long as
    // the pump runs. The destructor joins the thread before any member goes away.
    port->pump_thread_ = std::thread([p = port.get()] { p->pump(); });
    return port;
}

SerialPort::SerialPort(int fd) : fd_(fd) {
    pump_wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    tx_wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    queue_.resize(kDefaultQueue);
    dcb_.DCBlength = sizeof(DCB);
    dcb_.fBinary = 1;
    dcb_.fDtrControl = DTR_CONTROL_ENABLE;
    dcb_.fRtsControl = RTS_CONTROL_ENABLE;
    dcb_.XonLim = 512;
    dcb_.XoffLim = 512;
    if (auto s = line::read(fd_)) {
        dcb_.BaudRate = s->baud;
        dcb_.ByteSize = static_cast<BYTE>(s->byte_size);
        dcb_.Parity = static_cast<BYTE>(s->parity);
        dcb_.StopBits = s->two_stop_bits ? TWOSTOPBITS : ONESTOPBIT;
        dcb_.XonChar = s->xon;
        dcb_.XoffChar = s->xoff;
    }
}

SerialPort::~SerialPort() {
    // The pump must end before the descriptors close, or it could poll a number that has since
    // been reused.
    stop_pump();
    if (pump_wake_ >= 0) ::close(pump_wake_);
    if (tx_wake_ >= 0) ::close(tx_wake_);
    ::close(fd_);
}

void SerialPort::wake(int fd) {
    const uint64_t one = 1;
    // The result can be ignored: a full eventfd counter refuses the write but is already readable,
    // so the poll wakes anyway.
    [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
}

void SerialPort::stop_pump() {
    {
        std::lock_guard guard(lock_);
        // Set under the lock, so a waiter cannot test closed_, miss the notification and then
        // sleep. Running this twice, from on_close() and the destructor, does no harm.
        closed_ = true;
    }
    changed_.notify_all();
    wake(pump_wake_);
    wake(tx_wake_);
    // A thread cannot join itself, which would happen if the last reference were dropped on the
    // pump thread.
    if (pump_thread_.joinable() && pump_thread_.get_id() != std::this_thread::get_id())
        pump_thread_.join();
}

void SerialPort::on_close() {
    // The descriptor stays open until the last call in flight has returned (destructor).
    stop_pump();
}

// The caller holds lock_, since dcb_ is read. 96 bytes at 9600 baud give 96 * 10000 / 9600 = 100
// ms. The lower limit of 1 avoids a busy loop, and the upper limit of 1000 makes the pump look
// again each second if flow control stalls the line. An empty or unreadable queue gives 0.
int SerialPort::tx_drain_wait_ms() const {
    // Time for what is still queued to leave at the line's speed (10 bits a byte).
    const int queued = line::output_queue(fd_);
    if (queued <= 0) return 0;
    const uint64_t baud = dcb_.BaudRate ? dcb_.BaudRate : 9600;
    return static_cast<int>(std::clamp<uint64_t>(queued * 10000ull / baud, 1, 1000));
}

void SerialPort::pump() {
    uint8_t chunk[4096];
    for (;;) {
        int timeout = -1;
        bool reading = true;
        {
            std::lock_guard guard(lock_);
            if (closed_) return;
            reading = !hung_up_;
            if (tx_pending_) timeout = tx_drain_wait_ms();
        }
        // poll() skips negative descriptors. After a hang-up this stops a permanent POLLHUP from
        // spinning the loop, while the wake descriptor still works.
        pollfd fds[2] = {{reading ? fd_ : -1, POLLIN, 0}, {pump_wake_, POLLIN, 0}};
        // Zero means the output has already drained, so the pump goes straight to the EV_TXEMPTY
        // check below; revents are still zero from the initialisation.
        if (timeout != 0) {
            int rc = ::poll(fds, 2, timeout);
            if (rc < 0 && errno != EINTR) {
                log_line("Devices", "ERROR: serial poll failed (errno %d)", errno);
                return;
            }
        }
        if (fds[1].revents & POLLIN) {
            uint64_t value;
            [[maybe_unused]] ssize_t n = ::read(pump_wake_, &value, sizeof value);
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            // Read without lock_, so other calls are not held up; only storing the bytes needs it.
            ssize_t n = ::read(fd_, chunk, sizeof chunk);
            std::lock_guard guard(lock_);
            if (n > 0) {
                store_received(chunk, static_cast<size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                // The far end of a pseudo-terminal closed: the line dropped for good.
                hung_up_ = true;
                raise(EV_RLSD);
            }
        }
        std::lock_guard guard(lock_);
        if (tx_pending_ && line::output_queue(fd_) <= 0) {
            tx_pending_ = false;
            raise(EV_TXEMPTY);
        }
    }
}

// The caller holds lock_. An event outside the current mask is not recorded, so enabling it later
// does not bring it back.
void SerialPort::raise(DWORD events) {
    const DWORD masked = events & mask_;
    if (masked) history_ |= masked;
    // Notifies even when no event is masked in, because read() waits on the same condition for new
    // bytes.
    changed_.notify_all();
}

void SerialPort::store_received(const uint8_t* bytes, size_t n) {
    const size_t room = queue_.size() - count_;
    const size_t kept = std::min(room, n);
    // Writes wrap at the end of the ring: with size 4096, head_ 4000 and count_ 90, ten bytes go
    // to 4090 to 4095 and then 0 to 3. The size is never zero, as setup() refuses it.
    for (size_t i = 0; i < kept; ++i) queue_[(head_ + count_ + i) % queue_.size()] = bytes[i];
    count_ += kept;
    DWORD events = EV_RXCHAR;
    // On overflow the oldest bytes stay and the newest are dropped; CE_RXOVER stays set until
    // clear_error().
    if (kept < n) {
        errors_ |= CE_RXOVER;
        events |= EV_ERR;
    }
    // An EvtChar of zero turns this check off. Only bytes that were stored are searched.
    if (dcb_.EvtChar &&
        std::find(bytes, bytes + kept, static_cast<uint8_t>(dcb_.EvtChar)) != bytes + kept)
        events |= EV_RXFLAG;
    raise(events);
}

// The caller holds lock_. Removes up to n of the oldest bytes and returns how many, which may be
// zero.
size_t SerialPort::take(uint8_t* out, size_t n) {
    const size_t taken = std::min(n, count_);
    for (size_t i = 0; i < taken; ++i) out[i] = queue_[(head_ + i) % queue_.size()];
    head_ = (head_ + taken) % queue_.size();
    count_ -= taken;
    if (count_ == 0) head_ = 0;
    return taken;
}

BOOL SerialPort::read(void* buffer, DWORD size, DWORD* done) {
    if (done) *done = 0;
    if (size == 0) return TRUE;
    if (!buffer) return fail(ERROR_INVALID_PARAMETER);
    auto* out = static_cast<uint8_t*>(buffer);

    std::unique_lock lock(lock_);
    if (closed_) return fail(ERROR_INVALID_HANDLE);
    // A snapshot: time-outs changed during this read apply to the next one.
    const COMMTIMEOUTS t = timeouts_;
    // A counter instead of a flag: purge() increments it, so only reads already running see a
    // difference and nothing has to be reset.
    const uint64_t abort = rx_abort_;
    const auto start = steady::now();

    // This combination returns whatever is queued, even nothing, without waiting.
    const bool at_once = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 &&
                         t.ReadTotalTimeoutConstant == 0;
    // This combination waits up to the constant for the first byte and then returns with what has
    // arrived.
    const bool first_byte = t.ReadIntervalTimeout == MAXDWORD &&
                            t.ReadTotalTimeoutMultiplier == MAXDWORD &&
                            t.ReadTotalTimeoutConstant > 0 && t.ReadTotalTimeoutConstant < MAXDWORD;
    std::optional<steady::time_point> total;
    if (first_byte) {
        total = after(t.ReadTotalTimeoutConstant, start);
    } else if (t.ReadTotalTimeoutMultiplier || t.ReadTotalTimeoutConstant) {
        // A multiplier of 10, a size of 20 and a constant of 100 give 300 ms. The 64-bit product
        // avoids overflow for large requests.
        total = after(uint64_t{t.ReadTotalTimeoutMultiplier} * size + t.ReadTotalTimeoutConstant,
                      start);
    }
    const bool use_interval =
        !first_byte && t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != MAXDWORD;

    DWORD got = 0;
    steady::time_point last_byte = start;
    for (;;) {
        if (closed_) return fail(ERROR_INVALID_HANDLE);
        if (rx_abort_ != abort) {
            if (done) *done = got;
            return fail(ERROR_OPERATION_ABORTED);
        }
        const size_t n = take(out + got, size - got);
        if (n > 0) {
            got += static_cast<DWORD>(n);
            last_byte = steady::now();
        }
        if (got == size || at_once || (first_byte && got > 0)) break;

        std::optional<steady::time_point> deadline = total;
        // The gap timer starts only after a first byte. With no total time-out, the wait for that
        // byte has no limit.
        if (use_interval && got > 0) {
            auto gap = after(t.ReadIntervalTimeout, last_byte);
            if (!deadline || *gap < *deadline) deadline = gap;
        }
        if (!deadline) {
            // Any notification ends the wait, so the loop tests closing, abort and the queue again
            // each time.
            changed_.wait(lock);
        } else if (steady::now() >= *deadline ||
                   changed_.wait_until(lock, *deadline) == std::cv_status::timeout) {
            // One last look: bytes may have come with the time-out.
            if (!closed_ && rx_abort_ == abort)
                got += static_cast<DWORD>(take(out + got, size - got));
            break;
        }
    }
    // A time-out is also a success; the caller recognises it by a count below size.
    if (done) *done = got;
    return TRUE;
}

BOOL SerialPort::write(const void* buffer, DWORD size, DWORD* done) {
    if (done) *done = 0;
    if (size > 0 && !buffer) return fail(ERROR_INVALID_PARAMETER);
    // Keeps the bytes of concurrent writers from interleaving. It is taken before lock_, and lock_
    // is not held while waiting for the device, so reads and purges go on during a long write.
    std::lock_guard serial(write_lock_);
    COMMTIMEOUTS t;
    uint64_t abort;
    {
        std::lock_guard guard(lock_);
        if (closed_) return fail(ERROR_INVALID_HANDLE);
        t = timeouts_;
        abort = tx_abort_;
    }
    std::optional<steady::time_point> deadline;
    // With both values zero there is no deadline. Time spent waiting for write_lock_ is not
    // counted, as the clock starts here.
    if (t.WriteTotalTimeoutMultiplier || t.WriteTotalTimeoutConstant)
        deadline =
            after(uint64_t{t.WriteTotalTimeoutMultiplier} * size + t.WriteTotalTimeoutConstant,
                  steady::now());
    const auto* in = static_cast<const uint8_t*>(buffer);
    DWORD sent = 0;
    while (sent < size) {
        ssize_t n = ::write(fd_, in + sent, size - sent);
        if (n > 0) {
            sent += static_cast<DWORD>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            if (done) *done = sent;
            return fail(ERROR_GEN_FAILURE);
        }
        int wait = -1;
        if (deadline) {
            // Rounded up, so a remainder of 0.4 ms still waits 1 ms instead of ending the write
            // early.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - steady::now());
            if (left.count() <= 0) break;
            wait = static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX));
        }
        pollfd fds[2] = {{fd_, POLLOUT, 0}, {tx_wake_, POLLIN, 0}};
        int rc = ::poll(fds, 2, wait);
        if (rc < 0 && errno != EINTR) return fail(ERROR_GEN_FAILURE);
        if (fds[1].revents & POLLIN) {
            uint64_t value;
            [[maybe_unused]] ssize_t r = ::read(tx_wake_, &value, sizeof value);
            // The wake may be left over from a purge made while no write was running; then neither
            // test matches and the write goes on.
            std::lock_guard guard(lock_);
            if (closed_) return fail(ERROR_INVALID_HANDLE);
            if (tx_abort_ != abort) {
                if (done) *done = sent;
                return fail(ERROR_OPERATION_ABORTED);
            }
        }
        if (rc == 0) break;  // the write time-out passed
    }
    if (done) *done = sent;
    if (sent > 0) {
        const bool drained = line::output_queue(fd_) <= 0;
        std::lock_guard guard(lock_);
        if (drained) {
            // The output is already gone, so the event is raised here; otherwise the pump watches
            // the queue and raises it later.
            raise(EV_TXEMPTY);
        } else {
            tx_pending_ = true;
            // The pump may be in a poll without a time-out and must wake to compute one for the
            // drain.
            wake(pump_wake_);
        }
    }
    return TRUE;
}

BOOL SerialPort::get_state(DCB* dcb) {
    std::lock_guard guard(lock_);
    if (closed_) return fail(ERROR_INVALID_HANDLE);
    *dcb = dcb_;
    // The speed as the device has it.
    if (auto s = line::read(fd_)) dcb->BaudRate = s->baud;
    return TRUE;
}

BOOL SerialPort::set_state(const DCB& dcb) {
    if (dcb.BaudRate < kMinBaud || dcb.BaudRate > kMaxBaud || dcb.ByteSize < 5 ||
        dcb.ByteSize > 8 || dcb.Parity > SPACEPARITY || dcb.StopBits > TWOSTOPBITS)
        return fail(ERROR_INVALID_PARAMETER);
    line::Settings s;
    s.baud = dcb.BaudRate;
    s.byte_size = dcb.ByteSize;
    s.parity = dcb.Parity;
    // Any value but ONESTOPBIT, one and a half included, asks the device for two.
    s.two_stop_bits = dcb.StopBits != ONESTOPBIT;
    s.check_parity = dcb.fParity;
    s.rts_cts = dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE;
    s.xon_xoff_out = dcb.fOutX;
    s.xon_xoff_in = dcb.fInX;
    s.xon = dcb.XonChar;
    s.xoff = dcb.XoffChar;
    std::lock_guard guard(lock_);
    if (closed_) return fail(ERROR_INVALID_HANDLE);
    if (!line::apply(fd_, s)) {
        log_line("Devices", "ERROR: SetCommState %u baud refused (errno %d)", dcb.BaudRate, errno);
        return fail(errno == EINVAL ? ERROR_INVALID_PARAMETER : ERROR_GEN_FAILURE);
    }
    // Lines without modem signals (pseudo-terminals) take these without effect.
    line::set_modem_lines(fd_, line::kDtr, dcb.fDtrControl != DTR_CONTROL_DISABLE);
    // Under handshake the driver controls RTS, so it is not set by hand.
    if (dcb.fRtsControl != RTS_CONTROL_HANDSHAKE)
        line::set_modem_lines(fd_, line::kRts, dcb.fRtsControl != RTS_CONTROL_DISABLE);
    // Stored only after the device accepted the settings, so a refused call leaves get_state() and
    // the drain estimate with the old ones.
    dcb_ = dcb;
    dcb_.DCBlength = sizeof(DCB);
    return TRUE;
}

BOOL SerialPort::setup(DWORD in_queue) {
    if (in_queue == 0 || in_queue > kMaxQueue) return fail(ERROR_INVALID_PARAMETER);
    std::lock_guard guard(lock_);
    if (closed_) return fail(ERROR_INVALID_HANDLE);
    std::vector<uint8_t> fresh(in_queue);
    // Shrinking keeps the oldest bytes: with 3000 queued and a new size of 1024, 1976 are lost and
    // CE_RXOVER is set.
    const size_t kept = std::min<size_t>(count_, in_queue);
    if (kept < count_) errors_ |= CE_RXOVER;
    // Must come before the move, because take() reads the old ring with its old size; the result
    // starts at index 0 of the new one.
    take(fresh.data(), kept);
    queue_ = std::move(fresh);
    head_ = 0;
    count_ = kept;
    return TRUE;
}

BOOL SerialPort::set_timeouts(const COMMTIMEOUTS& timeouts) {
    std::lock_guard guard(lock_);
    if (closed_) return fail(ERROR_INVALID_HANDLE);
    timeouts_ = timeouts;
    return TRUE;
}

BOOL SerialPort::get_timeouts(COMMTIMEOUTS* timeouts) {
    std::lock_guard guard(lock_);
    if (closed_) return fail(ERROR_INVALID_HANDLE);
    *timeouts = timeouts_;
    return TRUE;
}

BOOL SerialPort::set_mask(DWORD mask) {
    std::lock_guard guard(lock_);
    if (closed_) return fail(ERROR_INVALID_HANDLE);
    mask_ = mask;
    history_ = 0;
    // Tells a running wait_event() that the mask was replaced, even by an equal value; it then
    // returns TRUE with no events.
    ++mask_generation_;
    changed_.notify_all();
    return TRUE;
}

BOOL SerialPort::get_mask(DWORD* mask) {
    std::lock_guard guard(lock_);
    if (closed_) return fail(ERROR_INVALID_HANDLE);
    *mask = mask_;
    return TRUE;
}

BOOL SerialPort::wait_event(DWORD* events) {
    std::unique_lock lock(lock_);
    if (closed_) return fail(ERROR_INVALID_HANDLE);
    // With an empty mask no event could ever be recorded, so the wait is refused.
    if (mask_ == 0) return fail(ERROR_INVALID_PARAMETER);
    const uint64_t generation = mask_generation_;
    for (;;) {
        if (closed_) return fail(ERROR_INVALID_HANDLE);
        if (mask_generation_ != generation) {
            *events = 0;
            return TRUE;
        }
        // All pending events are returned together and consumed, so with several waiters only the
        // first to run gets them. Events raised before the call count too.
        if (const DWORD ready = history_ & mask_) {
            history_ &= ~ready;
            *events = ready;
            return TRUE;
        }
        changed_.wait(lock);
    }
}

BOOL SerialPort::clear_error(DWORD* errors, COMSTAT* stat) {
    const int out_queue = line::output_queue(fd_);
    std::lock_guard guard(lock_);
    if (closed_) return fail(ERROR_INVALID_HANDLE);
    if (errors) *errors = errors_;
    // Reading the errors resets them, even when the caller passed no pointer for them.
    errors_ = 0;
    if (stat) {
        *stat = COMSTAT{};
        stat->cbInQue = static_cast<DWORD>(count_);
        // A device that cannot tell gives -1, reported as an empty queue.
        stat->cbOutQue = out_queue > 0 ? static_cast<DWORD>(out_queue) : 0;
    }
    return TRUE;
}

BOOL SerialPort::purge(DWORD flags) {
    if (flags & ~(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR))
        return fail(ERROR_INVALID_PARAMETER);
    std::lock_guard guard(lock_);
    if (closed_) return fail(ERROR_INVALID_HANDLE);
    if (flags & PURGE_RXABORT) ++rx_abort_;
    if (flags & PURGE_TXABORT) {
        ++tx_abort_;
        // A blocked writer sits in poll() and cannot see the counter change without this.
        wake(tx_wake_);
    }
    if (flags & PURGE_RXCLEAR) {
        head_ = 0;
        count_ = 0;
    }
    // Clears the kernel's queues as well; the ring emptied above holds only what the pump has
    // already fetched.
    line::flush(fd_, flags & PURGE_RXCLEAR, flags & PURGE_TXCLEAR);
    // Makes the pump check the emptied output now, so EV_TXEMPTY does not wait out the old drain
    // estimate.
    if ((flags & PURGE_TXCLEAR) && tx_pending_) wake(pump_wake_);
    changed_.notify_all();
    return TRUE;
}

BOOL SerialPort::escape(DWORD function) {
    int lines = 0;
    bool on = false;
    switch (function) {
        case SETDTR:
            lines = line::kDtr, on = true;
            break;
        case CLRDTR:
            lines = line::kDtr;
            break;
        case SETRTS:
            lines = line::kRts, on = true;
            break;
        case CLRRTS:
            lines = line::kRts;
            break;
        default:
            return fail(ERROR_INVALID_PARAMETER);
    }
    std::lock_guard guard(lock_);
    if (closed_) return fail(ERROR_INVALID_HANDLE);
    line::set_modem_lines(fd_, lines, on);  // pseudo-terminals have no modem lines
    return TRUE;
}

BOOL SerialPort::modem_status(DWORD* status) {
    std::lock_guard guard(lock_);
    if (closed_) return fail(ERROR_INVALID_HANDLE);
    // A device without modem lines is reported as connected, with CTS, DSR and carrier on, until
    // the pump sees a hang-up; then all are off.
    if (auto lines = line::modem_lines(fd_)) {
        DWORD s = 0;
        if (*lines & line::kCts) s |= MS_CTS_ON;
        if (*lines & line::kDsr) s |= MS_DSR_ON;
        if (*lines & line::kRing) s |= MS_RING_ON;
        if (*lines & line::kCarrier) s |= MS_RLSD_ON;
        *status = s;
    } else {
        *status = hung_up_ ? 0 : (MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON);
    }
    return TRUE;
}

}  // namespace ce::devices
