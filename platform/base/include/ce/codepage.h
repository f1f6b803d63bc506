#pragma once
// Code pages: 8-bit and double-byte text to UTF-16 and back.
//
// CP_UTF8 is converted by the platform itself; every other code page goes through iconv
// ("CP949", "CP1251", ...). CP_ACP is the system default, read from $HEADUNIT_ACP
// (default 1252); CP_OEMCP is the OEM page that goes with it (437 for 1252).
//
// Both calls follow the platform's contract: a null output with size 0 returns the length
// needed; a length of -1 means a null-terminated input and the count then includes the
// terminator; a too-small output returns 0 with ERROR_INSUFFICIENT_BUFFER (whole
// characters that fit are written, unterminated); a bad code page or argument returns 0
// with ERROR_INVALID_PARAMETER. The last error is set only on failure. Bytes that are not
// valid in the code page decode to U+FFFD; characters that the code page cannot hold
// encode to the default character ('?' or lpDefaultChar) and set *lpUsedDefaultChar.
// Flags are accepted and ignored: conversions never use best-fit mappings.
#include <optional>
#include <string>
#include <string_view>

#include "ce/types.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_UTF7 65000
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004
#define MB_ERR_INVALID_CHARS 0x00000008

#define WC_COMPOSITECHECK 0x00000200
#define WC_DISCARDNS 0x00000010
#define WC_SEPCHARS 0x00000020
#define WC_DEFAULTCHAR 0x00000040
#define WC_NO_BEST_FIT_CHARS 0x00000400

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar);
// For CP_UTF8 and CP_UTF7, lpDefaultChar and lpUsedDefaultChar must be null, as on the unit.
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        LPBOOL lpUsedDefaultChar);
UINT GetACP();
UINT GetOEMCP();
// True for a concrete code page that can be converted (not for CP_ACP and its kin).
BOOL IsValidCodePage(UINT CodePage);

namespace ce {

// ISO 8859-1: each byte the character of its own number. The code page of text that is
// widened byte by byte (ASCII names and digits, byte-per-character fields of a frame).
constexpr UINT kLatin1 = 28591;

// The same conversions for the platform's own use. CP_ACP/CP_OEMCP are resolved; an
// unknown code page gives nullopt.
std::optional<std::u16string> widen(std::string_view bytes, UINT code_page = CP_ACP);
std::optional<std::string> narrow(std::u16string_view text, UINT code_page = CP_ACP);

}  // namespace ce
