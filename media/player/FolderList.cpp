#include "FolderList.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "MultimediaConfig.h"
#include "StorageMap.h"
#include "ce/cores.h"
#include "ce/storage.h"
#include "ce/storage_path.h"
#include "ce/text.h"

namespace {

// A folder's entries in the file system's order, their names in one buffer.
struct Listing {
    struct Item {
        uint32_t at;    // in `names`, ended by a NUL
        uint32_t size;  // characters
        DWORD attributes;
    };
    std::u16string names;
    std::vector<Item> items;

    const WCHAR* Name(const Item& i) const { return names.data() + i.at; }
    std::u16string_view View(const Item& i) const { return {Name(i), i.size}; }
};

bool IsHidden(const Listing::Item& i) {
    return (i.attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}
bool IsDir(const Listing::Item& i) {
    return (i.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsNavigationFolder(std::u16string_view name) {
    for (std::u16string_view skip : {u"Orvex", u"Glidemaps_Tarn", u"Navi", u"RareziVed"})
        if (ce::equal_no_case(name, skip)) return true;
    return false;
}

// The entries of the folder `keep` takes; nullopt when the folder cannot be enumerated
// (an empty folder cannot, as on the unit). What is left out is never asked about.
std::optional<Listing> ReadFolder(std::u16string_view folder, const ce::storage::FindKeep& keep) {
    auto pattern = JoinPlayerPath(folder, u"*.*");
    if (!pattern) return std::nullopt;
    Listing listing;
    // Names and kinds are all a listing shows.
    const bool ok = ce::storage::find_files(
        pattern->c_str(), ce::storage::kFindHidden, keep,
        [&](const WIN32_FIND_DATAW& fd, size_t left) {
            if (listing.items.empty()) listing.items.reserve(left + 1);
            const size_t size = ce::wide_length(fd.cFileName, MAX_PATH);
            listing.items.push_back({static_cast<uint32_t>(listing.names.size()),
                                     static_cast<uint32_t>(size), fd.dwFileAttributes});
            listing.names.append(fd.cFileName, size);
            listing.names.push_back(u'\0');
        });
    if (!ok) return std::nullopt;
    return listing;
}

bool FitsPlayerPath(std::u16string_view folder, std::u16string_view name) {
    return folder.size() + 1 + name.size() <= PLAYER_MAX_PATH;
}

// What the first-file search looks at: folders but the navigation's, files of the source.
ce::storage::FindKeep SearchKeeps(int source) {
    return [source](const WCHAR* name, bool folder) {
        return folder ? !IsNavigationFolder(name) : MediaTypeForSource(name, source) != MEDIA_NONE;
    };
}

// Folders read ahead of a depth-first search on threads of its own, one for each core that
// was free when the search began: the folders the search will open next are read while it
// looks through the one at hand. The search takes them in its own order, and reads a
// folder itself when no thread has read it yet (first any asked later that no thread has
// begun, then the one it needs), so it never waits for a thread. Folders asked for and
// not taken when the search ends are dropped; a thread still reading one then ends on its
// own.
class ListingsAhead {
public:
    struct Slot {
        enum State : int { kQueued, kReading, kRead, kOwn };
        explicit Slot(std::u16string f) : folder(std::move(f)) {}
        const std::u16string folder;
        std::atomic<int> state{kQueued};
        std::optional<Listing> helped;  // a thread's, once kRead
        bool own_read = false;          // the search's, while kOwn
        std::optional<Listing> own;
    };
    using SlotRef = std::shared_ptr<Slot>;

    ListingsAhead(ce::storage::FindKeep keep, size_t threads)
        : shared_(std::make_shared<Shared>(std::move(keep))), threads_(threads) {}
    ListingsAhead(const ListingsAhead&) = delete;
    ListingsAhead& operator=(const ListingsAhead&) = delete;
    ~ListingsAhead() {
        bool wake;
        {
            std::lock_guard guard(shared_->lock);
            shared_->closed = true;
            shared_->queue.clear();
            wake = shared_->sleeping > 0;
        }
        if (wake) shared_->ready.notify_all();
    }

    // How many folders of one level are asked for ahead at most, and how few may be left
    // before more are asked for: the threads are woken once for a few folders, not for
    // each.
    size_t Window() const { return std::max<size_t>(1, 4 * threads_); }
    size_t Refill() const { return 2 * threads_; }

    // Folders to read ahead, in the order the search will take them. The threads take them
    // before any asked earlier: those are of the levels above, which the search comes back
    // to only once it is through these.
    void Ask(std::deque<SlotRef>* asked, std::vector<std::u16string>::const_iterator first,
             std::vector<std::u16string>::const_iterator last) {
        if (first == last) return;
        const size_t at = asked->size();
        for (auto it = first; it != last; ++it) asked->push_back(std::make_shared<Slot>(*it));
        bool wake;
        {
            std::lock_guard guard(shared_->lock);
            shared_->queue.insert(shared_->queue.begin(), asked->begin() + at, asked->end());
            wake = shared_->sleeping > 0;
        }
        if (wake) shared_->ready.notify_all();
        while (started_ < threads_) {
            try {
                std::thread([shared = shared_] { Help(*shared); }).detach();
                ++started_;
            } catch (const std::system_error&) {
                threads_ = started_;  // no more threads to be had: the search reads the rest
            }
        }
    }

    // The listing of the first folder asked, which is taken off `asked`.
    std::optional<Listing> Take(std::deque<SlotRef>* asked) {
        const SlotRef slot = asked->front();
        asked->pop_front();
        for (auto later = asked->begin();;) {
            if (slot->state.load(std::memory_order_acquire) == Slot::kRead)
                return std::move(slot->helped);
            if (slot->own_read || Claim(*slot)) return ReadOwn(*slot);
            // A thread is reading it: read one asked later that none has begun meanwhile.
            while (later != asked->end() && !Claim(**later)) ++later;
            if (later == asked->end()) break;
            (*later)->own = ReadFolder((*later)->folder, shared_->keep);
            (*later)->own_read = true;
        }
        int reading = Slot::kReading;
        if (slot->state.compare_exchange_strong(reading, Slot::kOwn, std::memory_order_acquire))
            return ReadFolder(slot->folder, shared_->keep);
        return std::move(slot->helped);  // read meanwhile
    }

private:
    struct Shared {
        explicit Shared(ce::storage::FindKeep k) : keep(std::move(k)) {}
        const ce::storage::FindKeep keep;
        std::mutex lock;
        std::condition_variable ready;
        std::deque<SlotRef> queue;  // asked, the latest first; some may be the search's own by now
        unsigned sleeping = 0;
        bool closed = false;
    };

    // Marks a folder nobody has begun reading as the search's own.
    bool Claim(Slot& slot) {
        int queued = Slot::kQueued;
        return slot.state.compare_exchange_strong(queued, Slot::kOwn, std::memory_order_relaxed);
    }

    std::optional<Listing> ReadOwn(Slot& slot) {
        return slot.own_read ? std::move(slot.own) : ReadFolder(slot.folder, shared_->keep);
    }

    // A thread: reads the asked folders nobody has begun, until the search ends.
    static void Help(Shared& shared) {
        for (;;) {
            SlotRef slot;
            {
                std::unique_lock guard(shared.lock);
                for (;;) {
                    while (!shared.queue.empty() && !slot) {
                        SlotRef next = std::move(shared.queue.front());
                        shared.queue.pop_front();
                        int queued = Slot::kQueued;
                        if (next->state.compare_exchange_strong(queued, Slot::kReading,
                                                                std::memory_order_relaxed))
                            slot = std::move(next);
                    }
                    if (slot || shared.closed) break;
                    ++shared.sleeping;
                    shared.ready.wait(guard);
                    --shared.sleeping;
                }
            }
            if (!slot) return;
            try {
                slot->helped = ReadFolder(slot->folder, shared.keep);
            } catch (...) {
                continue;  // the search reads it itself
            }
            int reading = Slot::kReading;
            slot->state.compare_exchange_strong(reading, Slot::kRead, std::memory_order_release,
                                                std::memory_order_relaxed);
        }
    }

    std::shared_ptr<Shared> shared_;
    size_t threads_;
    size_t started_ = 0;
};

std::optional<T_FOUND_MEDIA> FindIn(const std::u16string& folder, const Listing& listing,
                                    const ce::storage::FindKeep& keep, int depth,
                                    ListingsAhead* ahead) {
    // The listing holds the source's files alone.
    for (const Listing::Item& i : listing.items) {
        if (IsDir(i) || IsHidden(i)) continue;
        if (auto path = JoinPlayerPath(folder, listing.View(i)))
            return T_FOUND_MEDIA{*path, folder};
    }
    if (depth >= FIND_MEDIA_MAX_DEPTH) return std::nullopt;
    std::vector<std::u16string> subs;
    for (const Listing::Item& i : listing.items) {
        if (!IsDir(i) || IsHidden(i)) continue;
        if (auto sub = JoinPlayerPath(folder, listing.View(i))) subs.push_back(std::move(*sub));
    }
    if (!ahead || subs.size() == 1) {  // nothing to read beside it
        for (const std::u16string& sub : subs) {
            auto l = ReadFolder(sub, keep);
            if (!l) continue;
            if (auto found = FindIn(sub, *l, keep, depth + 1, ahead)) return found;
        }
        return std::nullopt;
    }
    std::deque<ListingsAhead::SlotRef> asked;
    auto next = subs.cbegin();
    for (const std::u16string& sub : subs) {
        if (asked.size() <= ahead->Refill() && asked.size() < ahead->Window()) {
            const size_t more =
                std::min<size_t>(subs.cend() - next, ahead->Window() - asked.size());
            ahead->Ask(&asked, next, next + more);
            next += more;
        }
        std::optional<Listing> l = ahead->Take(&asked);
        if (!l) continue;
        if (auto found = FindIn(sub, *l, keep, depth + 1, ahead)) return found;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::u16string> JoinPlayerPath(std::u16string_view folder, std::u16string_view name) {
    if (!FitsPlayerPath(folder, name)) return std::nullopt;
    std::u16string s;
    s.reserve(folder.size() + 1 + name.size());  // one allocation for the whole path
    s += folder;
    s += u'\\';
    s += name;
    return s;
}

MEDIA_TYPE MediaTypeForSource(LPCWSTR name, int source) {
    switch (source) {
        case LIST_SOURCE_MUSIC:
            return GetAudioFileType(name);
        case LIST_SOURCE_MOVIE:
            return GetVideoFileType(name);
        case LIST_SOURCE_BOTH: {
            MEDIA_TYPE t = GetVideoFileType(name);
            return t != MEDIA_NONE ? t : GetAudioFileType(name);
        }
        default:
            return MEDIA_NONE;
    }
}

T_FOLDER_LISTING ListFolder(LPCWSTR folder, int source) {
    T_FOLDER_LISTING out;
    const std::u16string_view dir(folder ? folder : u"");
    auto pattern = JoinPlayerPath(dir, u"*.*");
    if (!pattern) return out;
    const bool up = !IsStorageRoot(folder);
    if (up) out.rows.push_back({T_LIST_ROW::UP, u"..", {}, 0});
    // The files go straight to their rows, the folders before them at the end.
    std::vector<T_LIST_ROW> folders;
    // Files of other sources are never shown: they are not asked about either. Names and
    // kinds are all a listing shows.
    const bool ok = ce::storage::find_files(
        pattern->c_str(), ce::storage::kFindHidden,
        [source](const WCHAR* name, bool is_folder) {
            return is_folder || MediaTypeForSource(name, source) != MEDIA_NONE;
        },
        [&](const WIN32_FIND_DATAW& fd, size_t left) {
            if (out.rows.capacity() <= out.rows.size())
                out.rows.reserve(out.rows.size() + left + 1 + LIST_ROWS_PER_PAGE);
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) return;
            const std::u16string_view name(fd.cFileName, ce::wide_length(fd.cFileName, MAX_PATH));
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (FitsPlayerPath(dir, name))
                    folders.push_back({T_LIST_ROW::FOLDER, std::u16string(name), {}, 0});
                return;
            }
            auto path = JoinPlayerPath(dir, name);
            if (!path) return;
            out.rows.push_back({T_LIST_ROW::FILE, std::u16string(name), std::move(*path),
                                static_cast<int>(MediaTypeForSource(fd.cFileName, source))});
        });
    if (!ok) return T_FOLDER_LISTING{};
    out.ok = true;
    out.fileCount = static_cast<int>(out.rows.size()) - (up ? 1 : 0);
    out.rows.insert(out.rows.begin() + (up ? 1 : 0), std::make_move_iterator(folders.begin()),
                    std::make_move_iterator(folders.end()));
    out.firstFileRow = static_cast<int>(out.rows.size()) - out.fileCount;
    out.fillerCount = static_cast<int>(out.rows.size()) % LIST_ROWS_PER_PAGE;
    while (out.rows.size() % LIST_ROWS_PER_PAGE != 0 || out.rows.empty())
        out.rows.push_back({T_LIST_ROW::FILLER, {}, {}, -1});
    return out;
}

// The search reads ahead on as many threads as there are cores free, at most this many.
constexpr size_t kMostAheadThreads = 7;

std::optional<T_FOUND_MEDIA> FindFirstMedia(LPCWSTR folder, int source) {
    const std::u16string top(folder ? folder : u"");
    const ce::storage::FindKeep keep = SearchKeeps(source);
    auto listing = ReadFolder(top, keep);
    if (!listing) return std::nullopt;
    const size_t threads = std::min<size_t>(ce::cores_free(), kMostAheadThreads);
    if (threads == 0) return FindIn(top, *listing, keep, 0, nullptr);
    ListingsAhead ahead(keep, threads);
    return FindIn(top, *listing, keep, 0, &ahead);
}

std::u16string ResumeFolder(const T_RESUME_POINT& record) {
    std::u16string_view path(record.szPath);  // NUL-terminated at [259] by the loader
    // Split here rather than by ce::storage::parent: a file with no folder, or at the root,
    // has the empty folder the listings name, not "\\".
    const size_t cut = path.rfind(u'\\');
    return cut == std::u16string_view::npos ? std::u16string{}
                                            : std::u16string(path.substr(0, cut));
}

int ResumeIndex(const T_RESUME_POINT& record, int id, const T_FOLDER_LISTING& listing) {
    std::u16string_view path(record.szPath);
    if (StorageOfPath(record.szPath) != id) return -1;
    if (record.nIndex < 0 || record.nIndex >= listing.fileCount) return -1;
    const std::u16string_view name = ce::storage::file_name(path);
    const T_LIST_ROW& row = listing.rows[listing.firstFileRow + record.nIndex];
    return ce::equal_no_case(row.name, name) ? record.nIndex : -1;
}
