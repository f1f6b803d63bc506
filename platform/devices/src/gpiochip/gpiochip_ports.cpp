// Board GPIO on the Linux GPIO character devices (uAPI v2): port p is chip <prefix>p, pin
// bit n is line n. Each line this driver drives is requested once and held; reading a port
// asks the held lines, and the others as they are, without changing their direction.
#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "ce/debug.h"
#include "ce/error.h"
#include "ce/gpio.h"

namespace ce::devices {
namespace {

class GpiochipPorts final : public GpioPorts {
public:
    explicit GpiochipPorts(std::string prefix) : prefix_(std::move(prefix)) {}
    ~GpiochipPorts() override {
        for (auto& [key, line] : lines_) ::close(line.fd);
        for (auto& [port, fd] : chips_) ::close(fd);
    }

    bool set_level(BYTE port, DWORD mask, BYTE level) override {
        std::lock_guard guard(lock_);
        for (unsigned bit = 0; bit < 32; ++bit) {
            if (!(mask & (1u << bit))) continue;
            if (!drive(port, bit, true, level != 0)) return false;
        }
        return true;
    }

    bool set_mode(BYTE port, DWORD mask, bool output) override {
        std::lock_guard guard(lock_);
        for (unsigned bit = 0; bit < 32; ++bit) {
            if (!(mask & (1u << bit))) continue;
            auto it = lines_.find(key(port, bit));
            const bool value = it != lines_.end() && it->second.value;
            if (!drive(port, bit, output, value)) return false;
        }
        return true;
    }

    std::optional<DWORD> get_levels(BYTE port) override {
        std::lock_guard guard(lock_);
        int chip = chip_fd(port);
        if (chip < 0) return std::nullopt;
        gpiochip_info info{};
        if (::ioctl(chip, GPIO_GET_CHIPINFO_IOCTL, &info) < 0) return error(port);
        DWORD levels = 0;
        for (unsigned bit = 0; bit < 32 && bit < info.lines; ++bit) {
            auto it = lines_.find(key(port, bit));
            int fd = it != lines_.end() ? it->second.fd : request(chip, bit, 0, false);
            if (fd < 0) continue;  // used by another driver: reads as low
            gpio_v2_line_values v{};
            v.mask = 1;
            if (::ioctl(fd, GPIO_V2_LINE_GET_VALUES_IOCTL, &v) == 0 && (v.bits & 1))
                levels |= 1u << bit;
            if (it == lines_.end()) ::close(fd);
        }
        return levels;
    }

private:
    struct Line {
        int fd = -1;
        bool output = false;
        bool value = false;
    };
    static unsigned key(BYTE port, unsigned bit) { return port * 32u + bit; }

    std::nullopt_t error(BYTE port) {
        log_line("Devices", "ERROR: GPIO port %u: %s", port, std::strerror(errno));
        SetLastError(ERROR_GEN_FAILURE);
        return std::nullopt;
    }

    int chip_fd(BYTE port) {
        auto it = chips_.find(port);
        if (it != chips_.end()) return it->second;
        const std::string path = prefix_ + std::to_string(port);
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            log_line("Devices", "ERROR: no GPIO chip %s for port %u", path.c_str(), port);
            SetLastError(ERROR_DEV_NOT_EXIST);
            return -1;
        }
        chips_.emplace(port, fd);
        return fd;
    }

    static int request(int chip, unsigned bit, uint64_t flags, bool value) {
        gpio_v2_line_request r{};
        r.offsets[0] = bit;
        r.num_lines = 1;
        std::strncpy(r.consumer, "headunit", sizeof r.consumer - 1);
        r.config.flags = flags;
        if (flags & GPIO_V2_LINE_FLAG_OUTPUT) {
            r.config.num_attrs = 1;
            r.config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
            r.config.attrs[0].attr.values = value ? 1 : 0;
            r.config.attrs[0].mask = 1;
        }
        if (::ioctl(chip, GPIO_V2_GET_LINE_IOCTL, &r) < 0) return -1;
        return r.fd;
    }

    bool drive(BYTE port, unsigned bit, bool output, bool value) {
        const uint64_t flags = output ? GPIO_V2_LINE_FLAG_OUTPUT : GPIO_V2_LINE_FLAG_INPUT;
        auto it = lines_.find(key(port, bit));
        if (it == lines_.end()) {
            int chip = chip_fd(port);
            if (chip < 0) return false;
            int fd = request(chip, bit, flags, value);
            if (fd < 0) return error(port), false;
            lines_[key(port, bit)] = Line{fd, output, value};
            return true;
        }
        Line& line = it->second;
        if (line.output == output) {
            if (output && line.value != value) {
                gpio_v2_line_values v{};
                v.mask = 1;
                v.bits = value ? 1 : 0;
                if (::ioctl(line.fd, GPIO_V2_LINE_SET_VALUES_IOCTL, &v) < 0)
                    return error(port), false;
            }
        } else {
            gpio_v2_line_config c{};
            c.flags = flags;
            if (output) {
                c.num_attrs = 1;
                c.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
                c.attrs[0].attr.values = value ? 1 : 0;
                c.attrs[0].mask = 1;
            }
            if (::ioctl(line.fd, GPIO_V2_LINE_SET_CONFIG_IOCTL, &c) < 0) return error(port), false;
        }
        line.output = output;
        line.value = value;
        return true;
    }

    const std::string prefix_;
    std::mutex lock_;
    std::map<BYTE, int> chips_;
    std::map<unsigned, Line> lines_;
};

}  // namespace

std::shared_ptr<GpioPorts> make_gpiochip_ports(std::string path_prefix) {
    return std::make_shared<GpiochipPorts>(std::move(path_prefix));
}

}  // namespace ce::devices
