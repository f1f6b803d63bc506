// ActivateDevice and DeactivateDevice: drivers named in the registry, started from factories
// registered in this process. A lock file per driver key in the runtime folder makes a
// driver active once in the whole unit; the kernel drops the lock when its holder dies.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "ce/debug.h"
#include "ce/devices.h"
#include "ce/registry.h"
#include "ce/runtime.h"
#include "ce/text.h"

namespace ce::devices {
namespace {

struct Drivers {
    std::mutex lock;
    std::map<std::u16string, DriverFactory> by_name;  // case-folded names
};
Drivers& drivers() {
    static auto* d = new Drivers;
    return *d;
}

class ActiveDriver final : public Object {
public:
    ActiveDriver(std::unique_ptr<Driver> driver, int lock_fd)
        : driver_(std::move(driver)), lock_fd_(lock_fd) {}
    ~ActiveDriver() override { stop(); }
    void on_close() override { stop(); }

private:
    void stop() {
        std::lock_guard guard(lock_);
        if (!driver_) return;
        driver_->deinit();
        driver_.reset();
        ::close(lock_fd_);  // releases the activation
    }
    std::mutex lock_;
    std::unique_ptr<Driver> driver_;
    const int lock_fd_;
};

HANDLE fail(DWORD code) {
    SetLastError(code);
    return nullptr;
}

std::optional<std::u16string> dll_of(std::u16string_view key_path) {
    HKEY key = nullptr;
    const std::u16string path(key_path);
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    char16_t buffer[MAX_PATH] = {};
    DWORD type = 0;
    DWORD size = sizeof(buffer) - sizeof(char16_t);
    LONG rc = RegQueryValueExW(key, u"Dll", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    return std::u16string(buffer, wide_length(buffer, size / sizeof(char16_t)));
}

// -1 with ERROR_DEVICE_IN_USE when another activation holds the key.
int take_activation(std::u16string_view key_path) {
    const auto folder = ce::runtime::runtime_dir() / "devices";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const auto file =
        folder / ("active-" + ce::runtime::object_file_name(std::u16string(key_path)));
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        SetLastError(ERROR_GEN_FAILURE);
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        SetLastError(ERROR_DEVICE_IN_USE);
        return -1;
    }
    return fd;
}

}  // namespace

void register_driver(const std::u16string& dll_name, DriverFactory factory) {
    install();
    auto& d = drivers();
    std::lock_guard guard(d.lock);
    d.by_name[fold_case(dll_name)] = std::move(factory);
}

void unregister_driver(const std::u16string& dll_name) {
    auto& d = drivers();
    std::lock_guard guard(d.lock);
    d.by_name.erase(fold_case(dll_name));
}

}  // namespace ce::devices

HANDLE ActivateDevice(LPCWSTR lpszDevKey, DWORD dwClientInfo) {
    using namespace ce::devices;
    install();
    if (!lpszDevKey) return fail(ERROR_INVALID_PARAMETER);
    const std::u16string key(lpszDevKey, ce::wide_length(lpszDevKey, MAX_PATH));
    auto dll = dll_of(key);
    if (!dll) {
        ce::log_line("Devices", "ERROR: ActivateDevice %s: no key or no \"Dll\" value",
                     ce::to_utf8(key).c_str());
        return fail(ERROR_FILE_NOT_FOUND);
    }
    DriverFactory factory;
    {
        auto& d = drivers();
        std::lock_guard guard(d.lock);
        auto it = d.by_name.find(ce::fold_case(*dll));
        if (it != d.by_name.end()) factory = it->second;
    }
    if (!factory) {
        ce::log_line("Devices", "ERROR: ActivateDevice %s: driver %s is not registered",
                     ce::to_utf8(key).c_str(), ce::to_utf8(*dll).c_str());
        return fail(ERROR_MOD_NOT_FOUND);
    }
    const int lock_fd = take_activation(key);
    if (lock_fd < 0) return nullptr;
    auto driver = factory();
    if (!driver || !driver->init(key, dwClientInfo)) {
        ::close(lock_fd);
        ce::log_line("Devices", "ERROR: ActivateDevice %s: the driver did not start",
                     ce::to_utf8(key).c_str());
        return fail(ERROR_GEN_FAILURE);
    }
    SetLastError(ERROR_SUCCESS);
    return ce::insert_handle(std::make_shared<ActiveDriver>(std::move(driver), lock_fd));
}

BOOL DeactivateDevice(HANDLE hDevice) {
    ce::devices::install();
    if (!ce::lookup_as<ce::devices::ActiveDriver>(hDevice)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    ce::remove_handle(hDevice);
    return TRUE;
}
