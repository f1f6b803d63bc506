#pragma once
// The viewer's state files under "\Nand Flash\": "ManualInfo.cfg", the record of the open
// picture and its place in the browsing window it came from, and "ManualPath.cfg", that
// window's folder. Both are checked when read (a bad record restores nothing) and written
// so that a power cut leaves the old file or the new one.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ce/types.h"

inline constexpr const char16_t* kManualInfoFile = u"\\Nand Flash\\ManualInfo.cfg";
inline constexpr const char16_t* kManualPathFile = u"\\Nand Flash\\ManualPath.cfg";

// 1060 bytes, little-endian, as stored.
struct T_MANUAL_INFO {
    DWORD dwViewMode;  // 0 list, 1 thumbnails; any other value ends the record
    WCHAR szOpenFileName[260];
    WCHAR szTitleText[260];
    int32_t nSelIndex;
    int32_t nPageRow;
    int32_t nSlideTime;
    int32_t nDevice;
};
static_assert(sizeof(T_MANUAL_INFO) == 1060);

namespace leafshow {

inline constexpr int kDevices = 7;
inline constexpr int kListRows = 6;

enum class RecordKind {
    Missing,   // no file, a short file or a bad record: the defaults hold
    ViewMode,  // a view mode other than 0 and 1: nothing more
    Full,
};

struct ManualInfo {
    RecordKind kind = RecordKind::Missing;
    T_MANUAL_INFO info{};  // only dwViewMode for ViewMode
};

// The record of the file's bytes. Checked: nDevice 0-6, nSelIndex not negative, nPageRow
// -1 or more (at most 5 for the list), both texts ended within their 260 units.
ManualInfo parse_manual_info(std::span<const uint8_t> bytes);
// 1060 bytes for view modes 0 and 1, the 4 bytes of the view mode otherwise.
std::vector<uint8_t> encode_manual_info(const T_MANUAL_INFO& info);

// The folder of "ManualPath.cfg" (520 bytes); empty when it is short or its text is not
// ended within 260 units.
std::optional<std::u16string> parse_manual_path(std::span<const uint8_t> bytes);
// Empty for a folder of 260 units or more: it is refused, never cut.
std::vector<uint8_t> encode_manual_path(std::u16string_view folder);

// Reads the files; a missing or unreadable file gives Missing or nothing.
ManualInfo load_manual_info();
std::optional<std::u16string> load_manual_path();
// Writes both (each atomically); FALSE when either cannot be written, or, writing nothing,
// when the folder is refused.
BOOL save_viewer_state(const T_MANUAL_INFO& info, std::u16string_view folder);
// Deletes both files.
void delete_viewer_state();

}  // namespace leafshow
