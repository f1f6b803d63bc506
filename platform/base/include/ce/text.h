#pragma once
// UTF-16 <-> UTF-8 for the platform's own use (paths, logs, sockets). Invalid sequences
// become U+FFFD; nothing is dropped silently.
#include <string>
#include <string_view>

#include "ce/types.h"

namespace ce {

std::string to_utf8(std::u16string_view text);
std::string to_utf8(const WCHAR* text);  // null-terminated; null gives ""
std::u16string from_utf8(std::string_view text);
// The same into `out`, whose storage is reused (a loop over many names allocates once).
void from_utf8(std::string_view text, std::u16string* out);
// Length of a null-terminated UTF-16 string, at most `limit` units.
size_t wide_length(const WCHAR* text, size_t limit = SIZE_MAX);
// Simple case folding of one UTF-16 unit (ASCII, Latin-1, Greek, Cyrillic), for the
// platform's case-insensitive names.
char16_t fold_case(char16_t c);
std::u16string fold_case(std::u16string_view text);
bool equal_no_case(std::u16string_view a, std::u16string_view b);

}  // namespace ce
