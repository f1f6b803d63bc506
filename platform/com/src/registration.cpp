// Self-registration of in-process servers under HKEY_CLASSES_ROOT\CLSID.
#include <string>

#include "ce/debug.h"
#include "ce/library.h"
#include "ce/objbase.h"
#include "ce/registry.h"
#include "ce/text.h"

namespace ce::com {

namespace {

LONG set_string(HKEY key, const char16_t* name, std::u16string_view value) {
    std::u16string text(value);
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}

}  // namespace

HRESULT register_inproc_server(REFCLSID clsid, std::u16string_view name, std::u16string_view module,
                               std::u16string_view threading_model) {
    std::u16string key = u"CLSID\\" + guid_to_string(clsid);
    HKEY cls = nullptr, server = nullptr;
    LONG rc = RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &cls, nullptr);
    if (rc == ERROR_SUCCESS) rc = set_string(cls, nullptr, name);
    if (rc == ERROR_SUCCESS)
        rc = RegCreateKeyExW(cls, u"InprocServer32", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             &server, nullptr);
    if (rc == ERROR_SUCCESS) rc = set_string(server, nullptr, module);
    if (rc == ERROR_SUCCESS) rc = set_string(server, u"ThreadingModel", threading_model);
    if (server) RegCloseKey(server);
    if (cls) RegCloseKey(cls);
    if (rc != ERROR_SUCCESS) {
        log_line("COM", "ERROR: cannot register %s (%ld)", to_utf8(key).c_str(),
                 static_cast<long>(rc));
        return SELFREG_E_CLASS;
    }
    return S_OK;
}

HRESULT unregister_server(REFCLSID clsid) {
    std::u16string key = u"CLSID\\" + guid_to_string(clsid);
    LONG rc = RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str());
    if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) return S_OK;
    return SELFREG_E_CLASS;
}

HRESULT register_server_module(LPCWSTR module, bool unregister) {
    HMODULE lib = LoadLibraryW(module);
    if (!lib) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto call = reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(lib, entry));
    HRESULT hr = call ? call() : CO_E_ERRORINDLL;
    FreeLibrary(lib);
    return hr;
}

}  // namespace ce::com
