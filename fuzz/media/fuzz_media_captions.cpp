// Caption files are outside bytes: any of them, in any code page the player passes, read as
// SubRip and as SAMI. Every line found must lie inside the file's time line and the line at
// any time must be one of them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "filters/caption_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static constexpr UINT kPages[] = {0, 65001, 1251, 949, 932, 1252};
    UINT page = kPages[data[0] % (sizeof kPages / sizeof kPages[0])];
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    std::u16string text = ce::media::captions::decode(bytes, page);
    for (auto kind : {ce::media::captions::Kind::SubRip, ce::media::captions::Kind::Sami}) {
        auto cues = ce::media::captions::parse(kind, text);
        for (size_t i = 0; i < cues.size(); ++i) {
            if (cues[i].end <= cues[i].start || cues[i].text.empty()) __builtin_trap();
            if (i && cues[i].start < cues[i - 1].start) __builtin_trap();
            auto* at = ce::media::captions::cue_at(cues, cues[i].start);
            if (!at || at->start > cues[i].start || at->end <= cues[i].start) __builtin_trap();
        }
    }
    return 0;
}
