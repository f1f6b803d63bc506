// CoCreateInstance and CoGetClassObject: the process's built-in classes first, then the
// in-process servers named under HKEY_CLASSES_ROOT\CLSID.
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ce/com_object.h"
#include "ce/debug.h"
#include "ce/filter_mapper.h"
#include "ce/library.h"
#include "ce/objbase.h"
#include "ce/registry.h"
#include "ce/text.h"
#include "com_internal.h"

namespace {

struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const {
        return std::memcmp(&a, &b, sizeof(GUID)) < 0;
    }
};

// A built-in class: how to make it, and its mapper entry when it is a filter.
struct BuiltinClass {
    ce::com::CreateFunction create = nullptr;
    std::optional<ce::com::FilterEntry> filter;
};

struct Tables {
    std::mutex lock;
    std::map<GUID, BuiltinClass, GuidLess> builtin;
    // Server libraries stay loaded for the life of the process, one load per library.
    std::map<std::u16string, HMODULE> servers;
    // Libraries of built-in classes loaded at their first use, each once.
    struct Deferred {
        std::u16string library;
        std::once_flag loaded;
    };
    std::vector<std::unique_ptr<Deferred>> deferred;
};
Tables& tables() {
    static Tables t;
    return t;
}

// A class factory over a built-in class's create function.
class BuiltinFactory final : public ce::com::Object<IClassFactory> {
public:
    explicit BuiltinFactory(ce::com::CreateFunction create) : create_(create) {}
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        return create_(outer, riid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    ce::com::CreateFunction create_;
};

// Loads the deferred libraries not loaded yet. Outside the tables' lock: a library's classes
// register themselves while it loads.
void load_deferred() {
    auto& t = tables();
    std::vector<Tables::Deferred*> waiting;
    {
        std::lock_guard lock(t.lock);
        for (auto& d : t.deferred) waiting.push_back(d.get());
    }
    for (Tables::Deferred* d : waiting)
        std::call_once(d->loaded, [d] {
            if (!LoadLibraryW(d->library.c_str()))
                ce::log_line("COM", "ERROR: cannot load %s, its classes are missing",
                             ce::to_utf8(d->library).c_str());
        });
}

ce::com::CreateFunction find_loaded(REFCLSID clsid) {
    auto& t = tables();
    std::lock_guard lock(t.lock);
    auto it = t.builtin.find(clsid);
    return it == t.builtin.end() ? nullptr : it->second.create;
}

ce::com::CreateFunction find_builtin(REFCLSID clsid) {
    if (auto create = find_loaded(clsid)) return create;
    load_deferred();
    return find_loaded(clsid);
}

// The library named by CLSID\{clsid}\InprocServer32, or empty.
std::u16string server_library(REFCLSID clsid) {
    std::u16string key = u"CLSID\\" + ce::com::guid_to_string(clsid) + u"\\InprocServer32";
    HKEY hkey = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &hkey) != ERROR_SUCCESS)
        return {};
    WCHAR buf[MAX_PATH + 1] = {};
    DWORD type = 0, size = sizeof(buf) - sizeof(WCHAR);
    LONG rc = RegQueryValueExW(hkey, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(hkey);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return {};
    return std::u16string(buf, ce::wide_length(buf, size / sizeof(WCHAR)));
}

HRESULT server_class_object(REFCLSID clsid, REFIID riid, void** ppv) {
    std::u16string library = server_library(clsid);
    if (library.empty()) return REGDB_E_CLASSNOTREG;
    auto& t = tables();
    HMODULE module = nullptr;
    {
        std::lock_guard lock(t.lock);
        auto it = t.servers.find(library);
        if (it != t.servers.end()) module = it->second;
    }
    if (!module) {
        // Loaded outside the tables' lock: a library's static objects may register classes
        // as it loads, under the loader's own lock.
        module = LoadLibraryW(library.c_str());
        if (!module) {
            ce::log_line("COM", "ERROR: cannot load the server %s of %s",
                         ce::to_utf8(library).c_str(),
                         ce::to_utf8(ce::com::guid_to_string(clsid)).c_str());
            return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
        }
        std::lock_guard lock(t.lock);
        auto [it, added] = t.servers.emplace(library, module);
        if (!added) {
            FreeLibrary(module);  // another thread loaded it meanwhile: one reference is kept
            module = it->second;
        }
    }
    auto get = reinterpret_cast<PFN_DllGetClassObject>(GetProcAddress(module, "DllGetClassObject"));
    if (!get) {
        ce::log_line("COM", "ERROR: %s has no DllGetClassObject", ce::to_utf8(library).c_str());
        return CO_E_ERRORINDLL;
    }
    return get(clsid, riid, ppv);
}

bool inproc(DWORD context) {
    return (context & CLSCTX_INPROC_SERVER) != 0;
}

}  // namespace

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!ce::com::detail::com_available()) return CO_E_NOTINITIALIZED;
    if (!inproc(dwClsContext)) return REGDB_E_CLASSNOTREG;
    if (auto create = find_builtin(rclsid))
        return ce::com::hand_out(ce::com::make<BuiltinFactory>(create), riid, ppv);
    return server_class_object(rclsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!ce::com::detail::com_available()) return CO_E_NOTINITIALIZED;
    if (!inproc(dwClsContext)) return REGDB_E_CLASSNOTREG;
    if (auto create = find_builtin(rclsid)) return create(pUnkOuter, riid, ppv);
    ce::com::ComPtr<IClassFactory> factory;
    HRESULT hr = server_class_object(rclsid, IID_IClassFactory, factory.put_void());
    if (FAILED(hr)) return hr;
    if (!factory) return CO_E_ERRORINDLL;
    return factory->CreateInstance(pUnkOuter, riid, ppv);
}

LPVOID CoTaskMemAlloc(SIZE_T cb) {
    return std::malloc(cb ? cb : 1);
}

void CoTaskMemFree(LPVOID pv) {
    std::free(pv);
}

namespace ce::com {

void register_builtin_class(REFCLSID clsid, CreateFunction create) {
    auto& t = tables();
    std::lock_guard lock(t.lock);
    t.builtin[clsid].create = create;
}

void register_builtin_filter(const FilterEntry& filter, CreateFunction create) {
    auto& t = tables();
    std::lock_guard lock(t.lock);
    t.builtin[filter.clsid] = BuiltinClass{create, filter};
}

void defer_builtin_library(std::u16string_view library) {
    auto& t = tables();
    std::lock_guard lock(t.lock);
    auto d = std::make_unique<Tables::Deferred>();
    d->library = library;
    t.deferred.push_back(std::move(d));
}

namespace detail {

std::vector<FilterEntry> builtin_filters() {
    load_deferred();
    auto& t = tables();
    std::lock_guard lock(t.lock);
    std::vector<FilterEntry> out;
    for (const auto& [clsid, cls] : t.builtin)
        if (cls.filter) out.push_back(*cls.filter);
    return out;
}

}  // namespace detail

}  // namespace ce::com
