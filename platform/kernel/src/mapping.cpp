// Memory-backed file mappings: a memfd for an unnamed one, a runtime-folder file for a
// named one, mapped shared by every view in every process.
#include "ce/mapping.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "ce/debug.h"
#include "ce/error.h"
#include "ce/handles.h"
#include "ce/text.h"
#include "named_object.h"

namespace ce::kernel {
namespace {

// What a mapping's handles and views share; the file (and for a named mapping its
// holder's lock) stays open while any of them lives.
struct MappingState {
    UniqueFd fd;
    uint64_t size = 0;
    bool writable = false;
};

class Mapping final : public Object {
public:
    explicit Mapping(std::shared_ptr<MappingState> state) : state(std::move(state)) {}
    std::shared_ptr<MappingState> state;
};

struct View {
    MappedMemory memory;
    std::shared_ptr<MappingState> state;
};

// The views not yet unmapped. Lives until the process is gone, as the handle table does: a
// thread still running while the exit destroys the statics may still read its view (the
// radio's RDS decoder when the window server goes), and the exit must not unmap it.
std::mutex g_views_lock;
std::map<uintptr_t, View>& views() {
    static auto* v = new std::map<uintptr_t, View>;
    return *v;
}

}  // namespace
}  // namespace ce::kernel

HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect,
                          DWORD maximum_size_high, DWORD maximum_size_low, LPCWSTR name) {
    using namespace ce::kernel;
    if (file != INVALID_HANDLE_VALUE) {
        ce::log_line("Kernel", "Warning: CreateFileMapping of a file is not supported");
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto state = std::make_shared<MappingState>();
    switch (protect & 0xFFu) {
        case PAGE_READONLY:
            state->writable = false;
            break;
        case PAGE_READWRITE:
            state->writable = true;
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
    }
    const uint64_t size = (static_cast<uint64_t>(maximum_size_high) << 32) | maximum_size_low;
    if (size == 0 || size > static_cast<uint64_t>(INT64_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const size_t name_length = name ? ce::wide_length(name, MAX_PATH + 1) : 0;
    if (name_length > MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }

    bool existed = false;
    if (name_length == 0) {
        state->fd = UniqueFd(::memfd_create("ce-mapping", MFD_CLOEXEC));
        if (!state->fd || ::ftruncate(state->fd.get(), static_cast<off_t>(size)) != 0) {
            SetLastError(error_from_errno(errno));
            return nullptr;
        }
        state->size = size;
    } else {
        auto named = open_named("mapping", std::u16string_view(name, name_length),
                                NamedOpen::create_or_open, [&](int fd) {
                                    // Emptied first: a new mapping reads as zeros.
                                    return ::ftruncate(fd, 0) == 0 &&
                                           ::ftruncate(fd, static_cast<off_t>(size)) == 0;
                                });
        if (!named) return nullptr;
        struct stat st {};
        if (::fstat(named->fd.get(), &st) != 0 || st.st_size <= 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        existed = named->existed;
        state->size = static_cast<uint64_t>(st.st_size);
        state->fd = std::move(named->fd);
    }
    HANDLE h = ce::insert_handle(std::make_shared<Mapping>(std::move(state)));
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

HANDLE OpenFileMappingW(DWORD desired_access, BOOL, LPCWSTR name) {
    using namespace ce::kernel;
    const size_t name_length = name ? ce::wide_length(name, MAX_PATH + 1) : 0;
    if (name_length == 0 || name_length > MAX_PATH) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto named = open_named("mapping", std::u16string_view(name, name_length),
                            NamedOpen::open_existing, [](int) { return true; });
    if (!named) return nullptr;
    struct stat st {};
    if (::fstat(named->fd.get(), &st) != 0 || st.st_size <= 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    auto state = std::make_shared<MappingState>();
    // A handle opened for reading only cannot give a write view.
    state->writable = (desired_access & FILE_MAP_WRITE) != 0;
    state->size = static_cast<uint64_t>(st.st_size);
    state->fd = std::move(named->fd);
    HANDLE h = ce::insert_handle(std::make_shared<Mapping>(std::move(state)));
    SetLastError(ERROR_SUCCESS);
    return h;
}

LPVOID MapViewOfFile(HANDLE handle, DWORD desired_access, DWORD offset_high, DWORD offset_low,
                     SIZE_T bytes) {
    using namespace ce::kernel;
    auto mapping = ce::lookup_as<Mapping>(handle);
    if (!mapping) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto& state = mapping->state;
    const bool write = (desired_access & FILE_MAP_WRITE) != 0;
    if (!write && !(desired_access & FILE_MAP_READ)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (write && !state->writable) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const uint64_t offset = (static_cast<uint64_t>(offset_high) << 32) | offset_low;
    const auto page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    // Checked by subtraction, so no sum can wrap.
    if (offset % page != 0 || offset >= state->size || bytes > state->size - offset) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const size_t length = bytes ? bytes : static_cast<size_t>(state->size - offset);
    void* base = ::mmap(nullptr, length, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED,
                        state->fd.get(), static_cast<off_t>(offset));
    if (base == MAP_FAILED) {
        SetLastError(error_from_errno(errno));
        return nullptr;
    }
    std::lock_guard guard(g_views_lock);
    views().emplace(reinterpret_cast<uintptr_t>(base), View{MappedMemory(base, length), state});
    return base;
}

BOOL UnmapViewOfFile(LPCVOID base) {
    using namespace ce::kernel;
    View view;
    {
        std::lock_guard guard(g_views_lock);
        auto it = views().find(reinterpret_cast<uintptr_t>(base));
        if (it == views().end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        view = std::move(it->second);
        views().erase(it);
    }
    return TRUE;  // the view unmaps, and may drop the mapping, as it goes out of scope
}
