// 8-bit tag texts through the system's code page ($HEADUNIT_ACP), as the unit's readers
// take ID3 version 1 fields and ID3 version 2 frames of text encoding 0.
#include <gtest/gtest.h>

#include <cstdlib>

#include "MediaTestSupport.h"
#include "TagText.h"
#include "ce/error.h"

using namespace mediainfo::testing;

namespace {

// The bytes below were made with iconv (-t cp949, -t cp1251, -t cp1252).
struct CodePageCase {
    const char* acp;  // nullptr: the variable unset
    const char* bytes;
    const char* title;  // UTF-8
};
const CodePageCase kCodePageCases[] = {
    {"949", "\xc7\xd1\xb1\xb9\xbe\xee \xb3\xeb\xb7\xa1", "한국어 노래"},
    {"1251", "\xd0\xf3\xf1\xf1\xea\xe0\xff \xef\xe5\xf1\xed\xff", "Русская песня"},
    {nullptr, "Caf\xe9 \x80", "Café €"},  // 1252 by default, which is not Latin-1 at 0x80
};

void SetAcp(const char* acp) {
    if (acp)
        setenv("HEADUNIT_ACP", acp, 1);
    else
        unsetenv("HEADUNIT_ACP");
}

}  // namespace

TEST(TagTextCodePage, Id3TitlesComeOutInTheSystemCodePage) {
    for (const auto& c : kCodePageCases) {
        SCOPED_TRACE(c.acp ? c.acp : "default");
        SetAcp(c.acp);
        std::string bytes(c.bytes);
        Bytes v1;
        v1.add(Mp3Frames(4)).add(Id3v1Tag(bytes, "", 255));
        Bytes frame;
        frame.u8(0).str(bytes);
        Bytes v2;
        v2.add(Id3v2Tag(3, {{"TIT2", frame.v}})).add(Mp3Frames(4));
        for (const auto* file : {&v1.v, &v2.v}) {
            // A failure left behind by someone else must not count as this conversion's.
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            auto info = ParseBytes(*file);
            EXPECT_EQ(info.tagInfo.hasSongTitle, 1u);
            EXPECT_EQ(Utf8(info.tagInfo.SongTitle), c.title);
        }
    }
}

TEST(TagTextCodePage, CallerNamedCodePageWinsOverTheSystemOne) {
    setenv("HEADUNIT_ACP", "949", 1);
    std::string bytes = kCodePageCases[1].bytes;
    std::span<const uint8_t> in(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(mediainfo::DecodeText(in, mediainfo::TextEncoding::Ansi, 1251), u"Русская песня");
    // A code page the platform cannot convert gives no text (and so no flag).
    EXPECT_EQ(mediainfo::DecodeText(in, mediainfo::TextEncoding::Ansi, 12345), u"");
    EXPECT_EQ(mediainfo::DecodeText({}, mediainfo::TextEncoding::Ansi), u"");
}
