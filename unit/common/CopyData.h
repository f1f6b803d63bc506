#pragma once
// WM_COPYDATA records as the stand-ins receive them from other processes: the popup text,
// checked before use, and a log form of any record.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "ce/types.h"

namespace standin {

// T_POPUP_TEXT as the popup screen takes it: exactly 524 bytes, dwData CDS_POPUP_TEXT;
// the text runs to its terminator within the 260 units (all 260 when there is none).
struct PopupText {
    DWORD appId = 0;
    std::u16string text;
    bool terminated = true;
};
std::optional<PopupText> decode_popup_text(ULONG_PTR dwData, std::span<const uint8_t> bytes,
                                           std::string* why = nullptr);

// The bytes a WM_COPYDATA's lParam describes; empty for a null descriptor or data.
std::span<const uint8_t> copydata_bytes(LPARAM lParam, ULONG_PTR* dwData = nullptr);

// A record as a JSON object for the log: dwData, cbData, and the decoded popup text or the
// first bytes in hex.
std::string copydata_json(ULONG_PTR dwData, std::span<const uint8_t> bytes);

inline constexpr size_t kLoggedHexBytes = 64;

}  // namespace standin
