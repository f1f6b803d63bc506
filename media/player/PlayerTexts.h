#pragma once
// The player's user-visible texts in the four display languages (0 English, 1 Korean,
// 2 Russian, 3 Spanish); another language value reads as English.
#include <string>

#include "ce/types.h"

enum PLAYER_TEXT : int {
    PTX_TITLE,
    PTX_ARTIST,
    PTX_ALBUM,
    PTX_MUSIC,
    PTX_MOVIE,
    // The popup's lines; KEEP, REMOVED, CHANGE and CODEC take one %s.
    PTX_LOADING,
    PTX_WAIT,
    PTX_KEEP,
    PTX_REMOVED,
    PTX_CHANGE,
    PTX_CODEC,
    PTX_FILE,
    PTX_NEXT,
    PTX_NO_MEDIA,
    PTX_SELECT,
    // The safe-drive lock screen.
    PTX_LOCK,
    PTX_COUNT,
};

LPCWSTR PlayerText(PLAYER_TEXT id, int lang);

// A tag text whose characters are all below 256 holds one byte per character in a legacy
// code page (an ID3 version 1 tag read as Latin-1): TRUE with *out when it decodes in
// `codePage`; FALSE for an empty text, a text with wider characters, or bytes the code page
// does not take.
BOOL ConvertTagText(const std::u16string& in, UINT codePage, std::u16string* out);

// The names of the graph's audio codec codes and container kinds, for the log; "Unknown"
// for a code without a name.
LPCWSTR GetAudioCodecName(DWORD code);
LPCWSTR GetContainerName(DWORD kind);
