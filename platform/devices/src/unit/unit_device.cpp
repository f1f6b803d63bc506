// "unit:" bindings: the device lives in unit-devices; every call is one request record and
// one reply over the device's own connection.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "../backends.h"
#include "ce/clock.h"
#include "ce/debug.h"
#include "ce/device_wire.h"
#include "ce/i2c.h"

namespace ce::devices {
namespace {

// How long a call waits for unit-devices to answer (host clock).
constexpr int kReplyTimeoutMs = 5000;

class Connection {
public:
    explicit Connection(int fd) : fd_(fd) {}
    ~Connection() { ::close(fd_); }

    // One request and its reply; nullopt (with the last error set) when the link failed.
    std::optional<wire::Record> call(wire::Record request) {
        std::lock_guard guard(lock_);
        if (broken_) return lost();
        request.clock_ms = ce::clock::now_ms();
        if (!wire::send_record(fd_, request)) return lost();
        auto reply = wire::receive_record(fd_, decoder_, kReplyTimeoutMs);
        if (!reply || reply->type != wire::Type::kReply) return lost();
        return reply;
    }

private:
    std::optional<wire::Record> lost() {
        if (!broken_) log_line("Devices", "ERROR: unit-devices connection lost");
        broken_ = true;  // a late reply would answer the wrong request
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return std::nullopt;
    }
    const int fd_;
    std::mutex lock_;
    wire::Decoder decoder_;
    bool broken_ = false;
};

BOOL finish(const wire::Record& reply) {
    if (!reply.result) SetLastError(reply.error);
    return reply.result ? TRUE : FALSE;
}

class UnitDevice final : public IoObject {
public:
    explicit UnitDevice(std::shared_ptr<Connection> c) : c_(std::move(c)) {}

    BOOL io_control(DWORD code, void* in, DWORD in_size, void* out, DWORD out_size,
                    DWORD* returned) override {
        if (returned) *returned = 0;
        if (in_size > wire::kMaxData || out_size > wire::kMaxData || (in_size && !in)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        wire::Record r;
        r.type = wire::Type::kIoctl;
        r.code = code;
        r.size = out_size;
        r.out_present = out != nullptr;
        const auto* b = static_cast<const uint8_t*>(in);
        r.data.assign(b, b + in_size);
        auto reply = c_->call(std::move(r));
        if (!reply) return FALSE;
        // The host never gives more than was asked for; a reply that does is not used.
        if (reply->data.size() > out_size || (!out && !reply->data.empty())) {
            SetLastError(ERROR_INVALID_DATA);
            return FALSE;
        }
        if (out && !reply->data.empty()) std::memcpy(out, reply->data.data(), reply->data.size());
        if (returned) *returned = reply->count;
        return finish(*reply);
    }

    BOOL read(void* buffer, DWORD size, DWORD* done) override {
        if (done) *done = 0;
        if (size && !buffer) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        wire::Record r;
        r.type = wire::Type::kRead;
        r.size = std::min(size, wire::kMaxData);
        auto reply = c_->call(std::move(r));
        if (!reply) return FALSE;
        if (reply->data.size() > r.size) {
            SetLastError(ERROR_INVALID_DATA);
            return FALSE;
        }
        if (!reply->data.empty()) std::memcpy(buffer, reply->data.data(), reply->data.size());
        if (done) *done = static_cast<DWORD>(reply->data.size());
        return finish(*reply);
    }

    BOOL write(const void* buffer, DWORD size, DWORD* done) override {
        if (done) *done = 0;
        if (size && !buffer) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        const auto* b = static_cast<const uint8_t*>(buffer);
        DWORD written = 0;
        // Long writes go in pieces of the record's limit.
        while (written < size || size == 0) {
            const DWORD piece = std::min(size - written, wire::kMaxData);
            wire::Record r;
            r.type = wire::Type::kWrite;
            r.data.assign(b + written, b + written + piece);
            auto reply = c_->call(std::move(r));
            if (!reply) return FALSE;
            written += std::min(reply->count, piece);
            if (done) *done = written;
            if (!reply->result || reply->count < piece || size == 0) return finish(*reply);
        }
        return TRUE;
    }

private:
    std::shared_ptr<Connection> c_;
};

// A simulated chip in unit-devices, reached through the bus driver's front in this process.
class UnitI2cTarget final : public I2cTarget {
public:
    explicit UnitI2cTarget(std::shared_ptr<Connection> c) : c_(std::move(c)) {}

    bool transfer(uint8_t address, std::span<const uint8_t> write,
                  std::span<uint8_t> read) override {
        wire::Record r;
        r.type = wire::Type::kI2c;
        r.address = address;
        r.size = static_cast<uint32_t>(read.size());
        r.data.assign(write.begin(), write.end());
        auto reply = c_->call(std::move(r));
        if (!reply || !reply->result) return false;
        if (reply->data.size() != read.size()) return false;
        std::copy(reply->data.begin(), reply->data.end(), read.begin());
        return true;
    }

private:
    std::shared_ptr<Connection> c_;
};

std::shared_ptr<Connection> connect_to(const std::string& device_name,
                                       const std::string& simulator) {
    const std::string path = wire::socket_path();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        log_line("Devices", "ERROR: socket path too long: %s", path.c_str());
        SetLastError(ERROR_DEV_NOT_EXIST);
        return nullptr;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd >= 0) ::close(fd);
        log_line("Devices", "ERROR: %s: unit-devices is not running", device_name.c_str());
        SetLastError(ERROR_DEV_NOT_EXIST);
        return nullptr;
    }
    auto c = std::make_shared<Connection>(fd);
    wire::Record open;
    open.type = wire::Type::kOpen;
    open.name = simulator;
    auto reply = c->call(std::move(open));
    if (!reply) return nullptr;
    if (!reply->result) {
        log_line("Devices", "ERROR: %s: unit-devices has no simulator \"%s\"", device_name.c_str(),
                 simulator.c_str());
        SetLastError(reply->error ? reply->error : ERROR_DEV_NOT_EXIST);
        return nullptr;
    }
    return c;
}

}  // namespace

std::shared_ptr<IoObject> open_unit_device(const std::string& device_name,
                                           const std::string& simulator) {
    if (simulator.empty() || simulator.size() > wire::kMaxName) {
        SetLastError(ERROR_DEV_NOT_EXIST);
        return nullptr;
    }
    auto c = connect_to(device_name, simulator);
    if (!c) return nullptr;
    const std::string kind = device_name.substr(0, 3);
    if (kind == "I2C" || kind == "I2G") return make_i2c_device(std::make_shared<UnitI2cTarget>(c));
    return std::make_shared<UnitDevice>(std::move(c));
}

}  // namespace ce::devices
