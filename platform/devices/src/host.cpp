// "host:" bindings: the Linux device of the device name's kind.
#include <sys/stat.h>

#include "backends.h"
#include "ce/debug.h"
#include "ce/gpio.h"
#include "termios/serial_port.h"

namespace ce::devices {

std::shared_ptr<IoObject> open_host_device(const std::string& device_name,
                                           const std::string& path) {
    const std::string kind = device_name.substr(0, 3);
    if (kind == "COM") return SerialPort::open(path);
    if (kind == "I2C" || kind == "I2G") {
        auto bus = open_i2c_dev(path);
        return bus ? make_i2c_device(std::move(bus)) : nullptr;
    }
    if (kind == "ZAL") {
        // The ports are opened as requests reach them; the first chip must be there.
        struct stat st;
        if (::stat((path + "0").c_str(), &st) != 0) {
            log_line("Devices", "ERROR: %s: no GPIO chip %s0", device_name.c_str(), path.c_str());
            SetLastError(ERROR_DEV_NOT_EXIST);
            return nullptr;
        }
        return make_board_gpio_device(make_gpiochip_ports(path));
    }
    log_line("Devices", "ERROR: %s has no host backend", device_name.c_str());
    SetLastError(ERROR_DEV_NOT_EXIST);
    return nullptr;
}

}  // namespace ce::devices
