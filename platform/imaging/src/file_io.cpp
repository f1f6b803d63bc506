#include "file_io.h"

#include "ce/error.h"
#include "ce/handles.h"
#include "ce/storage.h"

namespace ce::imaging {
namespace {

struct FileHandle {
    HANDLE h;
    explicit FileHandle(HANDLE h) : h(h) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() {
        if (ok()) CloseHandle(h);
    }
    bool ok() const { return h != INVALID_HANDLE_VALUE && h != nullptr; }
};

HRESULT last_error() {
    DWORD e = GetLastError();
    return e ? HRESULT_FROM_WIN32(e) : E_FAIL;
}

}  // namespace

HRESULT read_whole_file(const WCHAR* path, Bytes& out) {
    if (!path) return E_INVALIDARG;
    FileHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.ok()) return last_error();
    DWORD high = 0;
    DWORD low = GetFileSize(file.h, &high);
    uint64_t size = uint64_t(high) << 32 | low;
    if (size > kMaxEncodedBytes) return E_OUTOFMEMORY;
    out.assign(size_t(size), 0);
    size_t done = 0;
    while (done < out.size()) {
        DWORD got = 0;
        if (!ReadFile(file.h, out.data() + done, DWORD(out.size() - done), &got, nullptr))
            return last_error();
        if (got == 0) break;
        done += got;
    }
    out.resize(done);  // a file that shrank while read keeps what was there
    return S_OK;
}

HRESULT write_whole_file(const WCHAR* path, const Bytes& bytes) {
    if (!path) return E_INVALIDARG;
    FileHandle file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.ok()) return last_error();
    DWORD wrote = 0;
    if (!WriteFile(file.h, bytes.data(), DWORD(bytes.size()), &wrote, nullptr)) return last_error();
    return wrote == bytes.size() ? S_OK : HRESULT_FROM_WIN32(ERROR_DISK_FULL);
}

}  // namespace ce::imaging
