#include "MessageNames.h"

#include <array>
#include <cstdio>
#include <map>
#include <mutex>

#include "ce/message.h"
#include "ce/text.h"
#include "ControlCommand.h"
#include "system/FactoryTools.h"
#include "system/UnitProtocol.h"

namespace standin {
namespace {

struct NamedMessage {
    std::string_view name;
    UINT number;
};

#define HU_MSG(n) NamedMessage{#n, n},
#define HU_UNIT_MSG(n, value) HU_MSG(n)
// The unit's own messages come from their one list; a few window messages and the factory
// tools' messages beside them.
constexpr NamedMessage kFixed[] = {
    HU_MSG(WM_CLOSE) HU_MSG(WM_COPYDATA) HU_MSG(WM_KEYDOWN) HU_MSG(WM_KEYUP)
        HU_UNIT_MESSAGES(HU_UNIT_MSG) HU_MSG(UM_TEST_DATA_REQ) HU_MSG(UM_AUTOTEST_CMD)
            HU_MSG(UM_TEST_TILT_IND) HU_MSG(UM_LOADER_KEY) HU_MSG(UM_LOADER_REGION_SET)
                HU_MSG(UM_ACTIVATE_INSTANCE)};
#undef HU_UNIT_MSG
#undef HU_MSG

// Registered names of the unit's programs that the stand-ins may meet.
constexpr std::array<std::string_view, 3> kKnownRegistered{
    "ZAL_SYSTEM_PROC",
    "MICOM_UPDATE",
    "ZAL_CONTROL_GPS_SHELL_MSG",
};

constexpr UINT kFirstRegistered = 0xC000;

struct Registered {
    std::mutex mu;
    std::map<UINT, std::string> names;
};

Registered& registered() {
    static Registered r;
    return r;
}

bool plain_name(std::string_view s) {
    if (s.empty() || s.size() > 255) return false;
    for (char c : s) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-' || c == '.';
        if (!ok) return false;
    }
    return !(s[0] >= '0' && s[0] <= '9');
}

}  // namespace

std::string message_name(UINT number) {
    for (const auto& m : kFixed)
        if (m.number == number) return std::string(m.name);
    if (number >= kFirstRegistered) {
        auto& r = registered();
        std::lock_guard guard(r.mu);
        auto it = r.names.find(number);
        if (it != r.names.end()) return it->second;
    }
    char buf[32];
    if (number >= WM_APP && number < kFirstRegistered) {
        std::snprintf(buf, sizeof buf, "WM_APP+%u", number - WM_APP);
    } else if (number >= WM_USER && number < WM_APP) {
        std::snprintf(buf, sizeof buf, "WM_USER+%u", number - WM_USER);
    } else {
        std::snprintf(buf, sizeof buf, "0x%04X", number);
    }
    return buf;
}

std::optional<UINT> fixed_message_number(std::string_view name) {
    for (const auto& m : kFixed)
        if (m.name == name) return m.number;
    return std::nullopt;
}

UINT register_named_message(std::string_view name) {
    std::u16string wide = ce::from_utf8(name);
    UINT number = RegisterWindowMessageW(wide.c_str());
    if (number) {
        auto& r = registered();
        std::lock_guard guard(r.mu);
        r.names.emplace(number, std::string(name));
    }
    return number;
}

std::optional<UINT> resolve_message(std::string_view token) {
    if (auto n = parse_integer(token)) {
        if (*n < 0 || *n > 0xFFFFFFFFLL) return std::nullopt;
        return static_cast<UINT>(*n);
    }
    if (auto fixed = fixed_message_number(token)) return fixed;
    // No registered message of the unit is named UM_: such a name is a mistyped unit
    // message, which registering would turn into a message nobody handles.
    if (!plain_name(token) || token.starts_with("UM_")) return std::nullopt;
    UINT number = register_named_message(token);
    if (!number) return std::nullopt;
    return number;
}

void register_known_messages() {
    for (auto name : kKnownRegistered) register_named_message(name);
}

}  // namespace standin
