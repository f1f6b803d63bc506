// ActivateDevice and DeactivateDevice: drivers named in the registry, started from factories
// registered in this process, or forwarded to unit-devices when the key names a simulator
// there. A lock file per driver key in the runtime folder makes a driver active once in the
// whole unit; the kernel drops the lock when its holder dies.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "backends.h"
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
    // lock_fd -1: the activation is held elsewhere (a forwarded driver).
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
        if (lock_fd_ >= 0) ::close(lock_fd_);  // releases the activation
    }
    std::mutex lock_;
    std::unique_ptr<Driver> driver_;
    const int lock_fd_;
};

HANDLE fail(DWORD code) {
    SetLastError(code);
    return nullptr;
}

std::optional<std::u16string> sz_value(std::u16string_view key_path, const char16_t* name) {
    HKEY key = nullptr;
    const std::u16string path(key_path);
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    char16_t buffer[MAX_PATH] = {};
    DWORD type = 0;
    DWORD size = sizeof(buffer) - sizeof(char16_t);
    LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    return std::u16string(buffer, wide_length(buffer, size / sizeof(char16_t)));
}

std::optional<std::u16string> dll_of(std::u16string_view key_path) {
    return sz_value(key_path, u"Dll");
}

// The simulator of a "Unit" value: plain ASCII letters, digits, '-' and '_' (the names
// unit-devices registers), else nothing.
std::optional<std::string> unit_simulator_of(std::u16string_view key_path) {
    auto v = sz_value(key_path, u"Unit");
    if (!v || v->empty() || v->size() > 64) return std::nullopt;
    std::string name;
    for (char16_t c : *v) {
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                        (c >= u'0' && c <= u'9') || c == u'-' || c == u'_';
        if (!ok) return std::nullopt;
        name.push_back(static_cast<char>(c));
    }
    return name;
}

// A driver that runs in unit-devices: its activation there lasts as long as the connection
// (closing it, or this process's end, deactivates it).
class ForwardedDriver final : public Driver {
public:
    explicit ForwardedDriver(std::string simulator) : simulator_(std::move(simulator)) {}
    bool init(std::u16string_view, DWORD) override {
        device_ = open_unit_device("driver", simulator_);
        return device_ != nullptr;
    }
    void deinit() override {
        if (device_) device_->on_close();
        device_.reset();
    }

private:
    std::string simulator_;
    std::shared_ptr<IoObject> device_;
};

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
        // Not here: a driver hosted by unit-devices is activated there.
        if (auto simulator = unit_simulator_of(key)) {
            auto driver = std::make_unique<ForwardedDriver>(*simulator);
            if (!driver->init(key, dwClientInfo)) {
                const DWORD error = GetLastError();
                ce::log_line("Devices", "ERROR: ActivateDevice %s: unit-devices refused (%u)",
                             ce::to_utf8(key).c_str(), static_cast<unsigned>(error));
                return fail(error == ERROR_DEVICE_IN_USE ? error : ERROR_GEN_FAILURE);
            }
            SetLastError(ERROR_SUCCESS);
            return ce::insert_handle(std::make_shared<ActiveDriver>(std::move(driver), -1));
        }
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
