// Files of the unit by CE path, through the platform's storage layer.
#include <algorithm>
#include <string>

#include "MediaFile.h"
#include "ce/error.h"
#include "ce/storage.h"
#include "ce/storage_path.h"

namespace mediainfo {

namespace {

// Owns the handle and closes it. Each read first moves the handle's one file pointer, so reads may
// come in any order, but two threads must not read through the same source at once.
class CeFileSource final : public MediaSource {
public:
    explicit CeFileSource(HANDLE h) : h_(h) {}
    ~CeFileSource() override { CloseHandle(h_); }
    std::optional<uint64_t> size() override {
        DWORD high = 0;
        SetLastError(NO_ERROR);  // 0xFFFFFFFF is also the low half of a real size
        DWORD low = GetFileSize(h_, &high);
        if (low == 0xFFFFFFFFu && GetLastError() != NO_ERROR) return std::nullopt;
        return (uint64_t(high) << 32) | low;
    }
    std::optional<size_t> read_at(uint64_t offset, std::span<uint8_t> out) override {
        // SetFilePointer takes the offset in two halves: 0x123456789 goes in as high 1 and low
        // 0x23456789.
        LONG high = static_cast<LONG>(offset >> 32);
        // A valid position can also have 0xFFFFFFFF as its low half, so only a last error cleared
        // beforehand tells it from a failure.
        SetLastError(NO_ERROR);
        DWORD low = SetFilePointer(h_, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN);
        if (low == 0xFFFFFFFFu && GetLastError() != NO_ERROR) return std::nullopt;
        size_t done = 0;
        while (done < out.size()) {
            // ReadFile takes a 32-bit count, so a larger buffer is filled in pieces of at most 1
            // GiB.
            DWORD chunk = static_cast<DWORD>(std::min<size_t>(out.size() - done, 1u << 30));
            DWORD got = 0;
            if (!ReadFile(h_, out.data() + done, chunk, &got, nullptr)) return std::nullopt;
            // Success with no bytes means the end of the file: the caller gets a short count, not
            // a failure.
            if (got == 0) break;
            done += got;
        }
        return done;
    }

private:
    HANDLE h_;
};

}  // namespace

std::unique_ptr<MediaSource> OpenCeFile(LPCWSTR path) {
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    // Nothing runs after the failed call that could change the last error, which CMediaInfo::Open
    // reads next.
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<CeFileSource>(h);
}

bool WriteCeFile(LPCWSTR path, std::span<const uint8_t> bytes) {
    if (bytes.size() > 0xFFFFFFFFu) return false;  // one WriteFile
    HANDLE h =
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // A short write counts as failure too. CREATE_ALWAYS has already dropped any earlier content
    // by then.
    bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size();
    CloseHandle(h);
    return ok;
}

bool CreateFolderOf(LPCWSTR path) {
    if (!path) return false;
    const std::u16string folder(ce::storage::parent(path, ce::storage::Separators::kEither));
    if (folder == u"\\") return true;  // a file in the root
    DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Another caller may create the folder after the query above, so finding it there counts as
    // success.
    return CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace mediainfo
