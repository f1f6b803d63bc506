#include "CopyData.h"

#include <cstdio>

#include "ce/json.h"
#include "ce/message.h"
#include "ce/text.h"
#include "system/UnitProtocol.h"

namespace standin {
namespace {

uint32_t read_u32le(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

char16_t read_u16le(std::span<const uint8_t> b, size_t at) {
    return static_cast<char16_t>(b[at] | b[at + 1] << 8);
}

}  // namespace

// T_POPUP_TEXT, little-endian: appId u32 at 0; text, 260 UTF-16 units, at 4.
std::optional<PopupText> decode_popup_text(ULONG_PTR dwData, std::span<const uint8_t> bytes,
                                           std::string* why) {
    auto refuse = [&](std::string reason) -> std::optional<PopupText> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    if (dwData != CDS_POPUP_TEXT)
        return refuse("dwData " + std::to_string(dwData) + " is not CDS_POPUP_TEXT");
    if (bytes.size() != sizeof(T_POPUP_TEXT))
        return refuse("T_POPUP_TEXT of " + std::to_string(bytes.size()) + " bytes (524 expected)");
    PopupText out;
    out.appId = read_u32le(bytes, 0);
    out.terminated = false;
    for (size_t i = 0; i < POPUP_TEXT_CHARS; ++i) {
        char16_t c = read_u16le(bytes, 4 + 2 * i);
        if (c == 0) {
            out.terminated = true;
            break;
        }
        out.text.push_back(c);
    }
    return out;
}

std::span<const uint8_t> copydata_bytes(LPARAM lParam, ULONG_PTR* dwData) {
    auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (dwData) *dwData = cds ? cds->dwData : 0;
    if (!cds || !cds->lpData || cds->cbData == 0) return {};
    return {static_cast<const uint8_t*>(cds->lpData), cds->cbData};
}

std::string copydata_json(ULONG_PTR dwData, std::span<const uint8_t> bytes) {
    ce::JsonObject o;
    o.add("dwData", uint64_t{dwData}).add("cbData", uint64_t{bytes.size()});
    if (dwData == CDS_POPUP_TEXT) {
        std::string why;
        if (auto popup = decode_popup_text(dwData, bytes, &why)) {
            o.add("record", "T_POPUP_TEXT")
                .add("appId", uint64_t{popup->appId})
                .add("text", ce::to_utf8(popup->text));
            if (!popup->terminated) o.add("terminated", false);
            return o.str();
        }
        o.add("error", why);
    }
    std::string hex;
    size_t n = bytes.size() < kLoggedHexBytes ? bytes.size() : kLoggedHexBytes;
    for (size_t i = 0; i < n; ++i) {
        char b[3];
        std::snprintf(b, sizeof b, "%02x", bytes[i]);
        hex += b;
    }
    o.add("hex", hex);
    if (n < bytes.size()) o.add("truncated", true);
    return o.str();
}

}  // namespace standin
