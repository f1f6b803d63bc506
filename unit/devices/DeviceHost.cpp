/*
 * Accepts clients on a Unix socket and answers their records with calls into the registered
 * simulators. The accept loop hands each connection to the pool, whose thread runs serve: the
 * first record must open a device, and every later one gets one reply, in order. A Session holds
 * either a device or an I2C target and lives as long as the connection. stop() wakes the accept
 * loop through an eventfd, then ends the connections, and only then closes the descriptors.
 */
#include "DeviceHost.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ce/debug.h"
#include "ce/device_wire.h"
#include "ce/devices.h"
#include "ce/i2c.h"

namespace unit::dev {
namespace wire = ce::devices::wire;

namespace {

// The error is dropped on success, so callers may pass whatever GetLastError() holds.
wire::Record reply(BOOL result, DWORD error, DWORD count, std::vector<uint8_t> data = {}) {
    wire::Record r;
    r.type = wire::Type::kReply;
    r.result = result ? 1 : 0;
    r.error = result ? 0 : error;
    r.count = count;
    r.data = std::move(data);
    return r;
}

// One open device: what the first record opened, and the answers to the rest.
class Session {
public:
    // The reply to the open record; the session is usable when it succeeded.
    wire::Record open(const wire::Record& r) {
        if (r.type != wire::Type::kOpen) return reply(FALSE, ERROR_INVALID_PARAMETER, 0);
        auto sim = ce::devices::find_simulator(r.name);
        if (!sim) return reply(FALSE, ERROR_DEV_NOT_EXIST, 0);
        // An I2C target needs no open call. device_ stays null for it, so ioctl, read and write
        // requests are answered with ERROR_NOT_SUPPORTED.
        if (sim->i2c) {
            i2c_ = sim->i2c;
        } else {
            ce::devices::RequestTimeScope time(r.clock_ms);
            // Set beforehand so that an opener that returns null without setting an error still
            // reports one.
            SetLastError(ERROR_DEV_NOT_EXIST);
            device_ = sim->open ? sim->open() : nullptr;
            if (!device_) return reply(FALSE, GetLastError(), 0);
        }
        return reply(TRUE, 0, 0);
    }

    wire::Record handle(const wire::Record& r) {
        ce::devices::RequestTimeScope time(r.clock_ms);
        // Clears what an earlier request on this thread left behind, so a failure does not report
        // an old error.
        SetLastError(ERROR_SUCCESS);
        switch (r.type) {
            case wire::Type::kIoctl: {
                if (!device_) return reply(FALSE, ERROR_NOT_SUPPORTED, 0);
                std::vector<uint8_t> in = r.data;
                std::vector<uint8_t> out(r.size);
                DWORD returned = 0;
                BOOL ok = device_->io_control(
                    r.code, in.empty() ? nullptr : in.data(), static_cast<DWORD>(in.size()),
                    r.out_present ? out.data() : nullptr, r.size, &returned);
                // Taken before the resize and the reply, so that nothing done in between can
                // change it.
                const DWORD error = GetLastError();
                // What the device placed in the output buffer, never more than was asked.
                out.resize(r.out_present ? std::min<DWORD>(returned, r.size) : 0);
                // The count goes out as the device gave it while the data is cut to the buffer:
                // with size 16 and returned 40, the client gets count 40 and 16 bytes.
                return reply(ok, error, returned, std::move(out));
            }
            case wire::Type::kRead: {
                if (!device_) return reply(FALSE, ERROR_NOT_SUPPORTED, 0);
                std::vector<uint8_t> buffer(r.size);
                DWORD done = 0;
                BOOL ok = device_->read(buffer.data(), r.size, &done);
                const DWORD error = GetLastError();
                buffer.resize(std::min<DWORD>(done, r.size));
                return reply(ok, error, static_cast<DWORD>(buffer.size()), std::move(buffer));
            }
            case wire::Type::kWrite: {
                if (!device_) return reply(FALSE, ERROR_NOT_SUPPORTED, 0);
                DWORD done = 0;
                BOOL ok = device_->write(r.data.data(), static_cast<DWORD>(r.data.size()), &done);
                return reply(ok, GetLastError(), done);
            }
            case wire::Type::kI2c: {
                if (!i2c_) return reply(FALSE, ERROR_NOT_SUPPORTED, 0);
                std::vector<uint8_t> read(r.size);
                bool ok = i2c_->transfer(r.address, r.data, read);
                // A failed transfer sends no bytes, not even those read before it failed.
                if (!ok) read.clear();
                return reply(ok, ERROR_GEN_FAILURE, ok ? r.size : 0, std::move(read));
            }
            default:
                return reply(FALSE, ERROR_INVALID_PARAMETER, 0);
        }
    }

    ~Session() {
        if (device_) device_->on_close();
    }

private:
    std::shared_ptr<ce::IoObject> device_;
    std::shared_ptr<ce::devices::I2cTarget> i2c_;
};

}  // namespace

DeviceHost::~DeviceHost() {
    stop();
}

bool DeviceHost::start() {
    path_ = wire::socket_path();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, since the copy below includes the terminating
    // zero.
    if (path_.size() >= sizeof addr.sun_path) {
        ce::log_line("unit-devices", "ERROR: socket path too long: %s", path_.c_str());
        return false;
    }
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    ::unlink(path_.c_str());
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
    if (listen_fd_ < 0 || wake_fd_ < 0 ||
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 16) != 0) {
        // Descriptors already opened stay in the members, and stop() closes them.
        ce::log_line("unit-devices", "ERROR: cannot serve %s (errno %d)", path_.c_str(), errno);
        return false;
    }
    acceptor_ = std::thread([this] { accept_loop(); });
    return true;
}

void DeviceHost::stop() {
    // Only the first call does the work, so the destructor may follow an explicit stop().
    if (stopping_.exchange(true)) return;
    if (wake_fd_ >= 0) {
        // Nobody reads the eventfd, so it stays readable and ends both the loop's poll and a wait
        // in accept_or_back_off.
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
    }
    // The acceptor goes first: once it is joined, no new connection can enter the pool behind
    // close_all.
    if (acceptor_.joinable()) acceptor_.join();
    connections_.close_all();  // ends each worker's read
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        ::unlink(path_.c_str());
    }
    if (wake_fd_ >= 0) ::close(wake_fd_);
    listen_fd_ = wake_fd_ = -1;
}

void DeviceHost::accept_loop() {
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents || stopping_) return;
        // After EINTR revents are still zero from the initialiser, so the loop just polls again.
        if (!(fds[0].revents & POLLIN)) continue;
        int fd = accept_or_back_off(listen_fd_, wake_fd_, "device socket");
        if (fd < 0) continue;
        connections_.start(fd, [](int client) { serve(client); });
    }
}

void DeviceHost::serve(int fd) {
    wire::Decoder decoder;
    Session session;
    auto first = wire::receive_record(fd, decoder, -1);
    if (!first) return;
    auto opened = session.open(*first);
    // A refused open is still answered before the connection ends, so the client learns the error.
    if (!wire::send_record(fd, opened) || !opened.result) return;
    for (;;) {
        auto request = wire::receive_record(fd, decoder, -1);
        if (!request) {
            if (decoder.failed())
                ce::log_line("unit-devices", "Warning: a client sent a malformed record");
            return;
        }
        if (!wire::send_record(fd, session.handle(*request))) return;
    }
}

}  // namespace unit::dev
