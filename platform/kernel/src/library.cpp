// LoadLibrary over dlopen, with the CE library names mapped to host file names.
#include "ce/library.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ce/debug.h"
#include "ce/error.h"
#include "ce/handles.h"
#include "ce/storage_path.h"
#include "ce/text.h"
#include "program_table.h"

namespace ce::kernel {
namespace {

namespace fs = std::filesystem;

class Library final : public Object {
public:
    explicit Library(void* module) : module(module) {}
    ~Library() override { ::dlclose(module); }
    void* const module;
    int references = 1;  // guarded by g_lock
};

std::mutex g_lock;
std::map<void*, HANDLE>& loaded() {  // host module -> module handle
    static std::map<void*, HANDLE> m;
    return m;
}

// "\ZAL\System\Tunerlink.dll" -> "Tunerlink".
std::string stem_of(std::u16string_view name) {
    name = storage::file_name(name, storage::Separators::kEither);
    if (name.size() > 4 && equal_no_case(name.substr(name.size() - 4), u".dll"))
        name.remove_suffix(4);
    return to_utf8(name);
}

std::vector<std::string> file_names(const std::string& stem) {
    std::string lower = stem;
    for (auto& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    std::vector<std::string> out{"lib" + lower + ".so", "lib" + stem + ".so"};
    if (lower.compare(0, 3, "lib") == 0) {
        out.push_back(lower + ".so");
        out.push_back(stem + ".so");
    }
    return out;
}

std::vector<fs::path> search_folders() {
    std::vector<fs::path> out;
    std::error_code ec;
    auto self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) out.push_back(self.parent_path());
    if (const char* list = std::getenv("HEADUNIT_LIBRARY_PATH")) {
        std::string s(list);
        size_t start = 0;
        while (start <= s.size()) {
            size_t colon = s.find(':', start);
            if (colon == std::string::npos) colon = s.size();
            if (colon > start) out.emplace_back(s.substr(start, colon - start));
            start = colon + 1;
        }
    }
    return out;
}

// The platform's own libraries under their CE names: the host's versioned file names, as
// the runtime packages install them (the unversioned links come only with the -dev ones).
// They stay mapped after their last FreeLibrary: the GL drivers behind them keep
// process-wide state that an unload would strand.
struct SystemLibrary {
    std::u16string_view ce_name;  // folded
    const char* host_file;
};
constexpr SystemLibrary kSystemLibraries[] = {
    {u"libegl.dll", "libEGL.so.1"},
    {u"libglesv2.dll", "libGLESv2.so.2"},
};

// The host file to load: a path, or a bare file name for the host's own search.
std::vector<std::string> candidates(std::u16string_view name) {
    std::vector<std::string> out;
    if (auto entry = find_table_entry(name)) return {entry->string()};
    auto stem = stem_of(name);
    if (stem.empty()) return out;
    const std::u16string file_name = fold_case(from_utf8(stem + ".dll"));
    if (auto entry = find_table_file_name(file_name)) {
        out.push_back(entry->string());
        return out;
    }
    for (const auto& lib : kSystemLibraries)
        if (lib.ce_name == file_name) return {lib.host_file};
    auto names = file_names(stem);
    for (const auto& folder : search_folders()) {
        for (const auto& n : names) {
            std::error_code ec;
            auto p = folder / n;
            if (fs::is_regular_file(p, ec)) out.push_back(fs::absolute(p, ec).string());
        }
    }
    out.insert(out.end(), names.begin(), names.end());
    return out;
}

}  // namespace

std::vector<std::string> library_file_names(std::u16string_view name) {
    auto stem = stem_of(name);
    if (stem.empty()) return {};
    std::vector<std::string> out;
    for (auto& n : file_names(stem))
        if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(std::move(n));
    return out;
}

std::vector<std::string> library_search_folders() {
    std::vector<std::string> out;
    for (const auto& folder : search_folders()) out.push_back(folder.string());
    return out;
}

}  // namespace ce::kernel

HMODULE LoadLibraryW(LPCWSTR name) {
    using namespace ce::kernel;
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::u16string wname(name, ce::wide_length(name, 4096));
    std::lock_guard guard(g_lock);
    std::string last_error = "no such library";
    for (const auto& file : candidates(wname)) {
        int mode = RTLD_NOW | RTLD_LOCAL;
        for (const auto& lib : kSystemLibraries)
            if (file == lib.host_file) mode |= RTLD_NODELETE;
        void* module = ::dlopen(file.c_str(), mode);
        if (!module) {
            // A file that exists but cannot be loaded says why; a name not found says little.
            if (file.find('/') != std::string::npos)
                if (const char* why = ::dlerror()) last_error = why;
            continue;
        }
        // The host hands out one handle per loaded file, however it was named, so a
        // second load of the same file finds its module here.
        if (auto it = loaded().find(module); it != loaded().end()) {
            if (auto lib = ce::lookup_as<Library>(it->second)) {
                ::dlclose(module);  // the library's own reference stays
                ++lib->references;
                SetLastError(ERROR_SUCCESS);
                return static_cast<HMODULE>(it->second);
            }
        }
        HANDLE h = ce::insert_handle(std::make_shared<Library>(module));
        loaded()[module] = h;
        SetLastError(ERROR_SUCCESS);
        return static_cast<HMODULE>(h);
    }
    ce::log_line("Kernel", "Warning: LoadLibrary(%s): %s", ce::to_utf8(wname).c_str(),
                 last_error.c_str());
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
    using namespace ce::kernel;
    std::shared_ptr<ce::Object> gone;  // unloaded after the lock is dropped
    {
        std::lock_guard guard(g_lock);
        auto lib = ce::lookup_as<Library>(module);
        if (!lib) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (--lib->references > 0) return TRUE;
        loaded().erase(lib->module);
        gone = ce::remove_handle(module);
    }
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    auto lib = ce::lookup_as<ce::kernel::Library>(module);
    if (!lib) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!name) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    ::dlerror();
    void* symbol = ::dlsym(lib->module, name);
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

FARPROC GetProcAddress(HMODULE module, LPCWSTR name) {
    if (!name) return GetProcAddress(module, static_cast<LPCSTR>(nullptr));
    std::string narrow = ce::to_utf8(name);
    return GetProcAddress(module, narrow.c_str());
}

void ce::kernel::pin_loaded_libraries() {
    std::vector<std::string> paths;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            if (info->dlpi_name && info->dlpi_name[0] == '/')
                static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
            return 0;
        },
        &paths);
    // Opened again without a load, only to mark it; the reference is never given back.
    for (const auto& p : paths) ::dlopen(p.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}
