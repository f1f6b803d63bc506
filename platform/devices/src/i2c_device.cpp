// The I2C bus driver's front: decodes T_I2C_TRANSFER and hands the transfer to the target.
#include <cstring>
#include <mutex>

#include "backends.h"
#include "ce/i2c.h"

namespace ce::devices {
namespace {

class I2cDevice final : public IoObject {
public:
    explicit I2cDevice(std::shared_ptr<I2cTarget> target) : target_(std::move(target)) {}

    BOOL io_control(DWORD code, void* in, DWORD in_size, void* out, DWORD out_size,
                    DWORD* returned) override {
        if (returned) *returned = 0;
        if (code != IOCTL_I2C_WRITE && code != IOCTL_I2C_WRITE_READ)
            return fail(ERROR_NOT_SUPPORTED);
        if (!in || in_size < sizeof(T_I2C_TRANSFER)) return fail(ERROR_INVALID_PARAMETER);
        T_I2C_TRANSFER t;
        std::memcpy(&t, in, sizeof t);

        bool write = true;
        bool read = false;
        if (code == IOCTL_I2C_WRITE_READ) {
            write = t.mode != I2C_MODE_READ;
            read = t.mode != I2C_MODE_WRITE;
            if (t.mode > I2C_MODE_WRITE_READ) return fail(ERROR_INVALID_PARAMETER);
        }
        const DWORD write_len = write ? t.writeLen : 0;
        const DWORD read_len = read ? t.readLen : 0;
        if (write_len > kMaxI2cTransfer || read_len > kMaxI2cTransfer ||
            (write_len && !t.writeBuf) || (read_len && !t.readBuf))
            return fail(ERROR_INVALID_PARAMETER);

        std::lock_guard guard(lock_);  // one transfer on the bus at a time
        if (!target_->transfer(static_cast<uint8_t>(t.slaveAddr >> 1), {t.writeBuf, write_len},
                               {t.readBuf, read_len}))
            return fail(ERROR_GEN_FAILURE);
        if (returned) *returned = read_len;
        return TRUE;
    }

private:
    static BOOL fail(DWORD code) {
        SetLastError(code);
        return FALSE;
    }
    std::shared_ptr<I2cTarget> target_;
    std::mutex lock_;
};

}  // namespace

std::shared_ptr<IoObject> make_i2c_device(std::shared_ptr<I2cTarget> target) {
    return std::make_shared<I2cDevice>(std::move(target));
}

}  // namespace ce::devices
