// FindFirstFile / FindNextFile / FindClose: a snapshot of the matching entries of one
// folder, taken at FindFirstFile. The walk takes names and types from the folder itself
// and calls the host per entry only for the parts of the record the caller reads and for
// the birth times the folder's order needs that are not kept from an earlier listing; a
// large folder's calls are shared out over a few threads that end before the listing
// returns.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <exception>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ce/handles.h"
#include "ce/runtime.h"
#include "ce/storage.h"
#include "ce/storage_path.h"
#include "ce/systime.h"
#include "ce/text.h"
#include "host.h"

namespace ce::storage::detail {
namespace {

namespace fs = std::filesystem;

std::atomic<bool> g_hide_types{false};
// A folder whose last change is closer than this to the start of its listing is not kept:
// a change in the same tick of the host's file clock (2 s on FAT) would leave its stamp as
// it was.
std::atomic<int64_t> g_settled_ns{ce::storage::FindTestHooks{}.settled_ns};
std::atomic<void (*)()> g_after_read{nullptr};

struct Entry {
    std::string host_name;  // the record's name is this, widened as it is written out
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    uint64_t size = 0;
    FILETIME created{}, accessed{}, written{};
    bool has_birth = false;
    int64_t birth_ns = 0;
    bool shown = true;  // false: gone since the folder was read, or a link that leads out
};

// `name` holds the widened name on the way (its storage is reused from record to record).
void write_record(const Entry& e, std::u16string* name, WIN32_FIND_DATAW* out) {
    out->dwFileAttributes = e.attributes;
    out->ftCreationTime = e.created;
    out->ftLastAccessTime = e.accessed;
    out->ftLastWriteTime = e.written;
    out->nFileSizeHigh = static_cast<DWORD>(e.size >> 32);
    out->nFileSizeLow = static_cast<DWORD>(e.size);
    out->dwOID = 0;
    ce::from_utf8(e.host_name, name);
    std::copy(name->begin(), name->end(), out->cFileName);
    out->cFileName[name->size()] = 0;
}

// The folder's own order as FAT keeps it: creation order where the host records it,
// names for ties and where it does not (an entry without a creation time comes before
// those with one). Names are unique in a folder, so the order is one.
std::vector<uint32_t> folder_order(const std::vector<Entry>& entries) {
    // Sorted as small keys, a name's first sixteen bytes in two numbers, so that a sort of
    // thousands of entries (many tying on a coarse creation clock, their names often one
    // stem and a number) seldom reads an entry.
    struct Key {
        int64_t birth;
        uint64_t prefix[2];
        uint32_t index;
    };
    std::vector<Key> keys;
    keys.reserve(entries.size());
    for (uint32_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        if (!e.shown) continue;
        Key key{e.has_birth ? e.birth_ns : INT64_MIN, {0, 0}, i};
        for (size_t k = 0; k < 16; ++k)
            key.prefix[k / 8] =
                key.prefix[k / 8] << 8 | (k < e.host_name.size() ? uint8_t(e.host_name[k]) : 0);
        keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.birth != b.birth) return a.birth < b.birth;
        if (a.prefix[0] != b.prefix[0]) return a.prefix[0] < b.prefix[0];
        if (a.prefix[1] != b.prefix[1]) return a.prefix[1] < b.prefix[1];
        return entries[a.index].host_name < entries[b.index].host_name;
    });
    std::vector<uint32_t> order;
    order.reserve(keys.size());
    for (const Key& k : keys) order.push_back(k.index);
    return order;
}

class FindObject : public ce::Object {
public:
    explicit FindObject(std::vector<Entry> entries)
        : entries_(std::move(entries)), order_(folder_order(entries_)) {}
    bool empty() const { return order_.empty(); }
    bool next(WIN32_FIND_DATAW* out) {
        std::lock_guard guard(lock_);
        if (position_ >= order_.size()) return false;
        write_record(entries_[order_[position_++]], &name_, out);
        return true;
    }

private:
    std::mutex lock_;
    std::vector<Entry> entries_;
    std::vector<uint32_t> order_;
    size_t position_ = 0;
    std::u16string name_;
};

int64_t ns_of(const struct statx_timestamp& t) {
    return t.tv_sec * 1000000000ll + t.tv_nsec;
}

FILETIME filetime_of(int64_t sec, int64_t nsec) {
    return ce::systime::filetime_from_unix_ms(sec * 1000 + nsec / 1000000);
}

FILETIME filetime_of(const struct statx_timestamp& t) {
    return filetime_of(t.tv_sec, t.tv_nsec);
}

// An entry's birth time as the folder's order uses it.
struct Birth {
    bool known = false;
    int64_t ns = 0;
};
// By inode: while the folder's stamp stays, so do its names and the inodes they name.
using Births = std::unordered_map<ino_t, Birth>;

// What identifies a folder and its set of names: a name made, removed or renamed in a
// host folder moves its mtime and ctime.
struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    int64_t mtime_ns = 0;
    int64_t ctime_ns = 0;
    bool operator==(const Stamp&) const = default;
};

// The most entries kept over all folders; the folders listed longest ago go first.
constexpr size_t kKeptEntries = size_t{1} << 17;

// The birth times of folders listed before, each kept while its stamp stays the same (an
// inode's birth time never changes), so that listing an unchanged folder again needs no
// call per entry to put it in order.
class KeptBirths {
public:
    std::shared_ptr<const Births> find(const Stamp& stamp) {
        std::lock_guard guard(lock_);
        auto it = folders_.find({stamp.dev, stamp.ino});
        if (it == folders_.end()) return nullptr;
        if (!(it->second.stamp == stamp)) {
            drop(it);
            return nullptr;
        }
        ages_.splice(ages_.begin(), ages_, it->second.age);
        return it->second.births;
    }

    void keep(const Stamp& stamp, std::shared_ptr<const Births> births) {
        if (births->size() > kKeptEntries) return;
        std::lock_guard guard(lock_);
        Key key{stamp.dev, stamp.ino};
        if (auto it = folders_.find(key); it != folders_.end()) drop(it);
        ages_.push_front(key);
        entries_ += births->size();
        folders_.emplace(key, Kept{stamp, std::move(births), ages_.begin()});
        while (entries_ > kKeptEntries) drop(folders_.find(ages_.back()));
    }

    void clear() {
        std::lock_guard guard(lock_);
        folders_.clear();
        ages_.clear();
        entries_ = 0;
    }

private:
    using Key = std::pair<dev_t, ino_t>;
    struct Kept {
        Stamp stamp;
        std::shared_ptr<const Births> births;
        std::list<Key>::iterator age;
    };

    void drop(std::map<Key, Kept>::iterator it) {
        entries_ -= it->second.births->size();
        ages_.erase(it->second.age);
        folders_.erase(it);
    }

    std::mutex lock_;
    std::map<Key, Kept> folders_;
    std::list<Key> ages_;  // the most recently listed first
    size_t entries_ = 0;
};

KeptBirths& kept_births() {
    static KeptBirths* births = new KeptBirths;  // outlives every static listing
    return *births;
}

int64_t now_ns() {
    struct timespec t;
    ::clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec * 1000000000ll + t.tv_nsec;
}

// The smallest statx mask that serves `fields`, and the birth time unless it is known.
unsigned statx_mask(DWORD fields, bool fat, bool birth_known) {
    unsigned mask = STATX_TYPE;
    if ((fields & kFindAttributes) == kFindAttributes || (fat && (fields & kFindHidden)))
        mask |= STATX_MODE;
    if (fields & kFindSize) mask |= STATX_SIZE;
    if (fields & kFindTimes) mask |= STATX_MTIME | STATX_ATIME;
    if (!birth_known) mask |= STATX_BTIME;
    return mask;
}

// The parts of `entry` in `fields` from the host's status of it; `folder` is the open
// folder holding it, for the FAT attributes on vfat.
void fill_from_status(const struct statx& sx, int folder, DWORD fields, bool fat, Entry* entry) {
    const bool is_folder = S_ISDIR(sx.stx_mode);
    DWORD attributes = is_folder ? FILE_ATTRIBUTE_DIRECTORY : 0;
    if (fields & kFindHidden) {
        DWORD all = mode_attributes(sx.stx_mode, entry->host_name);
        if (fat) {
            int fd = ::openat(folder, entry->host_name.c_str(),
                              O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
            if (fd >= 0) {
                struct stat st {};
                st.st_mode = sx.stx_mode;
                all = attributes_of(fd, st, entry->host_name);
                ::close(fd);
            }
        }
        attributes = (fields & kFindAttributes) == kFindAttributes
                         ? all
                         : attributes | (all & FILE_ATTRIBUTE_HIDDEN);
    }
    entry->attributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    if ((fields & kFindSize) && !is_folder) entry->size = sx.stx_size;
    if (fields & kFindTimes) {
        entry->written = filetime_of(sx.stx_mtime);
        entry->accessed = filetime_of(sx.stx_atime);
    }
}

// The parts of `entry` in `fields` that need no call to the host: its kind from the folder
// and, off FAT, hidden from its name.
void fill_from_type(bool is_folder, DWORD fields, Entry* entry) {
    DWORD attributes = is_folder ? FILE_ATTRIBUTE_DIRECTORY : 0;
    if ((fields & kFindHidden) && !entry->host_name.empty() && entry->host_name[0] == '.')
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    entry->attributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

void set_birth(Entry* entry, const Birth& birth) {
    entry->has_birth = birth.known;
    entry->birth_ns = birth.ns;
}

// The creation time of the record, once the birth and the last write are known.
void fill_created(DWORD fields, Entry* entry) {
    if (!(fields & kFindTimes)) return;
    if (!entry->has_birth) {
        entry->created = entry->written;
        return;
    }
    int64_t sec = entry->birth_ns / 1000000000, nsec = entry->birth_ns % 1000000000;
    if (nsec < 0) --sec, nsec += 1000000000;
    entry->created = filetime_of(sec, nsec);
}

HANDLE invalid(DWORD code) {
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
}

HANDLE start_search(std::vector<Entry> entries, LPWIN32_FIND_DATAW out) {
    auto search = std::make_shared<FindObject>(std::move(entries));
    if (search->empty()) return invalid(ERROR_FILE_NOT_FOUND);
    search->next(out);
    SetLastError(ERROR_SUCCESS);
    return ce::insert_handle(std::move(search));
}

// The entries of an open folder as the host reads them out, a buffer at a time.
class FolderReader {
public:
    explicit FolderReader(int folder) : folder_(folder) {}
    // The next entry; null at the end.
    const struct dirent64* next() {
        if (at_ >= size_) {
            const ssize_t n = ::getdents64(folder_, buffer_.data(), buffer_.size());
            if (n <= 0) return nullptr;
            size_ = static_cast<size_t>(n);
            at_ = 0;
        }
        auto* e = reinterpret_cast<const struct dirent64*>(buffer_.data() + at_);
        at_ += e->d_reclen;
        return e;
    }

private:
    int folder_;
    // One per thread: a walk reads one folder at a time and copies what it keeps.
    struct alignas(struct dirent64) Buffer : std::array<char, 32768> {};
    static thread_local Buffer buffer_;
    size_t at_ = 0, size_ = 0;
};
thread_local FolderReader::Buffer FolderReader::buffer_;

int open_folder(const fs::path& path) {
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The one entry a plain name resolved to, spelled as stored (links followed).
HANDLE find_one(const HostPath& resolved, DWORD fields, LPWIN32_FIND_DATAW out) {
    int folder = open_folder(resolved.path.parent_path());
    if (folder < 0) return invalid(ERROR_FILE_NOT_FOUND);
    Entry entry;
    entry.host_name = resolved.path.filename().native();
    const bool fat = (fields & kFindHidden) && on_vfat(folder);
    struct statx sx;
    bool found =
        ce::from_utf8(entry.host_name).size() < MAX_PATH &&
        ::statx(folder, entry.host_name.c_str(), 0, statx_mask(fields, fat, false), &sx) == 0;
    if (found) {
        fill_from_status(sx, folder, fields, fat, &entry);
        set_birth(&entry, {(sx.stx_mask & STATX_BTIME) != 0, ns_of(sx.stx_btime)});
        fill_created(fields, &entry);
    }
    ::close(folder);
    if (!found) return invalid(ERROR_FILE_NOT_FOUND);
    std::vector<Entry> one;
    one.push_back(std::move(entry));
    return start_search(std::move(one), out);
}

// A plain entry's type, neither a link nor a kind the host did not say.
bool plain(unsigned char type) {
    return type != DT_UNKNOWN && type != DT_LNK;
}

// An entry the host is to be asked about, with what the folder told of it; `at` is its
// place in the listing.
struct Asked {
    Entry entry;
    size_t at = 0;
    ino_t ino = 0;
    unsigned char type = DT_UNKNOWN;
    const Birth* birth = nullptr;  // kept from an earlier listing
};

// What a listing asks of the host about each of its entries.
struct Asking {
    int folder;
    std::u16string_view folder_part;
    DWORD fields;
    bool fat;
};

// The parts of the entry's record that need the host's status of it; false when the entry
// is not to be listed (removed since the folder was read, or a link that does not resolve).
bool ask_host(const Asking& a, Asked* l) {
    Entry& entry = l->entry;
    const char* name = entry.host_name.c_str();
    struct statx sx;
    const unsigned mask = statx_mask(a.fields, a.fat, l->birth != nullptr);
    bool link = l->type == DT_LNK;
    if (l->type == DT_UNKNOWN) {
        // The host does not say: one status, not following, tells a link from the rest.
        if (::statx(a.folder, name, AT_SYMLINK_NOFOLLOW, mask, &sx) != 0) return false;
        link = S_ISLNK(sx.stx_mode);
    }
    if (link) {
        // A link is shown only when it would resolve (a card, or a link that stays in).
        std::u16string child(a.folder_part);
        child += ce::from_utf8(entry.host_name);
        if (!resolve_path(child)) return false;
    }
    if (l->type != DT_UNKNOWN || link) {
        if (::statx(a.folder, name, 0, mask, &sx) != 0) return false;
    }
    fill_from_status(sx, a.folder, a.fields, a.fat, &entry);
    if (l->birth)
        set_birth(&entry, *l->birth);
    else
        set_birth(&entry, {(sx.stx_mask & STATX_BTIME) != 0, ns_of(sx.stx_btime)});
    fill_created(a.fields, &entry);
    return true;
}

// Entries read from the folder one after another that the host is to be asked about.
using Batch = std::vector<Asked>;

// A first listing waits mostly on the host's answer to one status call per entry. The
// entries of a large folder are asked about on a few threads while the folder is still
// being read, a batch at a time; the threads start only once kSharedFrom entries wait, so
// a small folder is asked about on the listing's own thread alone.
constexpr size_t kBatch = 32;  // entries to ask about in one batch
constexpr size_t kSharedFrom = 512;
constexpr size_t kPerThread = 256;  // the fewest entries that warrant one more thread
constexpr size_t kMostThreads = 8;

// Asks the host about each batch given to it. Every thread it started has ended when
// finish() returns or when it is destroyed; the batches must outlive it.
class Asker {
public:
    explicit Asker(const Asking& asking) : asking_(asking) {}
    Asker(const Asker&) = delete;
    Asker& operator=(const Asker&) = delete;
    ~Asker() {
        close(true);
        join();
    }

    void add(Batch* batch) {
        {
            std::lock_guard guard(lock_);
            queue_.push_back(batch);
        }
        ready_.notify_one();
        given_ += batch->size();
        if (given_ < kSharedFrom) return;
        static const size_t cores = std::max(1u, std::thread::hardware_concurrency());
        if (!most_) most_ = std::min(cores, kMostThreads);
        while (helpers_.size() + 1 < std::min(most_, given_ / kPerThread)) {
            begin();
            try {
                helpers_.emplace_back([this] { help(); });
            } catch (const std::system_error&) {
                most_ = helpers_.size() + 1;  // no more threads to be had: these do it all
            }
        }
    }

    // Asks about every batch not yet taken, waits for the threads, and throws what one of
    // them threw.
    void finish() {
        begin();
        close(false);
        work(asking_, false);
        join();
        if (failed_) std::rethrow_exception(failed_);
    }

private:
    // The test hook runs before the first entry is asked about.
    void begin() {
        if (begun_) return;
        begun_ = true;
        if (auto hook = g_after_read.load()) hook();
    }

    void close(bool drop) {
        {
            std::lock_guard guard(lock_);
            closed_ = true;
            if (drop) queue_.clear();
        }
        ready_.notify_all();
    }

    void join() {
        for (std::thread& t : helpers_) t.join();
        helpers_.clear();
    }

    // A thread's own handle on the folder: the threads share none of the host's
    // bookkeeping of an open file.
    void help() {
        Asking mine = asking_;
        const int own = ::openat(asking_.folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (own >= 0) mine.folder = own;
        work(mine, true);
        if (own >= 0) ::close(own);
    }

    void work(const Asking& asking, bool wait) {
        try {
            while (Batch* batch = take(wait))
                for (Asked& a : *batch) a.entry.shown = ask_host(asking, &a);
        } catch (...) {
            std::lock_guard guard(lock_);
            if (!failed_) failed_ = std::current_exception();
            queue_.clear();
            closed_ = true;
        }
    }

    // The next batch; null once none is left and none will come (or, not waiting, none is
    // there).
    Batch* take(bool wait) {
        std::unique_lock guard(lock_);
        if (wait) ready_.wait(guard, [&] { return closed_ || !queue_.empty(); });
        if (queue_.empty()) return nullptr;
        Batch* batch = queue_.front();
        queue_.pop_front();
        return batch;
    }

    const Asking asking_;
    size_t most_ = 0;   // threads in all, this one included; 0 until threads are wanted
    size_t given_ = 0;  // entries given to ask about
    bool begun_ = false;
    std::vector<std::thread> helpers_;
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<Batch*> queue_;
    bool closed_ = false;
    std::exception_ptr failed_;
};

// Every entry of the folder matching the pattern.
HANDLE find_in_folder(std::u16string_view folder_part, std::u16string_view pattern, DWORD fields,
                      LPWIN32_FIND_DATAW out) {
    const int64_t started = now_ns();
    int folder = open_exact_folder(folder_part);
    if (folder < 0) {
        DWORD error = ERROR_SUCCESS;
        auto resolved = resolve_path(folder_part, &error);
        if (!resolved) return invalid(error);
        if (!resolved->exists) return invalid(ERROR_PATH_NOT_FOUND);
        folder = open_folder(resolved->path);
        if (folder < 0)
            return invalid(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                               : error_from_errno(errno));
    }
    struct statx self;
    const unsigned stamp_mask = STATX_INO | STATX_MTIME | STATX_CTIME;
    const bool stamped = ::statx(folder, "", AT_EMPTY_PATH, stamp_mask, &self) == 0 &&
                         (self.stx_mask & stamp_mask) == stamp_mask;
    Stamp stamp;
    std::shared_ptr<const Births> kept;
    if (stamped) {
        stamp = {makedev(self.stx_dev_major, self.stx_dev_minor), self.stx_ino,
                 ns_of(self.stx_mtime), ns_of(self.stx_ctime)};
        kept = kept_births().find(stamp);
    }
    const bool fat = (fields & kFindHidden) && on_vfat(folder);
    FolderReader reader(folder);
    std::vector<Entry> entries;
    // The entries asked about, each with an empty place in `entries` until answered.
    std::deque<Batch> batches(1);
    {
        Asker asker({folder, folder_part, fields, fat});
        std::u16string name;
        while (const struct dirent64* e = reader.next()) {
            std::string_view host_name(e->d_name);
            if (host_name == "." || host_name == "..") continue;
            ce::from_utf8(host_name, &name);
            if (name.size() >= MAX_PATH || !match_pattern(pattern, name)) continue;
            Entry entry;
            entry.host_name = host_name;
            const unsigned char type =
                g_hide_types ? static_cast<unsigned char>(DT_UNKNOWN) : e->d_type;
            // Births of plain entries only: a link's target may change with its folder
            // unchanged.
            const Birth* birth = nullptr;
            if (plain(type) && kept) {
                auto it = kept->find(e->d_ino);
                if (it != kept->end()) birth = &it->second;
            }
            if (birth && !(fields & ~kFindHidden) && !fat) {
                fill_from_type(type == DT_DIR, fields, &entry);
                set_birth(&entry, *birth);
                entries.push_back(std::move(entry));
                continue;
            }
            batches.back().push_back({std::move(entry), entries.size(), e->d_ino, type, birth});
            entries.emplace_back();
            if (batches.back().size() == kBatch) {
                asker.add(&batches.back());
                batches.emplace_back().reserve(kBatch);
            }
        }
        asker.add(&batches.back());
        asker.finish();
    }
    std::vector<std::pair<ino_t, Birth>> read;  // births read here, not from `kept`
    for (Batch& batch : batches)
        for (Asked& a : batch) {
            if (a.entry.shown && !a.birth && plain(a.type))
                read.emplace_back(a.ino, Birth{a.entry.has_birth, a.entry.birth_ns});
            entries[a.at] = std::move(a.entry);
        }
    ::close(folder);
    // Kept only when the folder's last change is well before this listing began.
    if (stamped && !read.empty() &&
        std::max(stamp.mtime_ns, stamp.ctime_ns) < started - g_settled_ns) {
        auto births = kept ? std::make_shared<Births>(*kept) : std::make_shared<Births>();
        births->reserve(births->size() + read.size());
        for (const auto& [ino, birth] : read) births->insert_or_assign(ino, birth);
        kept_births().keep(stamp, std::move(births));
    }
    return start_search(std::move(entries), out);
}

HANDLE find_first(LPCWSTR pattern_path, LPWIN32_FIND_DATAW out, DWORD fields) {
    if (!pattern_path || !out) return invalid(ERROR_INVALID_PARAMETER);
    fields &= kFindAll;
    std::u16string_view full(pattern_path, ce::wide_length(pattern_path, 32768));
    const std::u16string_view folder = folder_part(full, Separators::kEither);
    const std::u16string_view pattern = file_name(full, Separators::kEither);
    if (pattern.empty()) return invalid(ERROR_FILE_NOT_FOUND);
    if (pattern.find_first_of(u"*?") != std::u16string_view::npos)
        return find_in_folder(folder, pattern, fields, out);
    // A plain name: the one entry it names, spelled as stored.
    DWORD error = ERROR_SUCCESS;
    auto resolved = resolve_path(full, &error);
    if (!resolved) return invalid(error);
    if (!resolved->exists || resolved->path == ce::runtime::root_dir())
        return invalid(ERROR_FILE_NOT_FOUND);
    return find_one(*resolved, fields, out);
}

}  // namespace
}  // namespace ce::storage::detail

namespace ce::storage {

HANDLE find_first_file(LPCWSTR pattern, LPWIN32_FIND_DATAW out, DWORD fields) {
    return detail::find_first(pattern, out, fields);
}

void forget_listed_folders() {
    detail::kept_births().clear();
}

void set_find_test_hooks(const FindTestHooks& hooks) {
    detail::g_hide_types = hooks.hide_types;
    detail::g_settled_ns = hooks.settled_ns;
    detail::g_after_read = hooks.after_read;
}

}  // namespace ce::storage

HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
    return ce::storage::detail::find_first(lpFileName, lpFindFileData, ce::storage::kFindAll);
}

BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
    auto search = ce::lookup_as<ce::storage::detail::FindObject>(hFindFile);
    if (!search || !lpFindFileData) {
        SetLastError(search ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!search->next(lpFindFileData)) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    return TRUE;
}

BOOL FindClose(HANDLE hFindFile) {
    if (!ce::lookup_as<ce::storage::detail::FindObject>(hFindFile)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    ce::remove_handle(hFindFile);
    return TRUE;
}
