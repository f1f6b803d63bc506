// The application's profile in the registry: one key per section under
// HKEY_CURRENT_USER\Software\<registry key>\<program>.
#include <vector>

#include "ce/afxapp.h"
#include "ce/debug.h"
#include "ce/registry.h"
#include "ce/text.h"

namespace {

// Closes the key with the guard.
class Key {
public:
    Key() = default;
    ~Key() {
        if (h_) RegCloseKey(h_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY* out() { return &h_; }
    HKEY get() const { return h_; }

private:
    HKEY h_ = nullptr;
};

}  // namespace

namespace ce::afx {

// The section's key path, empty when the program named no registry key (or no section).
std::u16string profile_path(const CWinApp& app, LPCTSTR section) {
    if (!app.m_pszRegistryKey || !*app.m_pszRegistryKey || !section || !*section) return {};
    std::u16string path = u"Software\\";
    path += app.m_pszRegistryKey;
    path += u"\\";
    path += app.m_pszAppName ? app.m_pszAppName : u"";
    path += u"\\";
    path += section;
    return path;
}

}  // namespace ce::afx

using ce::afx::profile_path;

namespace {

bool open_section(const CWinApp& app, LPCTSTR section, bool create, Key& key) {
    std::u16string path = profile_path(app, section);
    if (path.empty()) {
        if (create)
            ce::log_line("ClassLib",
                         "Warning: the profile is written before SetRegistryKey; "
                         "nothing is kept");
        return false;
    }
    LONG rc = create
                  ? RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr,
                                    REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, key.out(), nullptr)
                  : RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, key.out());
    return rc == ERROR_SUCCESS;
}

}  // namespace

void CWinApp::SetRegistryKey(LPCTSTR key) {
    m_registryKey = key ? key : u"";
    m_pszRegistryKey = m_registryKey.c_str();
}

UINT CWinApp::GetProfileInt(LPCTSTR section, LPCTSTR entry, int default_value) {
    Key key;
    if (!entry || !open_section(*this, section, false, key))
        return static_cast<UINT>(default_value);
    DWORD type = 0, value = 0, size = sizeof value;
    LONG rc =
        RegQueryValueExW(key.get(), entry, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
    if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value)
        return static_cast<UINT>(default_value);
    return value;
}

BOOL CWinApp::WriteProfileInt(LPCTSTR section, LPCTSTR entry, int value) {
    Key key;
    if (!entry || !open_section(*this, section, true, key)) return FALSE;
    auto v = static_cast<DWORD>(value);
    return RegSetValueExW(key.get(), entry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v),
                          sizeof v) == ERROR_SUCCESS;
}

CString CWinApp::GetProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR default_value) {
    CString fallback(default_value ? default_value : u"");
    Key key;
    if (!entry || !open_section(*this, section, false, key)) return fallback;
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key.get(), entry, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return fallback;
    std::vector<WCHAR> buf(size / sizeof(WCHAR) + 1, 0);
    DWORD got = static_cast<DWORD>(buf.size() * sizeof(WCHAR));
    if (RegQueryValueExW(key.get(), entry, nullptr, &type, reinterpret_cast<LPBYTE>(buf.data()),
                         &got) != ERROR_SUCCESS ||
        type != REG_SZ)
        return fallback;
    buf.back() = 0;  // the stored terminator is not trusted
    return CString(buf.data());
}

BOOL CWinApp::WriteProfileString(LPCTSTR section, LPCTSTR entry, LPCTSTR value) {
    Key key;
    if (!open_section(*this, section, true, key)) return FALSE;
    if (!entry) {
        // No entry: the whole section goes.
        return RegDeleteKeyW(HKEY_CURRENT_USER, profile_path(*this, section).c_str()) ==
               ERROR_SUCCESS;
    }
    if (!value) {
        LONG rc = RegDeleteValueW(key.get(), entry);
        return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
    }
    DWORD bytes = static_cast<DWORD>((ce::wide_length(value, 1u << 20) + 1) * sizeof(WCHAR));
    return RegSetValueExW(key.get(), entry, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                          bytes) == ERROR_SUCCESS;
}
