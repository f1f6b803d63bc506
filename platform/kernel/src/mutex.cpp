// Named mutexes as single-instance guards, and critical sections.
#include <atomic>

#include "ce/error.h"
#include "ce/hub.h"
#include "ce/sync.h"
#include "ce/thread.h"
#include "named_object.h"

namespace ce::kernel {
namespace {

struct MutexImage {
    uint32_t owner_tid;  // host thread id of the owner, 0 when free
    uint32_t count;      // recursion count, changed only by the owner
};
static_assert(sizeof(MutexImage) == 8);

class Mutex final : public Object {
public:
    explicit Mutex(SharedBlock block) : block_(std::move(block)) {}

    bool release() {
        auto* m = static_cast<MutexImage*>(block_.memory.get());
        std::atomic_ref<uint32_t> owner(m->owner_tid);
        if (owner.load(std::memory_order_acquire) != GetCurrentThreadId() || m->count == 0)
            return false;
        if (--m->count == 0) owner.store(0, std::memory_order_release);
        hub::notify();
        return true;
    }

private:
    SharedBlock block_;
};

}  // namespace
}  // namespace ce::kernel

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initial_owner, LPCWSTR name) {
    using namespace ce::kernel;
    MutexImage initial{initial_owner ? GetCurrentThreadId() : 0u, initial_owner ? 1u : 0u};
    auto block =
        open_shared_block("mutex", name, NamedOpen::create_or_open, &initial, sizeof initial);
    if (!block) return nullptr;
    bool existed = block->file.existed;
    HANDLE h = ce::insert_handle(std::make_shared<Mutex>(std::move(*block)));
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

BOOL ReleaseMutex(HANDLE handle) {
    auto mutex = ce::lookup_as<ce::kernel::Mutex>(handle);
    if (!mutex) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!mutex->release()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}

void InitializeCriticalSection(LPCRITICAL_SECTION) {}
void DeleteCriticalSection(LPCRITICAL_SECTION) {}
void EnterCriticalSection(LPCRITICAL_SECTION section) {
    section->lock.lock();
}
void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    section->lock.unlock();
}
