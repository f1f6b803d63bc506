// CopyFile / CopyFileEx: chunked copy with progress reports, cancel and stop. Both ends
// are opened through CreateFile, so sharing, read-only files and the last-error codes are
// those of any other open; a copy that does not finish leaves no destination behind.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "ce/handles.h"
#include "ce/storage.h"
#include "ce/text.h"
#include "file_object.h"
#include "host.h"

namespace ce::storage::detail {
namespace {

constexpr DWORD kChunk = 64 * 1024;

LARGE_INTEGER large(int64_t value) {
    LARGE_INTEGER v;
    v.QuadPart = value;
    return v;
}

// Closes a handle of this file when it goes out of scope.
struct HandleGuard {
    HANDLE handle = INVALID_HANDLE_VALUE;
    ~HandleGuard() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

class Copier {
public:
    Copier(LPPROGRESS_ROUTINE routine, LPVOID data, LPBOOL cancel)
        : routine_(routine), data_(data), cancel_(cancel) {}

    BOOL run(LPCWSTR from, LPCWSTR to, DWORD flags) {
        if (!from || !to) return fail(ERROR_INVALID_PARAMETER);
        if (ce::is_device_name(std::u16string_view(from, ce::wide_length(from, 32768))) ||
            ce::is_device_name(std::u16string_view(to, ce::wide_length(to, 32768))))
            return fail(ERROR_ACCESS_DENIED);
        source_.handle = CreateFileW(from, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (source_.handle == INVALID_HANDLE_VALUE) return FALSE;
        DWORD creation = (flags & COPY_FILE_FAIL_IF_EXISTS) ? CREATE_NEW : CREATE_ALWAYS;
        target_.handle = CreateFileW(to, GENERIC_WRITE, 0, nullptr, creation, 0, nullptr);
        if (target_.handle == INVALID_HANDLE_VALUE) return FALSE;
        auto source = ce::lookup_as<FileObject>(source_.handle);
        auto target = ce::lookup_as<FileObject>(target_.handle);
        if (!source || !target) return fail(ERROR_INVALID_HANDLE);

        struct stat st;
        if (::fstat(source->fd(), &st) != 0) return abandon(*target, error_from_errno(errno));
        total_ = st.st_size;
        if (!report(CALLBACK_STREAM_SWITCH)) return abandon(*target, ERROR_REQUEST_ABORTED);
        std::vector<uint8_t> buffer(kChunk);
        for (;;) {
            if (cancel_ && *cancel_) return abandon(*target, ERROR_REQUEST_ABORTED);
            DWORD got = 0, put = 0;
            if (!source->read(buffer.data(), kChunk, &got)) return abandon(*target, GetLastError());
            if (got == 0) break;
            if (!target->write(buffer.data(), got, &put)) return abandon(*target, GetLastError());
            done_ += got;
            if (!report(CALLBACK_CHUNK_FINISHED)) return abandon(*target, ERROR_REQUEST_ABORTED);
        }
        // The copy keeps the source's times and its read-only mark, as the unit's does.
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(target->fd(), times);
        auto attributes = attributes_of(source->path());
        std::filesystem::path target_path = target->path();
        CloseHandle(target_.handle);
        target_.handle = INVALID_HANDLE_VALUE;
        if (attributes && (*attributes & FILE_ATTRIBUTE_READONLY))
            set_attributes(target_path, *attributes);
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }

private:
    // false when the copy must end (cancel or stop).
    bool report(DWORD reason) {
        if (!routine_ || quiet_) return true;
        DWORD answer = routine_(large(total_), large(done_), large(total_), large(done_), 1, reason,
                                source_.handle, target_.handle, data_);
        if (answer == PROGRESS_QUIET) quiet_ = true;
        return answer != PROGRESS_CANCEL && answer != PROGRESS_STOP;
    }

    BOOL abandon(const FileObject& target, DWORD code) {
        std::filesystem::path path = target.path();
        CloseHandle(target_.handle);
        target_.handle = INVALID_HANDLE_VALUE;
        ::unlink(path.c_str());
        return fail(code);
    }

    LPPROGRESS_ROUTINE routine_;
    LPVOID data_;
    LPBOOL cancel_;
    HandleGuard source_, target_;
    int64_t total_ = 0, done_ = 0;
    bool quiet_ = false;
};

}  // namespace
}  // namespace ce::storage::detail

BOOL CopyFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName,
                 LPPROGRESS_ROUTINE lpProgressRoutine, LPVOID lpData, LPBOOL pbCancel,
                 DWORD dwCopyFlags) {
    ce::storage::detail::Copier copier(lpProgressRoutine, lpData, pbCancel);
    return copier.run(lpExistingFileName, lpNewFileName, dwCopyFlags);
}

BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
    return CopyFileExW(lpExistingFileName, lpNewFileName, nullptr, nullptr, nullptr,
                       bFailIfExists ? COPY_FILE_FAIL_IF_EXISTS : 0);
}
