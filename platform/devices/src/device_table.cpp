// The device table: device names bound in the registry to host devices and simulators, and
// the CreateFile hook that opens them.
#include <map>
#include <mutex>

#include "backends.h"
#include "ce/clock.h"
#include "ce/debug.h"
#include "ce/devices.h"
#include "ce/i2c.h"
#include "ce/registry.h"
#include "ce/text.h"

namespace ce::devices {
namespace {

struct Simulators {
    std::mutex lock;
    std::map<std::string, Simulator> by_name;
};
Simulators& simulators() {
    static auto* s = new Simulators;  // lives until exit; device threads may outlive main
    return *s;
}

thread_local std::optional<uint64_t> t_request_time;

// "\COM2:" and "com2:" name one device.
std::u16string normal_name(std::u16string_view name) {
    if (!name.empty() && name[0] == u'\\') name.remove_prefix(1);
    std::u16string out(name);
    for (auto& c : out)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return out;
}

HANDLE fail(DWORD code) {
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
}

HANDLE open_bound(std::u16string_view device_name, DWORD access, DWORD share, DWORD creation,
                  DWORD flags) {
    const std::u16string name = normal_name(device_name);
    auto bound = binding_of(name);
    if (!bound) return fail(ERROR_DEV_NOT_EXIST);
    const std::string binding = to_utf8(*bound);
    const std::string dev = to_utf8(name);
    const auto colon = binding.find(':');
    const std::string scheme = colon == std::string::npos ? "" : binding.substr(0, colon);
    const std::string target = colon == std::string::npos ? "" : binding.substr(colon + 1);

    std::shared_ptr<IoObject> device;
    if (scheme == "host") {
        device = open_host_device(dev, target);
    } else if (scheme == "sim") {
        auto sim = find_simulator(target);
        if (!sim) {
            log_line("Devices", "ERROR: %s is bound to simulator \"%s\", which is not here",
                     dev.c_str(), target.c_str());
            return fail(ERROR_DEV_NOT_EXIST);
        }
        if (sim->i2c) {
            device = make_i2c_device(sim->i2c);
        } else {
            SetLastError(ERROR_DEV_NOT_EXIST);
            device = sim->open ? sim->open() : nullptr;
        }
    } else if (scheme == "unit") {
        device = open_unit_device(dev, target);
    } else {
        log_line("Devices", "ERROR: %s has an unknown binding \"%s\"", dev.c_str(),
                 binding.c_str());
        return fail(ERROR_DEV_NOT_EXIST);
    }
    if (!device) {
        // The backend set the code; a backend that did not gets the missing-device code.
        if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_DEV_NOT_EXIST);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return insert_handle(std::move(device));
}

struct Installer {
    Installer() { install(); }
};
const Installer g_installer;

}  // namespace

void install() {
    static std::once_flag once;
    std::call_once(once, [] { set_device_opener(open_bound); });
}

LONG bind(std::u16string_view device_name, std::u16string_view binding) {
    install();
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kDeviceTableKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    const std::u16string name = normal_name(device_name);
    const std::u16string data(binding);
    rc = RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                        static_cast<DWORD>((data.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
    return rc;
}

LONG unbind(std::u16string_view device_name) {
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDeviceTableKey, 0, KEY_ALL_ACCESS, &key);
    if (rc != ERROR_SUCCESS) return rc;
    rc = RegDeleteValueW(key, normal_name(device_name).c_str());
    RegCloseKey(key);
    return rc;
}

std::optional<std::u16string> binding_of(std::u16string_view device_name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDeviceTableKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    const std::u16string name = normal_name(device_name);
    // Bindings are short; a longer value is not a binding.
    char16_t buffer[512] = {};
    DWORD type = 0;
    DWORD size = sizeof(buffer) - sizeof(char16_t);
    LONG rc =
        RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    return std::u16string(buffer, wide_length(buffer, size / sizeof(char16_t)));
}

void register_simulator(const std::string& name, SimulatorFactory factory) {
    install();
    auto& s = simulators();
    std::lock_guard guard(s.lock);
    s.by_name[name] = Simulator{std::move(factory), nullptr};
}

void register_i2c_target(const std::string& name, std::shared_ptr<I2cTarget> target) {
    install();
    auto& s = simulators();
    std::lock_guard guard(s.lock);
    s.by_name[name] = Simulator{nullptr, std::move(target)};
}

void unregister_simulator(const std::string& name) {
    auto& s = simulators();
    std::lock_guard guard(s.lock);
    s.by_name.erase(name);
}

std::optional<Simulator> find_simulator(const std::string& name) {
    auto& s = simulators();
    std::lock_guard guard(s.lock);
    auto it = s.by_name.find(name);
    if (it == s.by_name.end()) return std::nullopt;
    return it->second;
}

uint64_t request_time_ms() {
    return t_request_time ? *t_request_time : ce::clock::now_ms();
}

RequestTimeScope::RequestTimeScope(uint64_t time_ms) : previous_(t_request_time) {
    t_request_time = time_ms;
}

RequestTimeScope::~RequestTimeScope() {
    t_request_time = previous_;
}

}  // namespace ce::devices
