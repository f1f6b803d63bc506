// The board driver's front: decodes the 8-byte GPIO request field by field.
#include <cstring>

#include "ce/gpio.h"
#include "ce/board_gpio.h"

namespace ce::devices {
namespace {

class BoardGpioDevice final : public IoObject {
public:
    explicit BoardGpioDevice(std::shared_ptr<GpioPorts> ports) : ports_(std::move(ports)) {}

    BOOL io_control(DWORD code, void* in, DWORD in_size, void* out, DWORD out_size,
                    DWORD* returned) override {
        if (returned) *returned = 0;
        if (code != IOCTL_ZAL_GPIO_SET && code != IOCTL_ZAL_GPIO_GET &&
            code != IOCTL_ZAL_GPIO_MODE_SET)
            return fail(ERROR_NOT_SUPPORTED);
        if (!in || in_size < sizeof(T_ZAL_GPIO)) return fail(ERROR_INVALID_PARAMETER);
        const auto* b = static_cast<const uint8_t*>(in);
        const BYTE level = b[0];
        const BYTE port = b[1];
        const DWORD mask = static_cast<DWORD>(b[4]) | (static_cast<DWORD>(b[5]) << 8) |
                           (static_cast<DWORD>(b[6]) << 16) | (static_cast<DWORD>(b[7]) << 24);
        switch (code) {
            case IOCTL_ZAL_GPIO_SET:
                return ports_->set_level(port, mask, level) ? TRUE : FALSE;
            case IOCTL_ZAL_GPIO_MODE_SET:
                return ports_->set_mode(port, mask, level != 0) ? TRUE : FALSE;
            default: {
                if (!out || out_size < sizeof(DWORD)) return fail(ERROR_INVALID_PARAMETER);
                auto levels = ports_->get_levels(port);
                if (!levels) return FALSE;
                std::memcpy(out, &*levels, sizeof(DWORD));
                if (returned) *returned = sizeof(DWORD);
                return TRUE;
            }
        }
    }

private:
    static BOOL fail(DWORD code) {
        SetLastError(code);
        return FALSE;
    }
    std::shared_ptr<GpioPorts> ports_;
};

}  // namespace

std::shared_ptr<IoObject> make_board_gpio_device(std::shared_ptr<GpioPorts> ports) {
    return std::make_shared<BoardGpioDevice>(std::move(ports));
}

}  // namespace ce::devices
