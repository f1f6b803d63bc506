#pragma once
// The board driver "ZAL1:": its GPIO requests (ce/board_gpio.h) decoded once, over a set
// of GPIO ports that a backend provides (the Linux GPIO character devices, or a simulator).
#include <memory>
#include <optional>
#include <string>

#include "ce/io.h"
#include "ce/types.h"

namespace ce::devices {

// Ports of 32 pins; a request names the pins by mask. Failures set the last error.
class GpioPorts {
public:
    virtual ~GpioPorts() = default;
    // Drives the masked pins to level (0 low, otherwise high).
    virtual bool set_level(BYTE port, DWORD mask, BYTE level) = 0;
    // The port's pin states, one bit per pin.
    virtual std::optional<DWORD> get_levels(BYTE port) = 0;
    // Direction of the masked pins: true output, false input.
    virtual bool set_mode(BYTE port, DWORD mask, bool output) = 0;
};

// The device object of "ZAL1:". Requests:
//   IOCTL_ZAL_GPIO_SET       in T_ZAL_GPIO; the output (4 bytes, may be null) is not used
//   IOCTL_ZAL_GPIO_GET       in T_ZAL_GPIO (port); out DWORD pin states, *returned 4
//   IOCTL_ZAL_GPIO_MODE_SET  in T_ZAL_GPIO (level holds the mode: 1 output, 0 input)
// An input shorter than 8 bytes, or a GET without room for a DWORD, fails with
// ERROR_INVALID_PARAMETER; other codes with ERROR_NOT_SUPPORTED.
std::shared_ptr<IoObject> make_board_gpio_device(std::shared_ptr<GpioPorts> ports);

// The Linux backend: port p is the GPIO character device `path_prefix` + p. Lines are
// requested when a request first touches them and held until the device is closed.
std::shared_ptr<GpioPorts> make_gpiochip_ports(std::string path_prefix);

}  // namespace ce::devices
