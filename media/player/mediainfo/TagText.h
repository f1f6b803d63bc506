#pragma once
// Tag texts into the record's fixed fields, and the tag layouts several formats share
// (ID3 version 1 at the end of a file, Vorbis comment lists).
#include <span>
#include <string>
#include <string_view>

#include "ByteCursor.h"
#include "ce/codepage.h"
#include "MediaInfo.h"

namespace mediainfo {

enum class TextEncoding { Ansi, Utf8, Utf16Le, Utf16Be };

// 8-bit text of a tag that names no character set goes through a code page: the system's
// ANSI code page unless the caller names another. Text the code page cannot convert gives
// an empty string.
std::u16string DecodeText(std::span<const uint8_t> bytes, TextEncoding encoding,
                          UINT codePage = CP_ACP);

// Copies text into a field (cut to 127 units, terminated); returns the flag value: 1 when
// the stored text is not empty.
uint32_t StoreTagText(WCHAR (&field)[kTagTextChars], std::u16string_view text);
inline uint32_t StoreTagText(WCHAR (&field)[kTagTextChars], std::span<const uint8_t> bytes,
                             TextEncoding encoding) {
    return StoreTagText(field, DecodeText(bytes, encoding));
}

// ID3 version 1 in the last 128 bytes: fields whose flag is still 0 are filled. True when
// the tag is there.
class MediaFile;
bool ReadId3v1(MediaFile& file, T_TAG_INFO& tags);

// A Vorbis comment list at the cursor (count, then length-prefixed "KEY=value" comments, all
// little-endian); the walk stops after the count or at the first comment that would run past
// the cursor's end.
void ReadVorbisComments(ByteCursor& cursor, T_TAG_INFO& tags);

}  // namespace mediainfo
