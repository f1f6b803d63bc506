// CE path -> host path below the root (see ce/storage_path.h).
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ce/error.h"
#include "ce/runtime.h"
#include "ce/storage_path.h"
#include "ce/text.h"
#include "host.h"

namespace ce::storage {
namespace {

namespace fs = std::filesystem;

bool is_separator(char16_t c) {
    return c == u'\\' || c == u'/';
}

// The components of a CE path with separators folded and "." and ".." taken by name;
// ".." at the root stays at the root.
std::vector<std::u16string_view> split_components(std::u16string_view path) {
    std::vector<std::u16string_view> parts;
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && is_separator(path[i])) ++i;
        size_t end = i;
        while (end < path.size() && !is_separator(path[end])) ++end;
        std::u16string_view part = path.substr(i, end - i);
        if (part == u"..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.push_back(part);
        }
        i = end;
    }
    return parts;
}

// The on-disk spelling of `name` in `dir`: the exact name when it exists, else the
// first entry (in byte order, so the choice is stable) equal to it without case. *st
// receives the entry's own status (links not followed).
std::optional<std::string> find_entry(const fs::path& dir, std::u16string_view name,
                                      struct stat* st) {
    std::string exact = ce::to_utf8(name);
    if (::lstat((dir / exact).c_str(), st) == 0) return exact;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return std::nullopt;
    std::optional<std::string> best;
    while (dirent* e = ::readdir(d)) {
        std::string_view entry(e->d_name);
        if (entry == "." || entry == "..") continue;
        if (!ce::equal_no_case(ce::from_utf8(entry), name)) continue;
        if (!best || entry < *best) best = std::string(entry);
    }
    ::closedir(d);
    if (best && ::lstat((dir / *best).c_str(), st) != 0) return std::nullopt;
    return best;
}

bool is_inside(const fs::path& path, const fs::path& folder) {
    auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return f == folder.end();
}

bool is_folder(const fs::path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Where a symlink finally leads, following a chain of links to its end even when the end
// does not exist (a dangling link must not count as staying where it lies).
std::optional<fs::path> link_destination(const fs::path& link) {
    fs::path at = link;
    std::error_code ec;
    for (int hops = 0; hops < 40; ++hops) {
        if (!fs::is_symlink(at, ec)) return fs::weakly_canonical(at, ec);
        fs::path target = fs::read_symlink(at, ec);
        if (ec) return std::nullopt;
        // A relative target counts from the link's folder, itself resolved first.
        at = target.is_absolute() ? target : fs::weakly_canonical(at.parent_path(), ec) / target;
        if (ec) return std::nullopt;
    }
    return std::nullopt;  // a loop
}

}  // namespace

std::optional<HostPath> resolve_path(std::u16string_view ce_path, const fs::path& root,
                                     DWORD* error) {
    auto fail = [error](DWORD code) -> std::optional<HostPath> {
        if (error) *error = code;
        return std::nullopt;
    };
    if (ce_path.find(u'\0') != std::u16string_view::npos) return fail(ERROR_INVALID_NAME);

    std::vector<std::u16string_view> parts = split_components(ce_path);
    fs::path current = root;
    // The folder every symlink below the first level must stay in: the root, or the
    // card's own target once the path has entered a card.
    std::optional<fs::path> jail;
    for (size_t i = 0; i < parts.size(); ++i) {
        bool last = i + 1 == parts.size();
        struct stat st;
        std::optional<std::string> name = find_entry(current, parts[i], &st);
        if (!name) {
            if (!last) return fail(ERROR_PATH_NOT_FOUND);
            return HostPath{current / ce::to_utf8(parts[i]), false};
        }
        fs::path next = current / *name;
        if (S_ISLNK(st.st_mode)) {
            std::error_code ec;
            if (i == 0) {
                // A storage card: followed wherever it is mounted. A card link that leads
                // to no folder is an absent card (and must not be created through).
                fs::path target = fs::canonical(next, ec);
                if (ec || !is_folder(target)) return fail(ERROR_PATH_NOT_FOUND);
                jail = target;
            } else {
                if (!jail) {
                    jail = fs::weakly_canonical(root, ec);
                    if (ec) return fail(ERROR_ACCESS_DENIED);
                }
                auto target = link_destination(next);
                if (!target || !is_inside(*target, *jail)) return fail(ERROR_ACCESS_DENIED);
                if (!last && !is_folder(*target)) return fail(ERROR_PATH_NOT_FOUND);
            }
        } else if (!last && !S_ISDIR(st.st_mode)) {
            return fail(ERROR_PATH_NOT_FOUND);
        }
        current = std::move(next);
    }
    return HostPath{current, true};
}

std::optional<HostPath> resolve_path(std::u16string_view ce_path, DWORD* error) {
    return resolve_path(ce_path, ce::runtime::root_dir(), error);
}

namespace detail {

namespace {

// The root, when its own path holds no link (nor "." or ".."): then a path below it that
// the host walks with no link on the way stays below it, and one call opens it.
const std::string* walkable_root() {
    static const std::optional<std::string> walkable = []() -> std::optional<std::string> {
        const fs::path& root = ce::runtime::root_dir();
        char* real = ::realpath(root.c_str(), nullptr);
        if (!real) return std::nullopt;
        std::string path(real);
        std::free(real);
        if (path != root.native() || path == "/") return std::nullopt;
        return path;
    }();
    return walkable ? &*walkable : nullptr;
}

}  // namespace

int open_exact_folder(std::u16string_view ce_path) {
    if (ce_path.find(u'\0') != std::u16string_view::npos) return -1;
    // split_components takes "." and ".." by name: none reaches the host.
    const std::string* walkable = walkable_root();
    std::string path = walkable ? *walkable : std::string(".");
    for (std::u16string_view part : split_components(ce_path)) {
        path += '/';
        path += ce::to_utf8(part);
    }
    struct open_how how {};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    if (walkable) {
        const long folder = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
        return folder < 0 ? -1 : static_cast<int>(folder);
    }
    const int root = ::open(ce::runtime::root_dir().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return -1;
    how.resolve |= RESOLVE_BENEATH;
    const long folder = ::syscall(SYS_openat2, root, path.c_str(), &how, sizeof how);
    ::close(root);
    return folder < 0 ? -1 : static_cast<int>(folder);
}

}  // namespace detail

namespace {

// "*" and "?" with backtracking to the last star only, so the cost stays at most
// pattern x name whatever the input.
bool glob(std::u16string_view pattern, std::u16string_view name) {
    size_t p = 0, n = 0;
    size_t star = std::u16string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == u'?' || ce::fold_case(pattern[p]) == ce::fold_case(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::u16string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

}  // namespace

bool match_pattern(std::u16string_view pattern, std::u16string_view name) {
    // "*" and "*.*", a listing's usual patterns, take every name.
    if (pattern == u"*" || pattern == u"*.*") return true;
    if (glob(pattern, name)) return true;
    // "name.*" also takes a name without an extension ("*.*" takes every name).
    return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == u".*" &&
           glob(pattern.substr(0, pattern.size() - 2), name);
}

namespace {

size_t last_separator(std::u16string_view path, Separators s) {
    return s == Separators::kEither ? path.find_last_of(u"\\/") : path.rfind(u'\\');
}

}  // namespace

std::u16string_view file_name(std::u16string_view path, Separators s) {
    return path.substr(folder_part(path, s).size());
}

std::u16string_view parent(std::u16string_view path, Separators s) {
    size_t cut = last_separator(path, s);
    return cut == 0 || cut == std::u16string_view::npos ? u"\\" : path.substr(0, cut);
}

std::u16string_view folder_part(std::u16string_view path, Separators s) {
    size_t cut = last_separator(path, s);
    return cut == std::u16string_view::npos ? std::u16string_view() : path.substr(0, cut + 1);
}

}  // namespace ce::storage
