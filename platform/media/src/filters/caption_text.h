#pragma once
// Caption files as timed lines: SubRip (.srt) and SAMI (.smi), decoded from the file's
// code page (a byte-order mark wins over it).
#include <string>
#include <string_view>
#include <vector>

#include "ce/types.h"

namespace ce::media::captions {

// Times in 100 ns units of media time; a line shows from start until before end.
struct Cue {
    LONGLONG start = 0;
    LONGLONG end = 0;
    std::u16string text;  // lines joined with '\n', markup removed
};

enum class Kind : DWORD { Sami = 0, SubRip = 1, MicroDvd = 2, Ssa = 3 };

// The file's text: UTF-8 or UTF-16 with a byte-order mark, UTF-8 when the bytes are valid
// UTF-8, else `code_page` (0 is the unit's default). Empty when the bytes do not convert.
std::u16string decode(std::string_view bytes, UINT code_page);

std::vector<Cue> parse_srt(std::u16string_view text);
std::vector<Cue> parse_sami(std::u16string_view text);
// The kinds this parser reads (SAMI and SubRip); nothing for the others.
std::vector<Cue> parse(Kind kind, std::u16string_view text);

// The cue showing at `t` (the latest begun and not ended), or null.
const Cue* cue_at(const std::vector<Cue>& cues, LONGLONG t);

}  // namespace ce::media::captions
