#pragma once
// What ReadFile, WriteFile and DeviceIoControl reach through a handle: files (storage),
// stream drivers and serial ports (devices) all derive from IoObject. The base answers
// "not supported" with the platform's code; a backend overrides only what it supports.
#include <functional>
#include <string_view>

#include "ce/error.h"
#include "ce/handles.h"

namespace ce {

class IoObject : public Object {
public:
    virtual BOOL read(void* buffer, DWORD size, DWORD* done) { return unsupported(done); }
    virtual BOOL write(const void* buffer, DWORD size, DWORD* done) { return unsupported(done); }
    virtual BOOL io_control(DWORD code, void* in, DWORD in_size, void* out, DWORD out_size,
                            DWORD* returned) {
        return unsupported(returned);
    }
    virtual BOOL flush() { return TRUE; }

protected:
    static BOOL unsupported(DWORD* done) {
        if (done) *done = 0;
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
};

// A stream-driver name: three letters, a digit and a colon ("COM2:", "I2C1:", "ZAL1:").
bool is_device_name(std::u16string_view name);

// CreateFile hands device names to the device layer through this hook; with none
// installed a device name fails as a missing device does on the unit.
using DeviceOpener = std::function<HANDLE(std::u16string_view name, DWORD access, DWORD share,
                                          DWORD creation, DWORD flags)>;
void set_device_opener(DeviceOpener opener);
// INVALID_HANDLE_VALUE with ERROR_DEV_NOT_EXIST when nothing opens the name.
HANDLE open_device(std::u16string_view name, DWORD access, DWORD share, DWORD creation,
                   DWORD flags);

}  // namespace ce
