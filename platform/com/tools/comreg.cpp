// comreg [-u] MODULE: runs an in-process server's self-registration on the unit's registry.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ce/error.h"
#include "ce/library.h"
#include "ce/objbase.h"
#include "ce/text.h"

namespace {

void usage(FILE* to) {
    std::fputs(
        "usage: comreg [-u] MODULE\n"
        "Calls DllRegisterServer (or, with -u, DllUnregisterServer) of the in-process server\n"
        "MODULE on the unit's registry (HEADUNIT_ROOT, HEADUNIT_RUNTIME).\n"
        "MODULE is a library name as LoadLibrary takes it (\"Chanselect.dll\"): lib<name>.so\n"
        "beside comreg, then in each folder of HEADUNIT_LIBRARY_PATH.\n"
        "  -u, --unregister  remove the module's registrations\n"
        "  -h, --help        this text\n"
        "Exit status: 0 done, 1 the module failed, 2 bad arguments.\n",
        to);
}

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) out += (out.empty() ? "" : ", ") + w;
    return out.empty() ? "(none)" : out;
}

// A module not found: the file names tried and the folders, and what a path given means.
void print_where_it_looked(std::u16string_view name, const char* module) {
    std::fprintf(stderr, "comreg: looked for %s in %s, then through the host's own search\n",
                 joined(ce::kernel::library_file_names(name)).c_str(),
                 joined(ce::kernel::library_search_folders()).c_str());
    const char* list = std::getenv("HEADUNIT_LIBRARY_PATH");
    std::fprintf(stderr, "comreg: HEADUNIT_LIBRARY_PATH is %s\n", list ? list : "not set");
    if (std::strchr(module, '/')) {
        std::fprintf(stderr,
                     "comreg: MODULE is a library name (\"Chanselect.dll\"), not a path: name "
                     "its folder in HEADUNIT_LIBRARY_PATH\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool unregister = false;
    const char* module = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            usage(stdout);
            return 0;
        }
        if (a == "-u" || a == "--unregister") {
            unregister = true;
        } else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "comreg: unknown option %s\n", a.c_str());
            usage(stderr);
            return 2;
        } else if (module) {
            std::fprintf(stderr, "comreg: one module at a time (%s and %s)\n", module, a.c_str());
            return 2;
        } else {
            module = argv[i];
        }
    }
    if (!module) {
        usage(stderr);
        return 2;
    }

    std::u16string name = ce::from_utf8(module);
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    HMODULE lib = LoadLibraryW(name.c_str());
    if (!lib) {
        std::fprintf(stderr, "comreg: cannot load %s (no such library, or it does not load)\n",
                     module);
        print_where_it_looked(name, module);
        return 1;
    }
    auto call = reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(lib, entry));
    if (!call) {
        std::fprintf(stderr, "comreg: %s has no %s export: not an in-process server\n", module,
                     entry);
        FreeLibrary(lib);
        return 1;
    }
    HRESULT hr = call();
    FreeLibrary(lib);
    if (FAILED(hr)) {
        std::fprintf(stderr, "comreg: %s of %s failed (0x%08X)\n", entry, module,
                     static_cast<unsigned>(hr));
        return 1;
    }
    std::printf("comreg: %s %s\n", module, unregister ? "unregistered" : "registered");
    return 0;
}
