#include "ce/io.h"

#include <mutex>

namespace ce {
namespace {
std::mutex g_lock;
DeviceOpener& opener() {
    static DeviceOpener* o = new DeviceOpener;
    return *o;
}
bool is_alpha_num(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}
}  // namespace

bool is_device_name(std::u16string_view name) {
    // Leading backslash allowed ("\COM2:"); three letters or digits, one digit, a colon.
    if (!name.empty() && name[0] == u'\\') name.remove_prefix(1);
    if (name.size() != 5 || name[4] != u':') return false;
    for (int i = 0; i < 3; ++i)
        if (!is_alpha_num(name[i])) return false;
    return name[3] >= u'0' && name[3] <= u'9';
}

void set_device_opener(DeviceOpener o) {
    std::lock_guard guard(g_lock);
    opener() = std::move(o);
}

HANDLE open_device(std::u16string_view name, DWORD access, DWORD share, DWORD creation,
                   DWORD flags) {
    DeviceOpener o;
    {
        std::lock_guard guard(g_lock);
        o = opener();
    }
    if (!o) {
        SetLastError(ERROR_DEV_NOT_EXIST);
        return INVALID_HANDLE_VALUE;
    }
    return o(name, access, share, creation, flags);
}

}  // namespace ce
