#include "BtCore.h"

#include <algorithm>

namespace bluetooth {
namespace {

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

constexpr char16_t kHex[] = u"0123456789ABCDEF";

}  // namespace

std::optional<std::array<BYTE, 6>> TranslateAddr(std::u16string_view text) {
    if (text.size() != 12) return std::nullopt;
    std::array<BYTE, 6> out{};
    for (size_t k = 0; k < 6; ++k) {
        int hi = HexValue(text[2 * k]), lo = HexValue(text[2 * k + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out[k] = static_cast<BYTE>(hi * 16 + lo);
    }
    return out;
}

std::u16string AddrText(const BYTE addr[6]) {
    std::u16string s;
    for (int i = 0; i < 6; ++i) {
        s += kHex[addr[i] >> 4];
        s += kHex[addr[i] & 15];
    }
    return s;
}

std::u16string ConfigAddrText(const BYTE addr[6]) {
    std::u16string s;
    for (int i = 0; i < 6; ++i) {
        if (addr[i] >> 4) s += kHex[addr[i] >> 4];
        s += kHex[addr[i] & 15];
    }
    return s;
}

std::array<BYTE, BT_CONFIG_SIZE> BuildConfig(const T_BT_CONFIG_VALUES& v) {
    std::array<BYTE, BT_CONFIG_SIZE> out{};
    for (int i = 0; i < 4; ++i) out[i] = static_cast<BYTE>(v.autoConnect >> (8 * i));
    std::u16string text = ConfigAddrText(v.addr);
    for (size_t i = 0; i < text.size() && i < 12; ++i) {
        out[4 + 2 * i] = static_cast<BYTE>(text[i] & 0xFF);
        out[5 + 2 * i] = static_cast<BYTE>(text[i] >> 8);
    }
    out[28] = v.slot;
    return out;
}

std::optional<T_BT_CONFIG_VALUES> ParseConfig(std::span<const BYTE> bytes) {
    if (bytes.size() != BT_CONFIG_SIZE) return std::nullopt;
    auto b = [&](size_t i) { return static_cast<DWORD>(bytes[i]); };
    T_BT_CONFIG_VALUES v;
    v.autoConnect = b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
    const DWORD slot = b(28) | b(29) << 8 | b(30) << 16 | b(31) << 24;
    v.slot = slot <= 7 ? static_cast<BYTE>(slot) : 0;
    return v;
}

int SignalFrame(DWORD value) {
    int s = static_cast<int>((value >> 16) & 0xFF);
    if (s == 15) return -1;
    if (s == 0 || s > 5) s = 1;
    return s - 1;
}

int BatteryFrame(DWORD value) {
    int b = static_cast<int>(value & 0xFF);
    if (b == 15) return -1;
    if (b <= 1 || b > 5) b = 2;
    return b - 1;
}

int PageBarThumbTop(int index, int pages) {
    if (pages < 2 || index < 0) return 0;
    return std::min(index * PAGEBAR_TRAVEL / (pages - 1), PAGEBAR_TRAVEL);
}

int PageBarIndexAt(int thumbTop, int pages) {
    if (pages < 2 || thumbTop <= 0) return 0;
    // thumbTop / (travel / pages) without dividing by a quotient that rounds to 0.
    const long long index = static_cast<long long>(thumbTop) * pages / PAGEBAR_TRAVEL;
    return static_cast<int>(std::min<long long>(index, pages - 1));
}

CallAction ChooseCallAction(bool handsFree, BYTE callState, bool pending,
                            std::u16string_view number) {
    if (!handsFree) return CallAction::ServiceCodes;
    if (callState == 3) return CallAction::Transfer;
    if (callState == 1) return CallAction::Accept;
    if (pending) return CallAction::DropPending;
    if (number.empty()) return CallAction::Redial;
    if (number.size() == 1) return CallAction::MemoryDial;
    if (number.substr(0, kDialMax) == kMicTestCode) return CallAction::MicTest;
    return CallAction::Dial;
}

ServiceCode ParseServiceCode(std::u16string_view number) {
    ServiceCode code;
    code.hidden = number == kHiddenCode;
    if (number == kMicSelectCode) {
        code.prompt = true;
    } else if (number.size() == kMicPrompt.size() + 1 &&
               number.substr(0, kMicPrompt.size()) == kMicPrompt) {
        char16_t d = number.back();
        if (d >= u'0' && d <= u'3') code.micChoice = d - u'0';
    }
    return code;
}

}  // namespace bluetooth
