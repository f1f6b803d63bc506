#include "FolderList.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "MultimediaConfig.h"
#include "StorageMap.h"
#include "ce/storage.h"
#include "ce/storage_path.h"
#include "ce/text.h"

namespace {

struct Entry {
    std::u16string name;
    DWORD attributes;
};

// Every entry of the folder; nullopt when it cannot be enumerated.
std::optional<std::vector<Entry>> ReadFolder(std::u16string_view folder) {
    auto pattern = JoinPlayerPath(folder, u"*.*");
    if (!pattern) return std::nullopt;
    WIN32_FIND_DATAW fd{};
    // Names and kinds are all a listing shows.
    HANDLE h = ce::storage::find_first_file(pattern->c_str(), &fd, ce::storage::kFindHidden);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::vector<Entry> entries;
    do {
        entries.push_back({fd.cFileName, fd.dwFileAttributes});
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return entries;
}

bool IsHidden(const Entry& e) {
    return (e.attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}
bool IsDir(const Entry& e) {
    return (e.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FitsPlayerPath(std::u16string_view folder, std::u16string_view name) {
    return folder.size() + 1 + name.size() <= PLAYER_MAX_PATH;
}

bool IsNavigationFolder(const std::u16string& name) {
    for (std::u16string_view skip : {u"Orvex", u"Glidemaps_Tarn", u"Navi", u"RareziVed"})
        if (ce::equal_no_case(name, skip)) return true;
    return false;
}

using Listing = std::optional<std::vector<Entry>>;

// Folders read ahead of a depth-first search, on a few threads of its own: a first
// listing waits on one status call per entry, so the folders the search will open next
// are read while it looks through the one at hand. The search still takes them one by one
// in its own order. Folders asked for and not taken when the search ends are dropped, and
// the threads end with it.
class ListingsAhead {
public:
    ListingsAhead() = default;
    ListingsAhead(const ListingsAhead&) = delete;
    ListingsAhead& operator=(const ListingsAhead&) = delete;
    ~ListingsAhead() {
        {
            std::lock_guard guard(lock_);
            closed_ = true;
            queue_.clear();
        }
        ready_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

    // How many folders of one level are read ahead at most.
    size_t Window() const { return Threads(); }

    std::future<Listing> Ask(std::u16string folder) {
        std::packaged_task<Listing()> task(
            [folder = std::move(folder)] { return ReadFolder(folder); });
        std::future<Listing> listing = task.get_future();
        {
            std::lock_guard guard(lock_);
            queue_.push_back(std::move(task));
        }
        ready_.notify_one();
        if (threads_.size() < Threads()) {
            try {
                threads_.emplace_back([this] { Work(true); });
            } catch (const std::system_error&) {
                if (threads_.empty()) Work(false);  // no thread to be had: read it here
            }
        }
        return listing;
    }

private:
    static size_t Threads() {
        static const size_t n = std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 8);
        return n;
    }

    // Reads the queued folders, waiting for more until the search ends (`wait`) or not.
    void Work(bool wait) {
        std::unique_lock guard(lock_);
        for (;;) {
            if (wait) ready_.wait(guard, [&] { return closed_ || !queue_.empty(); });
            if (queue_.empty()) return;
            std::packaged_task<Listing()> task = std::move(queue_.front());
            queue_.pop_front();
            guard.unlock();
            task();
            guard.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<std::packaged_task<Listing()>> queue_;
    bool closed_ = false;
    std::vector<std::thread> threads_;
};

std::optional<T_FOUND_MEDIA> FindIn(const std::u16string& folder, const std::vector<Entry>& entries,
                                    int source, int depth, ListingsAhead& ahead) {
    for (const Entry& e : entries) {
        if (IsDir(e) || IsHidden(e) || MediaTypeForSource(e.name.c_str(), source) == MEDIA_NONE)
            continue;
        if (auto path = JoinPlayerPath(folder, e.name)) return T_FOUND_MEDIA{*path, folder};
    }
    if (depth >= FIND_MEDIA_MAX_DEPTH) return std::nullopt;
    std::vector<std::u16string> subs;
    for (const Entry& e : entries) {
        if (!IsDir(e) || IsHidden(e) || IsNavigationFolder(e.name)) continue;
        if (auto sub = JoinPlayerPath(folder, e.name)) subs.push_back(std::move(*sub));
    }
    if (subs.size() == 1) {  // nothing to read beside it
        auto listing = ReadFolder(subs[0]);
        return listing ? FindIn(subs[0], *listing, source, depth + 1, ahead) : std::nullopt;
    }
    std::deque<std::future<Listing>> asked;
    size_t next = 0;
    for (const std::u16string& sub : subs) {
        while (next < subs.size() && asked.size() < ahead.Window())
            asked.push_back(ahead.Ask(subs[next++]));
        Listing listing = asked.front().get();
        asked.pop_front();
        if (!listing) continue;
        if (auto found = FindIn(sub, *listing, source, depth + 1, ahead)) return found;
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
    auto entries = ReadFolder(dir);
    if (!entries) return out;
    out.ok = true;
    out.rows.reserve(entries->size() + LIST_ROWS_PER_PAGE + 1);
    if (!IsStorageRoot(folder)) out.rows.push_back({T_LIST_ROW::UP, u"..", {}, 0});
    // Each entry makes one row at most, so its name moves there.
    for (Entry& e : *entries)
        if (IsDir(e) && !IsHidden(e) && FitsPlayerPath(dir, e.name))
            out.rows.push_back({T_LIST_ROW::FOLDER, std::move(e.name), {}, 0});
    out.firstFileRow = static_cast<int>(out.rows.size());
    for (Entry& e : *entries) {
        if (IsDir(e) || IsHidden(e)) continue;
        const MEDIA_TYPE t = MediaTypeForSource(e.name.c_str(), source);
        if (t == MEDIA_NONE) continue;
        auto path = JoinPlayerPath(dir, e.name);
        if (!path) continue;
        out.rows.push_back(
            {T_LIST_ROW::FILE, std::move(e.name), std::move(*path), static_cast<int>(t)});
        ++out.fileCount;
    }
    out.fillerCount = static_cast<int>(out.rows.size()) % LIST_ROWS_PER_PAGE;
    while (out.rows.size() % LIST_ROWS_PER_PAGE != 0 || out.rows.empty())
        out.rows.push_back({T_LIST_ROW::FILLER, {}, {}, -1});
    return out;
}

std::optional<T_FOUND_MEDIA> FindFirstMedia(LPCWSTR folder, int source) {
    const std::u16string top(folder ? folder : u"");
    auto entries = ReadFolder(top);
    if (!entries) return std::nullopt;
    ListingsAhead ahead;
    return FindIn(top, *entries, source, 0, ahead);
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
