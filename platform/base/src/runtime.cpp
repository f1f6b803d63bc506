#include "ce/runtime.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <system_error>

#include "ce/text.h"
#include "shared_page.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace ce::runtime {
namespace {

std::atomic<bool> g_resolved{false};

// Folders made here are the user's alone (0700), whatever the caller's umask; folders that
// exist keep their modes.
std::filesystem::path make_dir(std::filesystem::path dir) {
    std::error_code ec;
    std::filesystem::path at;
    for (const auto& part : dir) {
        at /= part;
        if (::mkdir(at.c_str(), 0700) == 0) ::chmod(at.c_str(), 0700);
    }
    return std::filesystem::weakly_canonical(dir, ec);
}

std::filesystem::path from_env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? std::filesystem::path(v) : std::filesystem::path();
}

std::filesystem::path runtime_dir_from_env() {
    auto d = from_env("HEADUNIT_RUNTIME");
    if (!d.empty()) return d;
    auto xdg = from_env("XDG_RUNTIME_DIR");
    std::error_code ec;
    if (!xdg.empty() && std::filesystem::is_directory(xdg, ec)) return xdg / "headunit";
    return std::filesystem::path("/tmp/headunit-" + std::to_string(getuid()));
}

// The two folders' names are never destroyed: threads that outlive main (a connection's
// reader, a registry connection a late first write opens) still name files under them while
// the process exits. A plug-in that is unloaded leaves its copy behind, as meant.
const std::filesystem::path& kept(std::filesystem::path name) {
    auto* never_destroyed = new std::filesystem::path(std::move(name));
#if defined(__SANITIZE_ADDRESS__)
    __lsan_ignore_object(never_destroyed);
#endif
    return *never_destroyed;
}

}  // namespace

const std::filesystem::path& root_dir() {
    static const std::filesystem::path& dir = kept([] {
        g_resolved = true;
        auto d = from_env("HEADUNIT_ROOT");
        if (d.empty()) {
            auto home = from_env("HOME");
            d = (home.empty() ? std::filesystem::path("/tmp") : home) /
                ".local/share/headunit/root";
        }
        return make_dir(d);
    }());
    return dir;
}

const std::filesystem::path& runtime_dir() {
    static const std::filesystem::path& dir = kept([] {
        g_resolved = true;
        auto d = runtime_dir_from_env();
        std::filesystem::path made = make_dir(d);
        // Sockets, locks and logs of this user only, however the folder came to be.
        std::error_code ec;
        std::filesystem::permissions(made, std::filesystem::perms::owner_all, ec);
        // The hub's page is mapped now: a thread still running while the process exits
        // (a connection's reader) then wakes the hub without opening a file.
        detail::map_shared_page(made);
        return made;
    }());
    return dir;
}

bool dirs_resolved() {
    return g_resolved;
}

std::string object_file_name(const std::u16string& name) {
    static const char hex[] = "0123456789abcdef";
    std::string utf8 = to_utf8(fold_case(name));
    std::string out;
    for (unsigned char c : utf8) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (out.empty() || out[0] == '.') out.insert(0, "%");
    return out;
}

}  // namespace ce::runtime
