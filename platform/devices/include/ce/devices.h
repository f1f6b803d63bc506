#pragma once
// Stream drivers of the unit: the device table behind CreateFile("XXXn:"), DeviceIoControl,
// ActivateDevice and KernelIoControl.
//
// The device table. Every device name is bound by one REG_SZ value under
//   HKEY_LOCAL_MACHINE\Platform\Devices
// whose name is the device name ("COM2:", "I2C1:", "ZAL1:"; without case) and whose data
// names the backend:
//   "host:/dev/ttyUSB0"   a Linux device. The device name's prefix picks the kind: COMn is a
//                         serial port (termios), I2Cn and I2Gn an i2c-dev bus, ZALn the
//                         board GPIO, where port p of a request is the GPIO character device
//                         named by the path followed by p ("host:/dev/gpiochip" -> port 2 is
//                         /dev/gpiochip2). Other prefixes have no host backend.
//   "sim:zal1"            a simulator registered in this process (register_simulator,
//                         register_i2c_target in ce/i2c.h).
//   "unit:zal1"           a simulator served by unit-devices over the Unix socket
//                         $HEADUNIT_RUNTIME/unit-devices.sock.
// A name that is bound to nothing, or whose backend is missing (no such host device, no
// such simulator, no unit-devices running), fails CreateFile with INVALID_HANDLE_VALUE and
// ERROR_DEV_NOT_EXIST, as a driver that is not loaded does on the unit.
//
// Linking hu_devices installs the table as the CreateFile device hook (ce::set_device_opener):
// every translation unit of the library's API references the table, so any program that
// calls one of these functions carries it, and its static initialiser installs the hook
// before main.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ce/io.h"
#include "ce/storage.h"
#include "ce/types.h"

// Passes the request code, both buffers and the byte count to the device exactly as given
// (a null output buffer with a non-zero size is legal). The overlapped record is ignored:
// every request completes before the call returns.
BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                     LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                     LPOVERLAPPED lpOverlapped);

// Starts the driver named by the key HKEY_LOCAL_MACHINE\<lpszDevKey>: its REG_SZ value "Dll"
// names a factory registered with ce::devices::register_driver (without case). A driver is
// active once in the whole unit: a second activation, from any process, fails with
// ERROR_DEVICE_IN_USE (2404) until DeactivateDevice or the activating process's end.
// Failures return null: ERROR_FILE_NOT_FOUND for a missing key or "Dll" value,
// ERROR_MOD_NOT_FOUND when no factory has that name here, ERROR_GEN_FAILURE when the
// driver's init fails.
// A driver hosted by unit-devices (as the device manager hosts drivers on the unit): when no
// factory has the "Dll" name here and the key has a REG_SZ value "Unit" naming a simulator
// of unit-devices (ASCII letters, digits, '-', '_'), the activation is forwarded there over
// its socket: unit-devices activates the driver in its own process (taking the unit-wide
// activation, so ERROR_DEVICE_IN_USE comes back from there) and keeps it active until the
// handle is closed or this process ends. Other failures of the forward: ERROR_GEN_FAILURE.
HANDLE ActivateDevice(LPCWSTR lpszDevKey, DWORD dwClientInfo);
// Stops the driver and releases the handle (ERROR_INVALID_HANDLE for anything else).
BOOL DeactivateDevice(HANDLE hDevice);

#define IOCTL_HAL_REBOOT 0x0101003Cu
// Input: three DWORDs {physical address >> 8, virtual address, size}. The virtual range must
// be a VirtualAlloc reservation without access (page-aligned, in the low 4 GiB where a DWORD
// can carry it). The simulated physical memory is one sparse shared file of 4 GiB in the
// runtime folder, so every process of the unit that maps an address sees the same bytes.
#define IOCTL_MAP_PHYSICAL 0x00222E68u

// IOCTL_HAL_REBOOT: recorded (ce::devices::reboot_requests), logged, and then performed
// only through the configured hook: the callback of set_reboot_hook, else the program named
// by $HEADUNIT_REBOOT_COMMAND (run directly, no shell; blanks separate its arguments), else
// nothing. It never reboots the host. IOCTL_MAP_PHYSICAL: above. Other codes:
// ERROR_NOT_SUPPORTED.
BOOL KernelIoControl(DWORD dwIoControlCode, LPVOID lpInBuf, DWORD nInBufSize, LPVOID lpOutBuf,
                     DWORD nOutBufSize, LPDWORD lpBytesReturned);

namespace ce::devices {

// The registry key of the device table, below HKEY_LOCAL_MACHINE.
inline constexpr const WCHAR* kDeviceTableKey = u"Platform\\Devices";

// Writes or removes a binding ("COM2:" -> "host:/dev/pts/3"). ERROR_SUCCESS or the
// registry's error code.
LONG bind(std::u16string_view device_name, std::u16string_view binding);
LONG unbind(std::u16string_view device_name);
// The binding of a device name, nullopt when there is none.
std::optional<std::u16string> binding_of(std::u16string_view device_name);

// What a simulator offers: one device object per CreateFile. Simulators are named in plain
// ASCII ("zal1"), matched exactly.
using SimulatorFactory = std::function<std::shared_ptr<IoObject>()>;
void register_simulator(const std::string& name, SimulatorFactory factory);
void unregister_simulator(const std::string& name);

class I2cTarget;  // ce/i2c.h
struct Simulator {
    SimulatorFactory open;           // generic devices
    std::shared_ptr<I2cTarget> i2c;  // I2C targets (open is then empty)
};
std::optional<Simulator> find_simulator(const std::string& name);

// The clock reading that a request carries: a simulator that records times reads it, so that
// a request served by unit-devices is stamped with the caller's platform clock. Outside a
// served request it is ce::clock::now_ms().
uint64_t request_time_ms();
// Used by the device host while it serves one request on this thread.
class RequestTimeScope {
public:
    explicit RequestTimeScope(uint64_t time_ms);
    ~RequestTimeScope();
    RequestTimeScope(const RequestTimeScope&) = delete;
    RequestTimeScope& operator=(const RequestTimeScope&) = delete;

private:
    std::optional<uint64_t> previous_;
};

// Drivers that ActivateDevice starts.
class Driver {
public:
    virtual ~Driver() = default;
    // registry_key is the key ActivateDevice was given; false refuses the activation.
    virtual bool init(std::u16string_view registry_key, DWORD client_info) = 0;
    // Called once by DeactivateDevice (or when the handle is closed).
    virtual void deinit() {}
};
using DriverFactory = std::function<std::unique_ptr<Driver>()>;
void register_driver(const std::u16string& dll_name, DriverFactory factory);
void unregister_driver(const std::u16string& dll_name);

// Reboot requests made through KernelIoControl in this process.
int reboot_requests();
void set_reboot_hook(std::function<void()> hook);  // an empty function removes it

// Installs the device table as the CreateFile hook; idempotent. Runs before main when
// hu_devices is linked; exposed for code that opens devices from static initialisers.
void install();

}  // namespace ce::devices
