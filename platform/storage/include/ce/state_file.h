#pragma once
// Programs' state files, saved so that a power cut leaves the old file or the new one,
// never half of either: the bytes go to a temporary file beside the target, are flushed
// to the medium, renamed over the old file, and the folder is flushed too.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace ce::storage {

// Where a failed save stopped, so a program's log can tell a failed write of the temporary
// file from a short one.
enum class SaveFault {
    kNone,
    kOpen,        // the target refused or the temporary file not created
    kWrite,       // writing or flushing the temporary file failed with nothing written
    kShortWrite,  // the temporary file took fewer bytes than the data
    kReplace,     // the temporary file could not replace the target
};
// The programs' log text of a fault: "File Open Fail", "WriteFile Fail",
// "Written File Size unmatched", "File Replace Fail".
const char* save_fault_text(SaveFault fault);
// Whether a failed save stopped in writing the data (a failed or a short write), not in
// making the temporary file or putting it in place.
inline bool save_fault_in_write(SaveFault fault) {
    return fault == SaveFault::kWrite || fault == SaveFault::kShortWrite;
}

// false with GetLastError set (ERROR_PATH_NOT_FOUND when the folder is missing,
// ERROR_ACCESS_DENIED for a read-only target, ERROR_DISK_FULL, ...) and *fault, when given,
// saying where it stopped; the old file is then untouched. Test hook: with
// HEADUNIT_SAVE_PAUSE naming a host file, the saver creates that file just before the
// rename and waits there until it is killed.
bool save_file_atomic(std::u16string_view ce_path, std::span<const uint8_t> data,
                      SaveFault* fault = nullptr);
// The same for a host path (a relative one is taken from the working folder), for tools
// that write where their user says. An existing target that is not a plain file is refused
// (ERROR_ACCESS_DENIED), a name with a NUL too (ERROR_INVALID_NAME).
bool save_host_file_atomic(const std::filesystem::path& target, std::span<const uint8_t> data,
                           SaveFault* fault = nullptr);

// A file copied over another the same way: the target is the old file or a whole copy of
// `from`, never part of it (a plain CopyFile truncates the target first). The same refusals
// as save_file_atomic, and ERROR_SHARING_VIOLATION for a copy onto itself.
bool copy_file_atomic(std::u16string_view from, std::u16string_view to, SaveFault* fault = nullptr);

// The whole file, or nullopt with GetLastError set: missing (2 or 3), not a plain file
// (ERROR_ACCESS_DENIED), or larger than max_size (ERROR_FILE_TOO_LARGE).
std::optional<std::vector<uint8_t>> load_file(std::u16string_view ce_path, size_t max_size);

// A plain file opened for reading a part at a time, for readers that need no copy of the
// whole file; closed when it goes.
class ReadFile {
public:
    ReadFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
    ReadFile(ReadFile&& o) noexcept : fd_(std::exchange(o.fd_, -1)), size_(o.size_) {}
    ReadFile& operator=(ReadFile&&) = delete;
    ~ReadFile();

    uint64_t size() const { return size_; }  // when it was opened
    // Up to out.size() bytes from `offset`: fewer only at the end of the file (or where it
    // now ends), 0 also on a read error.
    size_t read_at(uint64_t offset, std::span<uint8_t> out) const;

private:
    int fd_;
    uint64_t size_;
};
// The same refusals as load_file.
std::optional<ReadFile> open_read_file(std::u16string_view ce_path, size_t max_size);

}  // namespace ce::storage
