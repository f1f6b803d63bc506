// C streams on CE paths: the path is resolved, the stream is the C library's own. A text
// stream ("t", or no "b": the unit's C library opens text by default) writes "\n" as "\r\n"
// and reads "\r\n" back as "\n", as files on the unit are; a binary stream is plain.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ce/storage.h"
#include "ce/text.h"
#include "host.h"

namespace {

struct Mode {
    std::string host;  // "r", "w" or "a" and a "+"
    bool text = true;
};

// The host's mode from the unit's: "r", "w" or "a", a "+", and "b" for binary ("t" or
// neither is text); a code-set suffix means nothing on this host.
std::optional<Mode> parse_mode(std::string_view mode) {
    if (mode.empty() || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) return std::nullopt;
    const std::string_view flags = mode.substr(0, mode.find(','));
    Mode out{std::string(1, mode[0])};
    if (flags.find('+') != std::string_view::npos) out.host += '+';
    out.text = flags.find('b') == std::string_view::npos;
    return out;
}

// A text stream's file: the C library's stream sits on these calls, unbuffered, so that
// ftell and fseek see the file's own offsets. Reads keep a block of the file's bytes ahead.
class TextFile {
public:
    explicit TextFile(int fd) : fd_(fd) {}
    ~TextFile() { ::close(fd_); }

    ssize_t read(char* out, size_t size) {
        size_t n = 0;
        while (n < size) {
            if (at_ == ahead_.size() && !fill()) break;
            char c = ahead_[at_];
            if (c == '\r' && at_ + 1 == ahead_.size()) fill();  // is a "\n" next?
            if (c == '\r' && at_ + 1 < ahead_.size() && ahead_[at_ + 1] == '\n') {
                c = '\n';
                ++at_;
            }
            out[n++] = c;
            ++at_;
        }
        if (n == 0 && error_) return -1;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* in, size_t size) {
        if (!drop_ahead()) return -1;
        std::string raw;
        raw.reserve(size + size / 8);
        for (size_t i = 0; i < size; ++i) {
            if (in[i] == '\n') raw += '\r';
            raw += in[i];
        }
        for (size_t done = 0; done < raw.size();) {
            ssize_t w = ::write(fd_, raw.data() + done, raw.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return -1;
            done += static_cast<size_t>(w);
        }
        return static_cast<ssize_t>(size);
    }

    int seek(off64_t* pos, int whence) {
        off64_t base = 0;
        if (whence == SEEK_CUR) {
            base = ::lseek(fd_, 0, SEEK_CUR);
            if (base < 0) return -1;
            base -= static_cast<off64_t>(ahead_.size() - at_);
            whence = SEEK_SET;
        }
        off64_t to = ::lseek(fd_, base + *pos, whence);
        if (to < 0) return -1;
        ahead_.clear();
        at_ = 0;
        *pos = to;
        return 0;
    }

private:
    // More of the file behind what is left ahead; false at its end or on an error.
    bool fill() {
        ahead_.erase(ahead_.begin(), ahead_.begin() + static_cast<ptrdiff_t>(at_));
        at_ = 0;
        const size_t kept = ahead_.size();
        ahead_.resize(kept + kBlock);
        ssize_t n;
        do n = ::read(fd_, ahead_.data() + kept, kBlock);
        while (n < 0 && errno == EINTR);
        error_ = n < 0;
        ahead_.resize(kept + static_cast<size_t>(n > 0 ? n : 0));
        return n > 0;
    }
    // The file's offset back to the first byte not yet read, before a write.
    bool drop_ahead() {
        if (at_ < ahead_.size() &&
            ::lseek(fd_, -static_cast<off64_t>(ahead_.size() - at_), SEEK_CUR) < 0)
            return false;
        ahead_.clear();
        at_ = 0;
        return true;
    }

    static constexpr size_t kBlock = 4096;
    const int fd_;
    std::vector<char> ahead_;
    size_t at_ = 0;
    bool error_ = false;
};

// The host file a stream mode ("r", "w+", "a", ...) opens, made with the unit's file mode.
int open_for_stream(const std::filesystem::path& path, const std::string& host) {
    int flags = O_CLOEXEC;
    const bool plus = host.size() > 1;
    switch (host[0]) {
        case 'r':
            flags |= plus ? O_RDWR : O_RDONLY;
            break;
        case 'w':
            flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
            break;
        default:
            flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
            break;
    }
    return ::open(path.c_str(), flags, ce::storage::detail::kFileMode);
}

FILE* open_binary_stream(const std::filesystem::path& path, const std::string& host) {
    int fd = open_for_stream(path, host);
    if (fd < 0) return nullptr;
    FILE* stream = ::fdopen(fd, host.c_str());
    if (!stream) ::close(fd);
    return stream;
}

FILE* open_text_stream(const std::filesystem::path& path, const std::string& host) {
    int fd = open_for_stream(path, host);
    if (fd < 0) return nullptr;
    static const cookie_io_functions_t kCalls = {
        [](void* c, char* buf, size_t n) { return static_cast<TextFile*>(c)->read(buf, n); },
        [](void* c, const char* buf, size_t n) { return static_cast<TextFile*>(c)->write(buf, n); },
        [](void* c, off64_t* pos, int whence) {
            return static_cast<TextFile*>(c)->seek(pos, whence);
        },
        [](void* c) {
            delete static_cast<TextFile*>(c);
            return 0;
        },
    };
    auto* file = new TextFile(fd);
    FILE* stream = ::fopencookie(file, host.c_str(), kCalls);
    if (!stream) {
        delete file;
        return nullptr;
    }
    std::setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

FILE* open_stream(std::u16string_view name, std::string_view mode) {
    auto parsed = parse_mode(mode);
    if (!parsed) {
        errno = EINVAL;
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::u16string path(name);
    auto resolved = ce::storage::detail::resolve_argument(path.c_str());
    if (!resolved) {
        errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
        return nullptr;
    }
    const std::string& host = parsed->host;
    bool writes = host[0] != 'r' || host.size() > 1;
    if (resolved->exists) {
        struct stat st;
        auto attributes = ce::storage::detail::attributes_of(resolved->path);
        if (::stat(resolved->path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            errno = EACCES;
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        if (writes && attributes && (*attributes & FILE_ATTRIBUTE_READONLY)) {
            errno = EACCES;
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
    }
    // Streams are not inherited by started programs (O_CLOEXEC).
    FILE* file = parsed->text ? open_text_stream(resolved->path, host)
                              : open_binary_stream(resolved->path, host);
    if (!file) SetLastError(ce::storage::detail::error_from_errno(errno));
    return file;
}

}  // namespace

FILE* _wfopen(const WCHAR* filename, const WCHAR* mode) {
    if (!filename || !mode) {
        errno = EINVAL;
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return open_stream(std::u16string_view(filename, ce::wide_length(filename, 32768)),
                       ce::to_utf8(mode));
}

FILE* ce_fopen(const char* filename, const char* mode) {
    if (!filename || !mode) {
        errno = EINVAL;
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return open_stream(ce::from_utf8(filename), mode);
}
