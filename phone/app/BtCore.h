#pragma once
// The phone's rules that need no window: address texts, the settings record, the signal
// and battery icons, the page bar's arithmetic and the call key's choice.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ce/types.h"

namespace bluetooth {

// "001122AABBCC" (upper or lower case) to six bytes; nullopt for any text but exactly 12
// hexadecimal digits.
std::optional<std::array<BYTE, 6>> TranslateAddr(std::u16string_view text);

// "%02X" six times: the registry's and the file names' form.
std::u16string AddrText(const BYTE addr[6]);

// "\NAND Flash\Bluetooth.cfg": 32 bytes, little-endian.
inline constexpr size_t BT_CONFIG_SIZE = 32;
struct T_BT_CONFIG_VALUES {
    DWORD autoConnect = 0;
    BYTE addr[6] = {};
    BYTE slot = 0;
};
std::array<BYTE, BT_CONFIG_SIZE> BuildConfig(const T_BT_CONFIG_VALUES& v);
// The record's automatic-reconnection switch and slot; a slot outside 0-7 counts as 0.
// nullopt for a record of another size.
std::optional<T_BT_CONFIG_VALUES> ParseConfig(std::span<const BYTE> bytes);
// The address as the record writes it: each byte "%X", no padding ("A1B0FF120").
std::u16string ConfigAddrText(const BYTE addr[6]);

// Frame of the signal icon (0-4) for the extra-parameter value, -1 to leave it.
int SignalFrame(DWORD value);
// Frame of the battery icon (1-4), -1 to leave it.
int BatteryFrame(DWORD value);

// The page bar: 151 pixels of thumb travel.
inline constexpr int PAGEBAR_TRAVEL = 151;
inline constexpr int PAGEBAR_THUMB = 63;
// Thumb top for page index `index` of `pages` (0 below two pages).
int PageBarThumbTop(int index, int pages);
// Page index under a thumb top, 0 to pages - 1.
int PageBarIndexAt(int thumbTop, int pages);

// What the call key does.
enum class CallAction {
    ServiceCodes,  // no hands-free link: only the service codes
    Transfer,      // move the audio of the active call
    Accept,        // accept the incoming call
    DropPending,   // a request is pending: clear it, send nothing
    Redial,        // {0}
    MemoryDial,    // {2, c}
    MicTest,       // the microphone-test code: nothing dialled
    Dial,          // {1, c1..cn}, at most 20
};
inline constexpr std::u16string_view kMicTestCode = u"#9152839";
inline constexpr std::u16string_view kHiddenCode = u"**31##";
inline constexpr std::u16string_view kMicSelectCode = u"*#*#*#";
inline constexpr std::u16string_view kMicPrompt = u"Z_INT(0) M_EXT(1) Z_EXT(2):";
inline constexpr size_t kDialMax = 20;
CallAction ChooseCallAction(bool handsFree, BYTE callState, bool pending,
                            std::u16string_view number);

// The service code's outcome without a link: the prompt, a microphone choice 0-3, or none.
struct ServiceCode {
    bool hidden = false;  // the hidden-mode code
    bool prompt = false;  // show the microphone prompt
    int micChoice = -1;   // the prompt and one digit 0-3
};
ServiceCode ParseServiceCode(std::u16string_view number);

}  // namespace bluetooth
