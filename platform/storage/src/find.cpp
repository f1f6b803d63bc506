// FindFirstFile / FindNextFile / FindClose: a snapshot of the matching entries of one
// folder, taken at FindFirstFile. The walk takes names and types from the folder itself
// and calls the host per entry only for the parts of the record the caller reads and for
// the birth times the folder's order needs that are not kept from an earlier listing. A
// large folder's calls are shared out over a few threads; what a thread has not answered
// when the listing has read the folder and asked about the rest, the listing asks itself,
// so it never waits for a thread that waits for a core.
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
#include <cstring>
#include <ctime>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "ce/cores.h"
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
std::atomic<void (*)()> g_helper_took{nullptr};

constexpr int64_t kNoBirth = INT64_MIN;  // the host keeps no birth time for the entry
constexpr uint32_t kNoRank = UINT32_MAX;

// An entry of a listing; its name is in the listing's buffer of names.
struct Entry {
    uint32_t name_at = 0;
    uint16_t name_size = 0;           // bytes
    unsigned char type = DT_UNKNOWN;  // as the folder told it
    bool shown = true;                // false: gone since the folder was read, a link that
                                      // leads out, or one the listing's filter left out
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    uint32_t rank = kNoRank;  // its place in the order kept from an earlier listing
    ino_t ino = 0;
    int64_t birth_ns = kNoBirth;
};

// The parts of a record beyond the name and the attributes, made only when asked for.
struct Details {
    uint64_t size = 0;
    FILETIME created{}, accessed{}, written{};
};

// The entries of a listing in the order the folder was read, their names in one buffer,
// and the order they are listed in.
struct Found {
    std::string names;
    std::vector<Entry> entries;
    std::vector<Details> details;  // one per entry when sizes or times are asked for, else none
    std::vector<uint32_t> order;   // the shown entries
    uint32_t ranks = 0;            // the ranks kept for the folder, when entries carry one

    std::string_view name(const Entry& e) const { return {names.data() + e.name_at, e.name_size}; }
};

// `wide` holds a name that is not ASCII on the way (its storage is reused from record to
// record). Every name listed fits cFileName.
void write_record(const Found& found, size_t i, std::u16string* wide, WIN32_FIND_DATAW* out) {
    const Entry& e = found.entries[i];
    static const Details kNone{};
    const Details& d = found.details.empty() ? kNone : found.details[i];
    out->dwFileAttributes = e.attributes;
    out->ftCreationTime = d.created;
    out->ftLastAccessTime = d.accessed;
    out->ftLastWriteTime = d.written;
    out->nFileSizeHigh = static_cast<DWORD>(d.size >> 32);
    out->nFileSizeLow = static_cast<DWORD>(d.size);
    out->dwOID = 0;
    const std::string_view name = found.name(e);
    size_t k = 0;
    for (; k < name.size() && static_cast<unsigned char>(name[k]) < 0x80; ++k)
        out->cFileName[k] = static_cast<WCHAR>(name[k]);
    if (k < name.size()) {
        ce::from_utf8(name, wide);
        std::copy(wide->begin(), wide->end(), out->cFileName);
        k = wide->size();
    }
    out->cFileName[k] = 0;
}

// The folder's own order as FAT keeps it: creation order where the host records it,
// names for ties and where it does not (an entry without a creation time comes before
// those with one). Names are unique in a folder, so the order is one.
std::vector<uint32_t> sorted_order(const Found& found);

// The order kept from an earlier listing of the unchanged folder, when every entry shown
// carries its rank there (the order of a part is the part of the order); else empty.
std::vector<uint32_t> kept_order(const Found& found) {
    if (found.ranks == 0) return {};
    std::vector<uint32_t> at(found.ranks, kNoRank);
    for (uint32_t i = 0; i < found.entries.size(); ++i) {
        const Entry& e = found.entries[i];
        if (!e.shown) continue;
        if (e.rank >= found.ranks || at[e.rank] != kNoRank) return {};
        at[e.rank] = i;
    }
    std::vector<uint32_t> order;
    order.reserve(found.entries.size());
    for (uint32_t i : at)
        if (i != kNoRank) order.push_back(i);
    return order;
}

std::vector<uint32_t> folder_order(const Found& found) {
    std::vector<uint32_t> order = kept_order(found);
    return order.empty() ? sorted_order(found) : order;
}

std::vector<uint32_t> sorted_order(const Found& found) {
    // Sorted as small keys, a name's first sixteen bytes in two numbers, so that a sort of
    // thousands of entries (many tying on a coarse creation clock, their names often one
    // stem and a number) seldom reads an entry.
    struct Key {
        int64_t birth;
        uint64_t prefix[2];
        uint32_t index;
    };
    std::vector<Key> keys;
    keys.reserve(found.entries.size());
    for (uint32_t i = 0; i < found.entries.size(); ++i) {
        const Entry& e = found.entries[i];
        if (!e.shown) continue;
        const std::string_view name = found.name(e);
        Key key{e.birth_ns, {0, 0}, i};
        for (size_t k = 0; k < 16; ++k)
            key.prefix[k / 8] = key.prefix[k / 8] << 8 | (k < name.size() ? uint8_t(name[k]) : 0);
        keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.birth != b.birth) return a.birth < b.birth;
        if (a.prefix[0] != b.prefix[0]) return a.prefix[0] < b.prefix[0];
        if (a.prefix[1] != b.prefix[1]) return a.prefix[1] < b.prefix[1];
        return found.name(found.entries[a.index]) < found.name(found.entries[b.index]);
    });
    std::vector<uint32_t> order;
    order.reserve(keys.size());
    for (const Key& k : keys) order.push_back(k.index);
    return order;
}

class FindObject : public ce::Object {
public:
    explicit FindObject(Found found) : found_(std::move(found)) {}
    bool empty() const { return found_.order.empty(); }
    bool next(WIN32_FIND_DATAW* out) {
        std::lock_guard guard(lock_);
        if (position_ >= found_.order.size()) return false;
        write_record(found_, found_.order[position_++], &wide_, out);
        return true;
    }

private:
    std::mutex lock_;
    Found found_;
    size_t position_ = 0;
    std::u16string wide_;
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

// What identifies a folder and its set of names: a name made, removed or renamed in a
// host folder moves its mtime and ctime.
struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    int64_t mtime_ns = 0;
    int64_t ctime_ns = 0;
    bool operator==(const Stamp&) const = default;
};

// The birth times of one folder's entries by inode (while the folder's stamp stays, so do
// its names and the inodes they name), in the order the folder was read: a listing of the
// unchanged folder finds each entry's where the last one was, and looks it up only when it
// is not.
struct KeptFolder {
    static constexpr size_t kNone = SIZE_MAX;
    std::vector<std::pair<ino_t, int64_t>> read;
    // Each entry's place in the folder's order, where the listing that kept them had them
    // all (else empty).
    std::vector<uint32_t> rank;

    // The place of `ino` in `read`, kNone when it is not there; `next` is where the next
    // entry of the listing is looked for first.
    size_t find(ino_t ino, size_t* next) const {
        if (*next < read.size() && read[*next].first == ino) return (*next)++;
        // Out of place: by inode, sorted the first time an entry is (a folder listed again
        // as before never needs it).
        std::call_once(sorted_, [this] {
            by_ino_.reserve(read.size());
            for (size_t i = 0; i < read.size(); ++i)
                by_ino_.emplace_back(read[i].first, static_cast<uint32_t>(i));
            std::sort(by_ino_.begin(), by_ino_.end());
        });
        auto it =
            std::lower_bound(by_ino_.begin(), by_ino_.end(), std::pair<ino_t, uint32_t>(ino, 0));
        if (it == by_ino_.end() || it->first != ino) return kNone;
        *next = it->second + 1;
        return it->second;
    }

private:
    mutable std::once_flag sorted_;
    mutable std::vector<std::pair<ino_t, uint32_t>> by_ino_;  // places in `read`, by inode
};

// The most entries kept over all folders; the folders listed longest ago go first.
constexpr size_t kKeptEntries = size_t{1} << 17;

// The birth times of folders listed before, each kept while its stamp stays the same (an
// inode's birth time never changes), so that listing an unchanged folder again needs no
// call per entry to put it in order.
class KeptBirths {
public:
    std::shared_ptr<const KeptFolder> find(const Stamp& stamp) {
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

    void keep(const Stamp& stamp, std::shared_ptr<const KeptFolder> births) {
        if (births->read.size() > kKeptEntries) return;
        std::lock_guard guard(lock_);
        Key key{stamp.dev, stamp.ino};
        if (auto it = folders_.find(key); it != folders_.end()) drop(it);
        ages_.push_front(key);
        entries_ += births->read.size();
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
        std::shared_ptr<const KeptFolder> births;
        std::list<Key>::iterator age;
    };

    void drop(std::map<Key, Kept>::iterator it) {
        entries_ -= it->second.births->read.size();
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

#ifndef STATX_MNT_ID_UNIQUE
#define STATX_MNT_ID_UNIQUE 0x00004000U  // an id no other mount takes again (Linux 6.8)
#endif

// Whether the open folder is on vfat, remembered by its mount where the host names it for
// good (a mount's file system never changes), so that a walk asks once per mount.
bool folder_on_vfat(int folder, const struct statx& self) {
    if (!(self.stx_mask & STATX_MNT_ID_UNIQUE)) return on_vfat(folder);
    static std::mutex lock;
    static auto* mounts = new std::map<uint64_t, bool>;  // outlives every static listing
    {
        std::lock_guard guard(lock);
        if (auto it = mounts->find(self.stx_mnt_id); it != mounts->end()) return it->second;
    }
    const bool vfat = on_vfat(folder);
    std::lock_guard guard(lock);
    if (mounts->size() >= 64) mounts->clear();  // mounts come and go: a few are enough
    mounts->emplace(self.stx_mnt_id, vfat);
    return vfat;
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

// The attributes and details in `fields` from the host's status of the entry `name`;
// `folder` is the open folder holding it, for the FAT attributes on vfat.
void fill_from_status(const struct statx& sx, int folder, const char* name, DWORD fields, bool fat,
                      DWORD* attributes_out, Details* details) {
    const bool is_folder = S_ISDIR(sx.stx_mode);
    DWORD attributes = is_folder ? FILE_ATTRIBUTE_DIRECTORY : 0;
    if (fields & kFindHidden) {
        DWORD all = mode_attributes(sx.stx_mode, name);
        if (fat) {
            int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
            if (fd >= 0) {
                struct stat st {};
                st.st_mode = sx.stx_mode;
                all = attributes_of(fd, st, name);
                ::close(fd);
            }
        }
        attributes = (fields & kFindAttributes) == kFindAttributes
                         ? all
                         : attributes | (all & FILE_ATTRIBUTE_HIDDEN);
    }
    *attributes_out = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    if ((fields & kFindSize) && !is_folder) details->size = sx.stx_size;
    if (fields & kFindTimes) {
        details->written = filetime_of(sx.stx_mtime);
        details->accessed = filetime_of(sx.stx_atime);
    }
}

// The attributes in `fields` that need no call to the host: the kind from the folder and,
// off FAT, hidden from the name.
DWORD attributes_from_type(bool is_folder, DWORD fields, std::string_view name) {
    DWORD attributes = is_folder ? FILE_ATTRIBUTE_DIRECTORY : 0;
    if ((fields & kFindHidden) && !name.empty() && name[0] == '.')
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// The creation time of the record, once the birth and the last write are known.
void fill_created(DWORD fields, int64_t birth_ns, Details* details) {
    if (!(fields & kFindTimes)) return;
    if (birth_ns == kNoBirth) {
        details->created = details->written;
        return;
    }
    int64_t sec = birth_ns / 1000000000, nsec = birth_ns % 1000000000;
    if (nsec < 0) --sec, nsec += 1000000000;
    details->created = filetime_of(sec, nsec);
}

int64_t birth_of(const struct statx& sx) {
    return (sx.stx_mask & STATX_BTIME) ? ns_of(sx.stx_btime) : kNoBirth;
}

HANDLE invalid(DWORD code) {
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
}

// A listing that found nothing to list, or the error that stopped it.
using Listed = std::variant<Found, DWORD>;

HANDLE start_search(Listed listed, LPWIN32_FIND_DATAW out) {
    if (auto* error = std::get_if<DWORD>(&listed)) return invalid(*error);
    auto search = std::make_shared<FindObject>(std::move(std::get<Found>(listed)));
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

// A descriptor closed with its scope.
struct Descriptor {
    int fd;
    explicit Descriptor(int f) : fd(f) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// The one entry a plain name resolved to, spelled as stored (links followed).
Listed find_one(const HostPath& resolved, DWORD fields) {
    Descriptor folder(open_folder(resolved.path.parent_path()));
    if (folder.fd < 0) return DWORD{ERROR_FILE_NOT_FOUND};
    Found found;
    found.names = resolved.path.filename().native();
    if (ce::from_utf8(found.names).size() >= MAX_PATH) return DWORD{ERROR_FILE_NOT_FOUND};
    const bool fat = (fields & kFindHidden) && on_vfat(folder.fd);
    struct statx sx;
    if (::statx(folder.fd, found.names.c_str(), 0, statx_mask(fields, fat, false), &sx) != 0)
        return DWORD{ERROR_FILE_NOT_FOUND};
    Entry entry;
    entry.name_size = static_cast<uint16_t>(found.names.size());
    entry.birth_ns = birth_of(sx);
    Details details;
    fill_from_status(sx, folder.fd, found.names.c_str(), fields, fat, &entry.attributes, &details);
    fill_created(fields, entry.birth_ns, &details);
    found.entries.push_back(entry);
    if (fields & (kFindSize | kFindTimes)) found.details.push_back(details);
    found.order.push_back(0);
    return found;
}

// A plain entry's type, neither a link nor a kind the host did not say.
bool plain(unsigned char type) {
    return type != DT_UNKNOWN && type != DT_LNK;
}

// What a listing asks of the host about its entries.
struct Asking {
    int folder;
    std::u16string folder_part;
    DWORD fields;
    bool fat;
};

// An entry the host is to be asked about, with what the folder told of it.
struct Ask {
    uint32_t at;       // its place in the listing
    uint32_t name_at;  // in its chunk's names, ended by a NUL
    unsigned char type;
    bool kept;         // its birth is kept from an earlier listing
    int64_t birth_ns;  // the kept birth
};

// The host's answer about one entry.
struct Answer {
    bool shown = false;  // false: not to be listed (removed since the folder was read, or a
                         // link that does not resolve)
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    int64_t birth_ns = kNoBirth;
    Details details;
};

void ask_host(const Asking& a, const char* name, const Ask& q, Answer* out) {
    out->shown = false;
    struct statx sx;
    const unsigned mask = statx_mask(a.fields, a.fat, q.kept);
    bool link = q.type == DT_LNK;
    if (q.type == DT_UNKNOWN) {
        // The host does not say: one status, not following, tells a link from the rest.
        if (::statx(a.folder, name, AT_SYMLINK_NOFOLLOW, mask, &sx) != 0) return;
        link = S_ISLNK(sx.stx_mode);
    }
    if (link) {
        // A link is shown only when it would resolve (a card, or a link that stays in).
        std::u16string child(a.folder_part);
        child += ce::from_utf8(name);
        if (!resolve_path(child)) return;
    }
    if (q.type != DT_UNKNOWN || link) {
        if (::statx(a.folder, name, 0, mask, &sx) != 0) return;
    }
    fill_from_status(sx, a.folder, name, a.fields, a.fat, &out->attributes, &out->details);
    out->birth_ns = q.kept ? q.birth_ns : birth_of(sx);
    fill_created(a.fields, out->birth_ns, &out->details);
    out->shown = true;
}

// A first listing waits mostly on the host's answer to one status call per entry. The
// entries of a large folder are asked about on a few threads while the folder is still
// being read, a chunk at a time; the threads start only once kSharedFrom entries wait, so
// a small folder is asked about on the listing's own thread alone.
constexpr size_t kChunk = 32;  // entries to ask about as one piece of work
constexpr size_t kSharedFrom = 512;
constexpr size_t kPerThread = 256;  // the fewest entries that warrant one more thread
constexpr size_t kMostThreads = 8;

// Entries read one after another, asked about by one thread. A helper thread answers into
// `helped` and the listing's own thread into `own`: whichever claims the chunk last from
// kHelping is the one whose answers count.
struct Chunk {
    enum State : int { kQueued, kHelping, kHelped, kOwn };
    std::string names;
    std::vector<Ask> asks;
    std::array<Answer, kChunk> helped, own;
    std::atomic<int> state{kQueued};

    const Answer* answers() const {
        return state.load(std::memory_order_acquire) == kHelped ? helped.data() : own.data();
    }
};

// What a listing shares with its helper threads. A helper keeps it until it ends, which
// may be after the listing: then it finds nothing left to take.
struct AskJob {
    explicit AskJob(Asking a) : asking(std::move(a)) {}
    const Asking asking;  // `folder` is the listing's own
    std::mutex lock;
    std::condition_variable ready;
    std::deque<Chunk*> queue;
    unsigned sleeping = 0;                       // helpers waiting for a chunk
    bool closed = false;                         // no chunk will come
    std::vector<std::unique_ptr<Chunk>> chunks;  // every chunk; the listing's thread alone

    // The next chunk nobody took, marked `as`; null once none is left and none will come
    // (or, not waiting, when none is there).
    Chunk* take(bool wait, Chunk::State as) {
        std::unique_lock guard(lock);
        while (wait && queue.empty() && !closed) {
            ++sleeping;
            ready.wait(guard);
            --sleeping;
        }
        if (queue.empty()) return nullptr;
        Chunk* chunk = queue.front();
        queue.pop_front();
        chunk->state.store(as, std::memory_order_relaxed);
        return chunk;
    }
};

void answer(const Asking& asking, const Chunk& chunk, Answer* answers) {
    for (size_t i = 0; i < chunk.asks.size(); ++i)
        ask_host(asking, chunk.names.data() + chunk.asks[i].name_at, chunk.asks[i], &answers[i]);
}

// A helper thread, on a handle of its own on the folder (the threads share none of the
// host's bookkeeping of an open file), which it closes at its end.
void help(const std::shared_ptr<AskJob>& job, int folder) {
    Asking mine = job->asking;
    mine.folder = folder;
    try {
        while (Chunk* chunk = job->take(true, Chunk::kHelping)) {
            if (auto hook = g_helper_took.load()) hook();
            answer(mine, *chunk, chunk->helped.data());
            int helping = Chunk::kHelping;
            chunk->state.compare_exchange_strong(helping, Chunk::kHelped, std::memory_order_release,
                                                 std::memory_order_relaxed);
        }
    } catch (...) {
        // The listing asks again about whatever this thread leaves.
    }
    ::close(folder);
}

// Threads a large listing asks on, its own included: one per core free, and a few when
// none is. A thread waiting for a core costs the listing nothing (what it has not begun,
// the listing asks itself), and on a busy host the listing's share of the cores is its
// threads' share.
constexpr size_t kFewestThreads = 4;
size_t threads_for_listing() {
    return std::clamp<size_t>(1 + ce::cores_free(), kFewestThreads, kMostThreads);
}

// Asks the host about the entries given to it, on the listing's thread and on helpers.
class Asker {
public:
    explicit Asker(Asking asking) : job_(std::make_shared<AskJob>(std::move(asking))) {}
    Asker(const Asker&) = delete;
    Asker& operator=(const Asker&) = delete;
    ~Asker() { close(true); }

    void add(uint32_t at, std::string_view name, unsigned char type, bool kept, int64_t birth_ns) {
        if (!filling_) {
            filling_ = std::make_unique<Chunk>();
            filling_->asks.reserve(kChunk);
        }
        const auto name_at = static_cast<uint32_t>(filling_->names.size());
        filling_->names.append(name);
        filling_->names.push_back('\0');
        filling_->asks.push_back({at, name_at, type, kept, birth_ns});
        if (filling_->asks.size() == kChunk) publish(true);
    }

    // Asks about every entry no helper has answered, and sets each entry's answer.
    void finish(Found* found) {
        if (filling_) publish(false);
        begin();
        close(false);
        while (Chunk* chunk = job_->take(false, Chunk::kOwn))
            answer(job_->asking, *chunk, chunk->own.data());
        for (auto& chunk : job_->chunks) {
            int helping = Chunk::kHelping;
            if (chunk->state.compare_exchange_strong(helping, Chunk::kOwn,
                                                     std::memory_order_acquire))
                answer(job_->asking, *chunk, chunk->own.data());
        }
        for (const auto& chunk : job_->chunks) {
            const Answer* answers = chunk->answers();
            for (size_t i = 0; i < chunk->asks.size(); ++i) {
                const Answer& a = answers[i];
                Entry& e = found->entries[chunk->asks[i].at];
                e.shown = a.shown;
                e.attributes = a.attributes;
                e.birth_ns = a.birth_ns;
                if (!found->details.empty()) found->details[chunk->asks[i].at] = a.details;
            }
        }
    }

private:
    // The test hook runs before the first entry is asked about.
    void begin() {
        if (begun_) return;
        begun_ = true;
        if (auto hook = g_after_read.load()) hook();
    }

    void publish(bool more) {
        Chunk* chunk = filling_.get();
        job_->chunks.push_back(std::move(filling_));
        bool wake;
        {
            std::lock_guard guard(job_->lock);
            job_->queue.push_back(chunk);
            // A helper that ran out of work is woken once two chunks wait, not for each.
            wake = job_->sleeping > 0 && job_->queue.size() >= 2;
        }
        if (wake) job_->ready.notify_one();
        given_ += chunk->asks.size();
        if (more && given_ >= kSharedFrom) start_helpers();
    }

    void start_helpers() {
        if (!most_) most_ = threads_for_listing();
        while (helpers_ + 1 < std::min(most_, given_ / kPerThread)) {
            begin();
            const int folder = ::openat(job_->asking.folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
            try {
                if (folder < 0) throw std::system_error(errno, std::generic_category());
                std::thread([job = job_, folder] { help(job, folder); }).detach();
                ++helpers_;
            } catch (const std::system_error&) {
                if (folder >= 0) ::close(folder);
                most_ = helpers_ + 1;  // no more threads to be had: these do it all
            }
        }
    }

    // No chunk comes any more; with `drop`, none that waits is asked about either (the
    // listing failed).
    void close(bool drop) {
        bool wake;
        {
            std::lock_guard guard(job_->lock);
            if (drop) job_->queue.clear();
            if (job_->closed) return;
            job_->closed = true;
            wake = job_->sleeping > 0;
        }
        if (wake) job_->ready.notify_all();
    }

    std::shared_ptr<AskJob> job_;
    std::unique_ptr<Chunk> filling_;
    size_t most_ = 0;     // threads in all, this one included; 0 until threads are wanted
    size_t helpers_ = 0;  // helper threads started
    size_t given_ = 0;    // entries given to ask about
    bool begun_ = false;
};

// Every entry of the folder matching the pattern, and those of them `keep` takes, where
// given; ERROR_FILE_NOT_FOUND when none matched.
Listed find_in_folder(std::u16string_view folder_part, std::u16string_view pattern, DWORD fields,
                      const FindKeep* keep) {
    const int64_t started = now_ns();
    Descriptor folder(open_exact_folder(folder_part));
    if (folder.fd < 0) {
        DWORD error = ERROR_SUCCESS;
        auto resolved = resolve_path(folder_part, &error);
        if (!resolved) return error;
        if (!resolved->exists) return DWORD{ERROR_PATH_NOT_FOUND};
        folder.fd = open_folder(resolved->path);
        if (folder.fd < 0)
            return errno == ENOENT || errno == ENOTDIR ? DWORD{ERROR_PATH_NOT_FOUND}
                                                       : error_from_errno(errno);
    }
    struct statx self;
    const unsigned stamp_mask = STATX_INO | STATX_MTIME | STATX_CTIME;
    const bool stated =
        ::statx(folder.fd, "", AT_EMPTY_PATH, stamp_mask | STATX_MNT_ID_UNIQUE, &self) == 0;
    const bool stamped = stated && (self.stx_mask & stamp_mask) == stamp_mask;
    Stamp stamp;
    std::shared_ptr<const KeptFolder> kept;
    if (stamped) {
        stamp = {makedev(self.stx_dev_major, self.stx_dev_minor), self.stx_ino,
                 ns_of(self.stx_mtime), ns_of(self.stx_ctime)};
        kept = kept_births().find(stamp);
    }
    const bool fat =
        (fields & kFindHidden) && (stated ? folder_on_vfat(folder.fd, self) : on_vfat(folder.fd));
    const bool every_name = pattern == u"*" || pattern == u"*.*";
    const bool detailed = fields & (kFindSize | kFindTimes);
    Found found;
    size_t kept_next = 0;
    std::vector<bool> kept_seen(kept ? kept->read.size() : 0);
    bool left_out = false;  // an entry matched that `keep` did not take
    bool births_read = false;
    {
        Asker asker({folder.fd, std::u16string(folder_part), fields, fat});
        FolderReader reader(folder.fd);
        std::u16string wide;
        while (const struct dirent64* e = reader.next()) {
            const char* d_name = e->d_name;
            if (d_name[0] == '.' && (d_name[1] == 0 || (d_name[1] == '.' && d_name[2] == 0)))
                continue;
            const std::string_view name(d_name);
            // A wide name is never longer than its UTF-8 form.
            if (!every_name || keep || name.size() >= MAX_PATH) {
                ce::from_utf8(name, &wide);
                if (wide.size() >= MAX_PATH || (!every_name && !match_pattern(pattern, wide)))
                    continue;
            }
            const unsigned char type =
                g_hide_types ? static_cast<unsigned char>(DT_UNKNOWN) : e->d_type;
            // Births of plain entries only: a link's target may change with its folder
            // unchanged.
            size_t kept_at = KeptFolder::kNone;
            if (plain(type) && kept) kept_at = kept->find(e->d_ino, &kept_next);
            if (keep && plain(type) && !(*keep)(wide.c_str(), type == DT_DIR)) {
                left_out = true;
                continue;
            }
            Entry entry;
            if (kept_at != KeptFolder::kNone) {
                kept_seen[kept_at] = true;
                if (!kept->rank.empty()) entry.rank = kept->rank[kept_at];
            }
            entry.name_at = static_cast<uint32_t>(found.names.size());
            entry.name_size = static_cast<uint16_t>(name.size());
            entry.type = type;
            entry.ino = e->d_ino;
            found.names.append(name);
            const auto at = static_cast<uint32_t>(found.entries.size());
            if (kept_at != KeptFolder::kNone && !(fields & ~kFindHidden) && !fat) {
                entry.attributes = attributes_from_type(type == DT_DIR, fields, name);
                entry.birth_ns = kept->read[kept_at].second;
            } else {
                const bool from_kept = kept_at != KeptFolder::kNone;
                births_read |= !from_kept && plain(type);
                asker.add(at, name, type, from_kept, from_kept ? kept->read[kept_at].second : 0);
            }
            found.entries.push_back(entry);
            if (detailed) found.details.emplace_back();
        }
        asker.finish(&found);
    }
    bool any = left_out;
    for (Entry& e : found.entries) {
        if (e.shown && keep && !plain(e.type) &&
            !(*keep)(ce::from_utf8(found.name(e)).c_str(),
                     (e.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
            e.shown = false;
            left_out = any = true;
        }
        any |= e.shown;
    }
    if (!any) return DWORD{ERROR_FILE_NOT_FOUND};
    if (kept && !births_read) found.ranks = static_cast<uint32_t>(kept->rank.size());
    found.order = folder_order(found);
    // Kept only when the folder's last change is well before this listing began.
    if (stamped && births_read &&
        std::max(stamp.mtime_ns, stamp.ctime_ns) < started - g_settled_ns) {
        auto births = std::make_shared<KeptFolder>();
        births->read.reserve(found.entries.size() + (kept ? kept->read.size() : 0));
        std::vector<uint32_t> place(found.entries.size(), kNoRank);
        for (uint32_t i = 0; i < found.entries.size(); ++i) {
            const Entry& e = found.entries[i];
            if (!e.shown || !plain(e.type)) continue;
            place[i] = static_cast<uint32_t>(births->read.size());
            births->read.emplace_back(e.ino, e.birth_ns);
        }
        // Those of the births kept before that this listing did not meet (another pattern
        // or filter, or a link's) stay, and then the order of this one is not the whole.
        bool whole = true;
        for (size_t i = 0; i < kept_seen.size(); ++i) {
            if (kept_seen[i]) continue;
            births->read.push_back(kept->read[i]);
            whole = false;
        }
        if (whole) {
            births->rank.resize(births->read.size());
            uint32_t rank = 0;
            for (uint32_t i : found.order)
                if (place[i] != kNoRank) births->rank[place[i]] = rank++;
        }
        kept_births().keep(stamp, std::move(births));
    }
    return found;
}

// The entries `pattern_path` names: those of its folder its last component matches, or the
// one it names.
Listed list(LPCWSTR pattern_path, DWORD fields, const FindKeep* keep) {
    fields &= kFindAll;
    std::u16string_view full(pattern_path, ce::wide_length(pattern_path, 32768));
    const std::u16string_view folder = folder_part(full, Separators::kEither);
    const std::u16string_view pattern = file_name(full, Separators::kEither);
    if (pattern.empty()) return DWORD{ERROR_FILE_NOT_FOUND};
    if (pattern.find_first_of(u"*?") != std::u16string_view::npos)
        return find_in_folder(folder, pattern, fields, keep);
    // A plain name: the one entry it names, spelled as stored.
    DWORD error = ERROR_SUCCESS;
    auto resolved = resolve_path(full, &error);
    if (!resolved) return error;
    if (!resolved->exists || resolved->path == ce::runtime::root_dir())
        return DWORD{ERROR_FILE_NOT_FOUND};
    Listed one = find_one(*resolved, fields);
    if (auto* found = std::get_if<Found>(&one); found && keep) {
        Entry& e = found->entries.front();
        e.shown = (*keep)(ce::from_utf8(found->names).c_str(),
                          (e.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
        if (!e.shown) found->order.clear();
    }
    return one;
}

HANDLE find_first(LPCWSTR pattern_path, LPWIN32_FIND_DATAW out, DWORD fields) {
    if (!pattern_path || !out) return invalid(ERROR_INVALID_PARAMETER);
    return start_search(list(pattern_path, fields, nullptr), out);
}

}  // namespace
}  // namespace ce::storage::detail

namespace ce::storage {

HANDLE find_first_file(LPCWSTR pattern, LPWIN32_FIND_DATAW out, DWORD fields) {
    return detail::find_first(pattern, out, fields);
}

bool find_files(LPCWSTR pattern, DWORD fields, const FindKeep& keep, const FindEach& each) {
    if (!pattern) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    detail::Listed listed = detail::list(pattern, fields, keep ? &keep : nullptr);
    if (auto* error = std::get_if<DWORD>(&listed)) {
        SetLastError(*error);
        return false;
    }
    const detail::Found& found = std::get<detail::Found>(listed);
    std::u16string wide;
    WIN32_FIND_DATAW record;
    const std::vector<uint32_t>& order = found.order;
    for (size_t k = 0; k < order.size(); ++k) {
        // The entries come in the folder's order, not in the order they were read: the
        // ones a few records on are fetched while this one is written.
        if (k + 8 < order.size()) {
            const detail::Entry& ahead = found.entries[order[k + 8]];
            __builtin_prefetch(&ahead);
            __builtin_prefetch(found.names.data() + ahead.name_at);
        }
        detail::write_record(found, order[k], &wide, &record);
        each(record, order.size() - k - 1);
    }
    SetLastError(ERROR_SUCCESS);
    return true;
}

void forget_listed_folders() {
    detail::kept_births().clear();
}

void set_find_test_hooks(const FindTestHooks& hooks) {
    detail::g_hide_types = hooks.hide_types;
    detail::g_settled_ns = hooks.settled_ns;
    detail::g_after_read = hooks.after_read;
    detail::g_helper_took = hooks.helper_took;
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
