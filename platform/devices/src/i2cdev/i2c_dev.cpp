// A Linux i2c-dev bus: each transfer is one I2C_RDWR with one or two messages (write, then
// read after a repeated start).
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "../backends.h"
#include "ce/debug.h"
#include "ce/error.h"
#include "ce/i2c.h"

namespace ce::devices {
namespace {

class I2cDevBus final : public I2cTarget {
public:
    explicit I2cDevBus(int fd) : fd_(fd) {}
    ~I2cDevBus() override { ::close(fd_); }

    bool transfer(uint8_t address, std::span<const uint8_t> write,
                  std::span<uint8_t> read) override {
        i2c_msg msgs[2] = {};
        unsigned n = 0;
        if (!write.empty() || read.empty()) {
            msgs[n].addr = address;
            msgs[n].flags = 0;
            msgs[n].len = static_cast<__u16>(write.size());
            msgs[n].buf = const_cast<__u8*>(write.data());
            ++n;
        }
        if (!read.empty()) {
            msgs[n].addr = address;
            msgs[n].flags = I2C_M_RD;
            msgs[n].len = static_cast<__u16>(read.size());
            msgs[n].buf = read.data();
            ++n;
        }
        i2c_rdwr_ioctl_data data{msgs, n};
        if (::ioctl(fd_, I2C_RDWR, &data) < 0) {
            log_line("Devices", "Warning: I2C transfer to 0x%02x failed (errno %d)", address,
                     errno);
            return false;
        }
        return true;
    }

private:
    const int fd_;
};

}  // namespace

std::shared_ptr<I2cTarget> open_i2c_dev(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        log_line("Devices", "ERROR: cannot open I2C bus %s (errno %d)", path.c_str(), errno);
        SetLastError(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_DEV_NOT_EXIST);
        return nullptr;
    }
    return std::make_shared<I2cDevBus>(fd);
}

}  // namespace ce::devices
