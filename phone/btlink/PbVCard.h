#pragma once
// Names of vCard entries as the module passes them on: one property line, FN or N, plain,
// quoted-printable, UTF-8 or 8-bit in a code page.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ce/types.h"

namespace btlink {

inline constexpr size_t PB_VALUE_MAX = 1023;  // bytes of a line's value that are read
inline constexpr size_t PB_QP_MAX = 99;       // bytes a quoted-printable piece decodes to
inline constexpr size_t PB_NAME_CHARS = 40;   // UTF-16 units of a stored name

// "=" and two hexadecimal digits become one byte; "=" before a line break (or at the end)
// is a soft break and goes; any other "=" stays. At most 99 bytes come out.
std::string PB_DecodeQP(std::string_view text);
// Every "\;" becomes ";".
std::string PB_UnescapeSemicolon(std::string_view text);
// Well-formed UTF-8 by lead bytes and their continuation bytes; "" counts as UTF-8.
bool PB_IsUtf8(std::string_view bytes);
// Splits at each ';' not preceded by '\'; the pieces a separator ends, then the rest.
std::vector<std::string> PB_SplitName(std::string_view value);
// Cuts text to at most max_units UTF-16 units, never inside a surrogate pair.
void CutUnits(std::u16string& text, size_t max_units);
// The bytes as UTF-16 in the code page (0: the system's default); "" when the code page is
// unknown. Cut to `max_units` without splitting a surrogate pair.
std::u16string PB_ToWide(std::string_view bytes, UINT code_page, size_t max_units);

// A decoded name holds no U+FFFD (bytes that are no character of their code page) and no
// control character.
bool PB_IsCleanName(std::u16string_view name);

// The name of one FN or N property line, at most 40 units. The property name must open
// the line ("FN" or "N", then ';' or ':'); `code_page` is the configured page for 8-bit
// text (949 is used when the line names EUC-KR). nullopt leaves the record's name as it
// was (no ':' in the line); a line of another property gives "" and a log line.
std::optional<std::u16string> PB_ParseVCard(std::string_view line, UINT code_page);

}  // namespace btlink
