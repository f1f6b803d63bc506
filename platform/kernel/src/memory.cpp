// Local and global memory: one heap of fixed blocks. Every block is in a table, so a free
// or size query of a pointer that is no block fails cleanly instead of corrupting the heap.
#include "ce/memory.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "ce/error.h"

namespace ce::kernel {
namespace {

struct Heap {
    std::mutex lock;
    std::unordered_map<uintptr_t, size_t> blocks;
};

Heap& heap() {
    static Heap h;
    return h;
}

HLOCAL allocate(UINT flags, SIZE_T bytes) {
    // A block of 0 bytes is still a distinct block.
    void* p = (flags & LMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1)
                                      : std::malloc(bytes ? bytes : 1);
    if (!p) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto& h = heap();
    std::lock_guard guard(h.lock);
    h.blocks.emplace(reinterpret_cast<uintptr_t>(p), bytes);
    return p;
}

HLOCAL release(HLOCAL memory) {
    if (!memory) return nullptr;
    auto& h = heap();
    {
        std::lock_guard guard(h.lock);
        if (h.blocks.erase(reinterpret_cast<uintptr_t>(memory)) == 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return memory;
        }
    }
    std::free(memory);
    return nullptr;
}

std::optional<size_t> block_size(HGLOBAL memory) {
    auto& h = heap();
    std::lock_guard guard(h.lock);
    auto it = h.blocks.find(reinterpret_cast<uintptr_t>(memory));
    if (it == h.blocks.end()) return std::nullopt;
    return it->second;
}

}  // namespace
}  // namespace ce::kernel

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
    return ce::kernel::allocate(flags, bytes);
}
HLOCAL LocalFree(HLOCAL memory) {
    return ce::kernel::release(memory);
}
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    return ce::kernel::allocate(flags, bytes);
}
HGLOBAL GlobalFree(HGLOBAL memory) {
    return ce::kernel::release(memory);
}

LPVOID GlobalLock(HGLOBAL memory) {
    if (!ce::kernel::block_size(memory)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return memory;
}

BOOL GlobalUnlock(HGLOBAL memory) {
    // Blocks never move, so no lock count is kept: unlocking always leaves it unlocked.
    SetLastError(ce::kernel::block_size(memory) ? NO_ERROR : ERROR_INVALID_HANDLE);
    return FALSE;
}

SIZE_T GlobalSize(HGLOBAL memory) {
    auto size = ce::kernel::block_size(memory);
    if (!size) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return *size;
}
