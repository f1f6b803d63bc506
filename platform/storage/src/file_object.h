#pragma once
// The object behind a file handle, and the share modes of open files.
#include <filesystem>

#include "ce/io.h"

namespace ce::storage::detail {

class FileObject : public ce::IoObject {
public:
    FileObject(int fd, DWORD access, std::filesystem::path path)
        : fd_(fd), access_(access), path_(std::move(path)) {}
    ~FileObject() override;  // the descriptor (and its share locks) go with the last user
    FileObject(const FileObject&) = delete;
    FileObject& operator=(const FileObject&) = delete;

    BOOL read(void* buffer, DWORD size, DWORD* done) override;
    BOOL write(const void* buffer, DWORD size, DWORD* done) override;
    BOOL flush() override;

    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }

private:
    int fd_;
    DWORD access_;
    std::filesystem::path path_;
};

// Share modes, kept as open-file-description locks on bytes far past any real file end,
// so they hold between the handles of one process and between processes alike. false when
// an open handle of the file refuses this access or this share mode refuses an open one.
bool take_share_locks(int fd, DWORD access, DWORD share);
// true when some handle (in any process) has the file open.
bool open_elsewhere(int fd);

}  // namespace ce::storage::detail
