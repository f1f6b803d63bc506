// The registry a start of the unit begins with: the unit's defaults, seeded once, and the
// language and region the options ask for.
#include "seed.h"

#include <cstdio>

#include "ce/debug.h"
#include "ce/registry.h"
#include "ce/registry_seed.h"
#include "ce/text.h"
#include "system/UnitProtocol.h"
#include "system/UnitReports.h"

namespace fs = std::filesystem;

namespace launch {

// A registry file that fails its check is put aside: the unit then starts from its defaults.
bool check_registry() {
    const ce::registry::FileCheck check = ce::registry::check_file();
    if (!check.ok) {
        ce::log_line("Launch", "ERROR: the registry file is damaged (%s) and cannot be moved aside",
                     check.damage.c_str());
        return false;
    }
    if (!check.damage.empty())
        ce::log_line("Launch",
                     "Warning: the registry file was damaged (%s); it is kept as %s, and the unit "
                     "starts from its defaults",
                     check.damage.c_str(), check.kept.c_str());
    return true;
}

// Seeds the registry with the unit's defaults unless they are there already.
bool seed_registry(const fs::path& seed) {
    std::string text;
    if (FILE* f = std::fopen(seed.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    } else {
        ce::log_line("Launch", "ERROR: no registry defaults at %s", seed.c_str());
        return false;
    }
    std::string error;
    auto keys = ce::registry::parse_seed(text, seed.filename().string(), &error);
    if (!keys) {
        ce::log_line("Launch", "ERROR: %s", error.c_str());
        return false;
    }
    if (!keys->empty()) {
        HKEY k = nullptr;
        if (RegOpenKeyExW(keys->front().root, keys->front().path.c_str(), 0, 0, &k) ==
            ERROR_SUCCESS) {
            RegCloseKey(k);
            ce::log_line("Launch", "registry: kept from the last run");
            return true;
        }
    }
    auto r = ce::registry::load_seed_text(text, seed.filename().string());
    if (!r.ok) {
        ce::log_line("Launch", "ERROR: registry defaults: %s", r.error.c_str());
        return false;
    }
    ce::log_line("Launch", "registry: %zu default values written", r.values);
    return true;
}

// The language and region asked for, where the unit's programs read them.
bool write_settings(const Options& o) {
    struct Setting {
        std::optional<DWORD> value;
        const WCHAR* key;
        const WCHAR* name;
    };
    const Setting settings[] = {{o.lang, REG_KEY_SYSTEMINFO, REG_SYS_DISPLAY_GUI_LANG},
                                {code_page_of(o.lang), REG_KEY_FACTORYINFO, REG_CODE_PAGE},
                                {o.region, REG_KEY_FACTORYINFO, REG_RADIO}};
    for (const Setting& s : settings) {
        if (!s.value) continue;
        if (!WriteSharedDword(s.key, s.name, *s.value)) {
            ce::log_line("Launch", "ERROR: cannot write %s", ce::to_utf8(s.name).c_str());
            return false;
        }
        ce::log_line("Launch", "registry: %s = %u", ce::to_utf8(s.name).c_str(),
                     static_cast<unsigned>(*s.value));
    }
    return true;
}

}  // namespace launch
