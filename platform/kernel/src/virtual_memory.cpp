// VirtualAlloc and VirtualFree over mmap. Reservations are kept in a table so that a
// release names exactly one of them and unmaps its whole range.
#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <optional>

#include "ce/error.h"
#include "ce/mapping.h"
#include "ce/memory.h"

namespace ce::kernel {
namespace {

std::mutex g_lock;
std::map<uintptr_t, size_t>& reservations() {
    static std::map<uintptr_t, size_t> r;
    return r;
}

std::optional<int> protection(DWORD protect) {
    switch (protect) {
        case PAGE_NOACCESS:
            return PROT_NONE;
        case PAGE_READONLY:
            return PROT_READ;
        case PAGE_READWRITE:
            return PROT_READ | PROT_WRITE;
        default:
            return std::nullopt;
    }
}

size_t page_size() {
    return static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

void* reserve(size_t size, int prot) {
    int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
#ifdef MAP_32BIT
    // Low addresses first: the SoC's physical-mapping request carries 32-bit addresses.
    void* low = ::mmap(nullptr, size, prot, flags | MAP_32BIT, -1, 0);
    if (low != MAP_FAILED) return low;
#endif
    void* p = ::mmap(nullptr, size, prot, flags, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

}  // namespace
}  // namespace ce::kernel

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocation_type, DWORD protect) {
    using namespace ce::kernel;
    auto prot = protection(protect);
    const size_t page = page_size();
    if (!prot || size == 0 || size > SIZE_MAX - page ||
        (allocation_type & ~(MEM_COMMIT | MEM_RESERVE)) != 0 || allocation_type == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard guard(g_lock);
    if (address) {
        // Committing pages of an existing reservation.
        auto a = reinterpret_cast<uintptr_t>(address);
        auto it = reservations().upper_bound(a);
        if (allocation_type != MEM_COMMIT || it == reservations().begin()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        --it;
        const uintptr_t first = a & ~(page - 1);
        const uintptr_t end_of_reservation = it->first + it->second;
        if (first >= end_of_reservation || size > end_of_reservation - a) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return nullptr;
        }
        const size_t length = ((a + size + page - 1) & ~(page - 1)) - first;
        if (::mprotect(reinterpret_cast<void*>(first), length, *prot) != 0) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        return address;
    }
    const size_t length = (size + page - 1) & ~(page - 1);
    void* p = reserve(length, (allocation_type & MEM_COMMIT) ? *prot : PROT_NONE);
    if (!p) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    reservations().emplace(reinterpret_cast<uintptr_t>(p), length);
    return p;
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD free_type) {
    using namespace ce::kernel;
    if (free_type != MEM_RELEASE || size != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard guard(g_lock);
    auto it = reservations().find(reinterpret_cast<uintptr_t>(address));
    if (it == reservations().end()) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    ::munmap(address, it->second);
    reservations().erase(it);
    return TRUE;
}
