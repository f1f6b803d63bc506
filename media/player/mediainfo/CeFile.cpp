// Files of the unit by CE path. With the platform's storage layer linked in, the calls go
// through it; until then a CE path is mapped under HEADUNIT_ROOT here, each component
// matched without case as on the unit's FAT volumes, and nothing resolves outside the root.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "MediaFile.h"
#include "ce/error.h"
#include "ce/text.h"

#ifdef HU_MEDIAINFO_HAVE_STORAGE
#include "ce/storage.h"
#else
#include "ce/runtime.h"
#endif

namespace mediainfo {

#ifdef HU_MEDIAINFO_HAVE_STORAGE

namespace {

class CeFileSource final : public MediaSource {
public:
    explicit CeFileSource(HANDLE h) : h_(h) {}
    ~CeFileSource() override { CloseHandle(h_); }
    std::optional<uint64_t> size() override {
        DWORD high = 0;
        DWORD low = GetFileSize(h_, &high);
        if (low == 0xFFFFFFFFu && GetLastError() != NO_ERROR) return std::nullopt;
        return (uint64_t(high) << 32) | low;
    }
    std::optional<size_t> read_at(uint64_t offset, std::span<uint8_t> out) override {
        LONG high = static_cast<LONG>(offset >> 32);
        SetLastError(NO_ERROR);
        DWORD low = SetFilePointer(h_, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN);
        if (low == 0xFFFFFFFFu && GetLastError() != NO_ERROR) return std::nullopt;
        size_t done = 0;
        while (done < out.size()) {
            DWORD chunk = static_cast<DWORD>(std::min<size_t>(out.size() - done, 1u << 30));
            DWORD got = 0;
            if (!ReadFile(h_, out.data() + done, chunk, &got, nullptr)) return std::nullopt;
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
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<CeFileSource>(h);
}

bool WriteCeFile(LPCWSTR path, std::span<const uint8_t> bytes) {
    HANDLE h =
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size();
    CloseHandle(h);
    return ok;
}

#else

namespace {

namespace fs = std::filesystem;

// The host path of a CE path; for the last component the existing entry's name when one
// matches, else the name as given. Sets the last error and gives nothing when a folder on
// the way is missing or the path would leave the root.
std::optional<fs::path> MapCePath(LPCWSTR path, bool must_exist) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    std::string text = ce::to_utf8(path);
    std::vector<std::string> parts;
    std::string cur;
    for (char c : text + "\\") {
        if (c == '\\' || c == '/') {
            if (cur == "..") {
                if (parts.empty()) {
                    SetLastError(ERROR_PATH_NOT_FOUND);
                    return std::nullopt;
                }
                parts.pop_back();
            } else if (!cur.empty() && cur != ".") {
                parts.push_back(cur);
            }
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (parts.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return std::nullopt;
    }
    fs::path host = ce::runtime::root_dir();
    for (size_t i = 0; i < parts.size(); ++i) {
        bool last = i + 1 == parts.size();
        std::u16string want = ce::fold_case(ce::from_utf8(parts[i]));
        std::optional<fs::path> found;
        std::error_code ec;
        for (fs::directory_iterator it(host, ec), end; !ec && it != end; it.increment(ec)) {
            auto name = it->path().filename().string();
            if (ce::fold_case(ce::from_utf8(name)) == want) {
                found = it->path();
                break;
            }
        }
        if (!found) {
            if (!last) {
                SetLastError(ERROR_PATH_NOT_FOUND);
                return std::nullopt;
            }
            if (must_exist) {
                SetLastError(ERROR_FILE_NOT_FOUND);
                return std::nullopt;
            }
            found = host / parts[i];
        }
        host = *found;
    }
    return host;
}

}  // namespace

std::unique_ptr<MediaSource> OpenCeFile(LPCWSTR path) {
    auto host = MapCePath(path, true);
    if (!host) return nullptr;
    int err = 0;
    auto src = OpenHostFile(host->string(), &err);
    if (!src) SetLastError(err == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
    return src;
}

bool WriteCeFile(LPCWSTR path, std::span<const uint8_t> bytes) {
    auto host = MapCePath(path, false);
    if (!host) return false;
    std::ofstream out(*host, std::ios::binary | std::ios::trunc);
    if (!out) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        SetLastError(ERROR_WRITE_FAULT);
        return false;
    }
    return true;
}

#endif

}  // namespace mediainfo
