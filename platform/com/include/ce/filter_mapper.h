#pragma once
// The filter mapper: which filters exist, with their names, merits and pin types, for the
// graph's intelligent connect. A filter's entry lives with its class: a built-in class
// registered with register_builtin_filter, or an in-process server whose self-registration
// wrote HKEY_CLASSES_ROOT\CLSID\{clsid}\Filter (removed with the class).
#include <optional>
#include <string>
#include <vector>

#include "ce/guid.h"
#include "ce/objbase.h"

namespace ce::com {

// A major type and subtype a pin takes or gives; GUID_NULL is "any".
struct FilterPinType {
    GUID major{};
    GUID sub{};
};

struct FilterPin {
    std::u16string name;
    bool output = false;
    bool rendered = false;  // the pin renders its input (a renderer's input)
    bool zero = false;      // the filter may have none of this pin
    bool many = false;      // the filter may have many of this pin
    std::vector<FilterPinType> types;
};

struct FilterEntry {
    CLSID clsid{};
    std::u16string name;
    DWORD merit = 0;
    std::vector<FilterPin> pins;
};

// For DllRegisterServer, after register_inproc_server: the filter's entry beside its
// class. SELFREG_E_CLASS when the class is not registered or the registry refuses.
HRESULT register_filter(const FilterEntry& filter);
// Only the mapper entry; unregister_server removes it together with the class.
HRESULT unregister_filter(REFCLSID clsid);

// A class the process serves itself (as register_builtin_class) that the mapper lists.
void register_builtin_filter(const FilterEntry& filter, CreateFunction create);

// The entry of one class (built-in first, then the registry), if it is a filter.
std::optional<FilterEntry> find_filter(REFCLSID clsid);

struct FilterQuery {
    // A filter matches when it has an input pin taking `input` (when set) and an output
    // pin giving `output` (when set); a GUID_NULL field on either side matches anything.
    std::optional<FilterPinType> input;
    std::optional<FilterPinType> output;
    DWORD min_merit = 0;          // filters below it are left out
    bool renderers_only = false;  // only filters with a rendered input pin
};

// Every filter that matches, built-in and registered, by descending merit (ties by name,
// then class id, so the order is stable); a class registered both ways is listed once,
// with its built-in entry.
std::vector<FilterEntry> find_filters(const FilterQuery& query);

// "a pin type" admits "an offered type": equal fields or GUID_NULL on either side.
bool pin_type_matches(const FilterPinType& pin_type, const FilterPinType& offered);

}  // namespace ce::com
