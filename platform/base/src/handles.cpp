#include "ce/handles.h"

#include <mutex>
#include <unordered_map>

#include "ce/error.h"

namespace ce {
namespace {

struct HandleTable {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<Object>> objects;
    uintptr_t next = 0x1000;  // small values look like predefined keys or mistakes
};

HandleTable& table() {
    static HandleTable* t = new HandleTable;  // lives until exit; threads may outlive main
    return *t;
}

}  // namespace

HANDLE insert_handle(std::shared_ptr<Object> object) {
    if (!object) return nullptr;
    auto& t = table();
    std::lock_guard guard(t.lock);
    uintptr_t value = t.next;
    t.next += 4;
    t.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<Object> lookup_handle(HANDLE handle) {
    auto& t = table();
    std::lock_guard guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == t.objects.end() ? nullptr : it->second;
}

std::shared_ptr<Object> remove_handle(HANDLE handle) {
    std::shared_ptr<Object> object;
    {
        auto& t = table();
        std::lock_guard guard(t.lock);
        auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
        if (it == t.objects.end()) return nullptr;
        object = std::move(it->second);
        t.objects.erase(it);
    }
    object->on_close();
    return object;
}

}  // namespace ce

BOOL CloseHandle(HANDLE handle) {
    if (!ce::remove_handle(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
