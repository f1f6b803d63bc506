// Text layout: DrawText's formats, extents, fallback faces and backgrounds.
#include <gtest/gtest.h>

#include <algorithm>

#include "ce/text.h"
#include "gdi_test_util.h"
#include "text_engine.h"

using namespace gdi_test;

namespace {

// Checks text output by measuring it: extents and returned heights where numbers suffice, and the
// pixels of a black DC where placement matters. The fixture keeps one font of its own at a time;
// use replaces it, clear wipes the DC and ink gives the box around what is on it. Drawings add up,
// so a test calls clear between those it measures apart. Ink is found as a non-zero pixel, so this
// background must stay black. The last test needs no DC and compares font files by face name.
constexpr COLORREF kBack = RGB(0, 0, 0);

// A 300 x 120 black DC with a white font of the given face and height selected.
class TextDc : public ::testing::Test {
protected:
    void use(const char16_t* face, int height, int weight = FW_NORMAL) {
        LOGFONTW lf = make_font(face, height, weight);
        HFONT f = CreateFontIndirectW(&lf);
        // The new font is selected before the old one is deleted, since a selected font should not
        // be deleted. The first call keeps the DC's own font in original, which TearDown puts back
        // for the same reason.
        HGDIOBJ old = SelectObject(dc.dc(), f);
        if (font)
            DeleteObject(font);
        else
            original = old;
        font = f;
    }
    void SetUp() override {
        use(u"Tahoma", 24);
        SetTextColor(dc.dc(), RGB(255, 255, 255));
        SetBkMode(dc.dc(), TRANSPARENT);
    }
    void TearDown() override {
        SelectObject(dc.dc(), original);
        DeleteObject(font);
    }
    SIZE extent(const char16_t* s) {
        SIZE size{};
        EXPECT_TRUE(
            GetTextExtentPoint32W(dc.dc(), s, static_cast<int>(std::u16string(s).size()), &size));
        return size;
    }
    // The box around every pixel that is not the background; empty when none.
    RECT ink() {
        auto img = dc.image();
        // Starts inside out, so a blank picture gives left = 300, right = -1 and a negative width,
        // and fails a test that asks for a minimum width.
        RECT r{img.width, img.height, -1, -1};
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                if (img.at(x, y) != 0) {
                    r.left = std::min<LONG>(r.left, x);
                    r.top = std::min<LONG>(r.top, y);
                    r.right = std::max<LONG>(r.right, x + 1);
                    r.bottom = std::max<LONG>(r.bottom, y + 1);
                }
        return r;
    }
    void clear() {
        RECT all{0, 0, 300, 120};
        FillRect(dc.dc(), &all, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
    MemDc dc{300, 120, kBack};
    HFONT font = nullptr;
    HGDIOBJ original = nullptr;
};

TEST_F(TextDc, HeightsFollowTheLogicalFontRules) {
    // Positive: the cell height; negative: the character height, so a taller cell.
    EXPECT_EQ(extent(u"Ag").cy, 24);
    use(u"Tahoma", -24);
    EXPECT_GT(extent(u"Ag").cy, 24);
    use(u"Tahoma", 24, FW_BOLD);
    EXPECT_EQ(extent(u"Ag").cy, 24);
}

TEST_F(TextDc, ExtentsGrowWithTextAndWeight) {
    SIZE one = extent(u"SCAN"), two = extent(u"SCAN SCAN");
    EXPECT_GT(one.cx, 20);
    EXPECT_GT(two.cx, 2 * one.cx);
    use(u"Tahoma", 24, FW_BOLD);
    EXPECT_GT(extent(u"SCAN").cx, one.cx);
    EXPECT_EQ(extent(u"").cx, 0);
}

TEST_F(TextDc, EveryLanguageOfTheUnitHasGlyphs) {
    // Faces that do not cover a script fall back per character.
    for (const char16_t* face : {u"Tahoma", u"\uad74\ub9bc", u"System", u"No Such Face"}) {
        use(face, 24);
        for (const char16_t* s :
             {u"Scan", u"\ubc29\uc1a1\uac80\uc0c9", u"\u0421\u043a\u0430\u043d", u"Canci\u00f3n"}) {
            clear();
            RECT r{0, 0, 300, 120};
            DrawTextW(dc.dc(), s, -1, &r, DT_NOPREFIX);
            RECT box = ink();
            EXPECT_GT(box.right - box.left, 20) << ce::to_utf8(face);
            EXPECT_GT(extent(s).cx, 20);
        }
    }
}

TEST_F(TextDc, OneLineIsPlacedVerticallyWithOrWithoutSingleLine) {
    struct Case {
        const char16_t* text;
        UINT format;
        int top;  // of the line box in a 0..100 rectangle with a 24-pixel line
        int result;
    };
    // Centring one 24-pixel line in 100 rows gives a top of (100 - 24) / 2 = 38, and the returned
    // height runs from the rectangle's top to the text's bottom, 38 + 24 = 62. DT_BOTTOM gives 100
    // - 24 = 76. Two lines ignore DT_VCENTER and start at 0, unless DT_SINGLELINE keeps the
    // newline from breaking the line.
    const Case cases[] = {
        {u"SCAN", DT_VCENTER | DT_SINGLELINE, 38, 62},
        {u"SCAN", DT_VCENTER, 38, 62},
        {u"SCAN", DT_BOTTOM, 76, 100},
        {u"SCAN", DT_TOP, 0, 24},
        {u"SC\nAN", DT_VCENTER, 0, 48},
        {u"SC\nAN", DT_VCENTER | DT_SINGLELINE, 38, 62},
    };
    for (const Case& c : cases) {
        clear();
        RECT r{0, 0, 200, 100};
        EXPECT_EQ(DrawTextW(dc.dc(), c.text, -1, &r, c.format), c.result) << c.format;
        RECT box = ink();
        EXPECT_GE(box.top, c.top) << c.format;
        EXPECT_LE(box.bottom, c.result + 1) << c.format;
    }
}

TEST_F(TextDc, LineBreaksAndWordWrapMakeLines) {
    struct Case {
        const char16_t* text;
        UINT format;
        int lines;  // 0: two or more, as the font's widths decide
    };
    // A CR LF pair is one break and a lone CR is one too, so the second text has three lines. An
    // empty text still has the height of one line.
    const Case cases[] = {
        {u"one\ntwo", 0, 2},
        {u"one\r\ntwo\rthree", 0, 3},
        {u"one\r\ntwo", DT_SINGLELINE, 1},
        {u"VIDEO LOCKED\n FOR YOUR SAFE DRIVE", DT_CENTER, 2},
        {u"Please park in a safe location and engage parking brake to view.", DT_WORDBREAK, 0},
        {u"Pleaseparkinasafelocationandengage", DT_WORDBREAK, 0},  // one long word
        {u"", DT_WORDBREAK, 1},
    };
    for (const Case& c : cases) {
        RECT r{0, 0, 150, 0};
        int h = DrawTextW(dc.dc(), c.text, -1, &r, c.format | DT_CALCRECT);
        if (c.lines)
            EXPECT_EQ(h, 24 * c.lines) << ce::to_utf8(c.text);
        else
            EXPECT_GE(h, 48) << ce::to_utf8(c.text);
        EXPECT_EQ(h % 24, 0);
        EXPECT_EQ(r.bottom, h);
        if (c.format & DT_WORDBREAK) {
            clear();
            // DT_NOCLIP lets an overlong line show past the box instead of being cut off, so the
            // ink tells whether wrapping kept to the 150 pixels, with 2 to spare.
            r = RECT{0, 0, 150, 120};
            DrawTextW(dc.dc(), c.text, -1, &r, c.format | DT_NOCLIP);
            EXPECT_LE(ink().right, 152) << "wrapped text past the box: " << ce::to_utf8(c.text);
        }
    }
}

TEST_F(TextDc, CalcRectGivesTheWidthOfOneLine) {
    // The rectangle starts narrower than the text. DT_CALCRECT resizes it, and with the top kept
    // at 10 the bottom becomes 10 + 24 = 34.
    RECT r{10, 10, 20, 20};
    int h = DrawTextW(dc.dc(), u"Canci\u00f3n", -1, &r, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(h, 24);
    EXPECT_EQ(r.right - r.left, extent(u"Canci\u00f3n").cx);
    EXPECT_EQ(r.bottom, 34);
    EXPECT_EQ(ink().right, -1) << "DT_CALCRECT drew";
}

TEST_F(TextDc, PrefixesUnderlineUnlessNoPrefix) {
    RECT with{0, 0, 300, 50}, without{0, 0, 300, 50};
    DrawTextW(dc.dc(), u"&File && Co", -1, &with, DT_CALCRECT);
    DrawTextW(dc.dc(), u"&File && Co", -1, &without, DT_CALCRECT | DT_NOPREFIX);
    // A single & is dropped and && counts as one &. Both rectangles start at x = 0, so right is
    // the width.
    EXPECT_EQ(with.right, extent(u"File & Co").cx);
    EXPECT_EQ(without.right, extent(u"&File && Co").cx);
}

TEST_F(TextDc, EndEllipsisCutsOnlyWhatDoesNotFit) {
    const char16_t* title = u"A very long title of a song that does not fit";
    RECT r{0, 0, 120, 30};
    // Without clipping, only shortening the text can keep the ink within 120 pixels; the next
    // drawing shows that the whole title goes past 200.
    DrawTextW(dc.dc(), title, -1, &r, DT_END_ELLIPSIS | DT_NOCLIP);
    EXPECT_LE(ink().right, 120);
    auto cut = dc.image();

    clear();
    DrawTextW(dc.dc(), title, -1, &r, DT_NOCLIP);
    EXPECT_GT(ink().right, 200);
    // A text that fits is drawn as it is.
    clear();
    DrawTextW(dc.dc(), u"Short", -1, &r, DT_END_ELLIPSIS);
    auto fitted = dc.image();
    clear();
    DrawTextW(dc.dc(), u"Short", -1, &r, 0);
    EXPECT_EQ(dc.image().pixels, fitted.pixels);
    EXPECT_NE(cut.pixels, fitted.pixels);
}

TEST_F(TextDc, OpaqueModeFillsTheLineBoxWithTheBackgroundColour) {
    SetBkMode(dc.dc(), OPAQUE);
    SetBkColor(dc.dc(), RGB(0, 0, 255));
    ASSERT_TRUE(TextOutW(dc.dc(), 10, 10, u"07", 2));
    SIZE s = extent(u"07");
    // The filled box is half-open, from (10, 10) to (10 + cx, 10 + cy). Its corners can be tested
    // for the background colour because the digits leave them free.
    EXPECT_EQ(dc.at(10, 10), RGB(0, 0, 255));
    EXPECT_EQ(dc.at(10 + s.cx - 1, 10 + s.cy - 1), RGB(0, 0, 255));
    EXPECT_EQ(dc.at(10 + s.cx, 10), kBack);
    EXPECT_EQ(dc.at(9, 10), kBack);
}

TEST_F(TextDc, DrawsIntoSixteenBitDibs) {
    MemDc dib(*dib_info(100, -40, 16, true).get());
    SelectObject(dib.dc(), font);
    SetTextColor(dib.dc(), RGB(255, 255, 255));
    SetBkMode(dib.dc(), TRANSPARENT);
    RECT r{0, 0, 100, 40};
    // Centring puts the line at (40 - 24) / 2 = 8, so the result is 8 + 24 = 32.
    EXPECT_EQ(DrawTextW(dib.dc(), u"\u0421\u043a\u0430\u043d", -1, &r,
                        DT_CENTER | DT_VCENTER | DT_SINGLELINE),
              32);
    int lit = 0;
    for (uint32_t p : dib.image().pixels) lit += p == 0xFFFFFF;
    EXPECT_GT(lit, 20);
    // The fixture's font is selected here as well, so it is taken out before TearDown deletes it.
    SelectObject(dib.dc(), GetStockObject(SYSTEM_FONT));
}

TEST_F(TextDc, InkBlendsEachChannelBetweenTextAndBackgroundAndLeavesTheRestWhole) {
    // A 32-bit DIB whose fourth bytes are set: untouched pixels keep all four bytes; inked
    // ones take the text's colour mixed with the background's, channel by channel.
    MemDc dib(*dib_info(101, -40, 32).get());
    auto* bits = static_cast<uint32_t*>(dib.bits());
    const uint32_t back = 0xA5204080;  // fourth byte 0xA5, then R 0x20, G 0x40, B 0x80
    // At 32 bits a row of 101 pixels has no padding, so the bitmap can be treated as one run of
    // 101 * 40 values.
    std::fill(bits, bits + 101 * 40, back);
    SelectObject(dib.dc(), font);
    SetTextColor(dib.dc(), RGB(0xE0, 0x10, 0xF0));
    SetBkMode(dib.dc(), TRANSPARENT);
    RECT r{0, 0, 101, 40};
    DrawTextW(dib.dc(), u"Wag 07", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // Red and blue rise from background to text while green falls, hence the min and max. Half
    // coverage would give about 0x80, 0x28 and 0xB8.
    auto between = [](uint32_t v, uint32_t a, uint32_t b) {
        return v >= std::min(a, b) && v <= std::max(a, b);
    };
    int inked = 0, solid = 0;
    for (int i = 0; i < 101 * 40; ++i) {
        uint32_t p = bits[i];
        if (p == back) continue;
        ++inked;
        solid += p == 0xE010F0;
        ASSERT_EQ(p >> 24, 0u) << i;
        // Any coverage moves red (0xC0 apart): no pixel changes only in its fourth byte.
        ASSERT_NE(p & 0xFFFFFF, back & 0xFFFFFF) << i;
        EXPECT_TRUE(between((p >> 16) & 0xFF, 0x20, 0xE0)) << i;
        EXPECT_TRUE(between((p >> 8) & 0xFF, 0x40, 0x10)) << i;
        EXPECT_TRUE(between(p & 0xFF, 0x80, 0xF0)) << i;
    }
    EXPECT_GT(inked, 100);
    EXPECT_GT(solid, 10);
    EXPECT_LT(solid, inked);  // anti-aliased edges
    SelectObject(dib.dc(), GetStockObject(SYSTEM_FONT));
}

TEST_F(TextDc, FontsMadeForEveryCallDrawTheSame) {
    RECT r{0, 0, 300, 120};
    DrawTextW(dc.dc(), u"\ubc29\uc1a1\uac80\uc0c9 SCAN", -1, &r, DT_CENTER);
    auto first = dc.image();
    for (int i = 0; i < 50; ++i) {
        clear();
        // Each use deletes the font before it, so 100 fonts come and go. If anything of the
        // 30-pixel font stuck to the 24-pixel one, the last picture would differ from the first.
        use(u"\uad74\ub9bc", 30);
        use(u"Tahoma", 24);
        DrawTextW(dc.dc(), u"\ubc29\uc1a1\uac80\uc0c9 SCAN", -1, &r, DT_CENTER);
    }
    EXPECT_EQ(dc.image().pixels, first.pixels);
}

// The faces come from the unit's own font configuration, which has none of the host's
// rules: each face name must still get the very file the host's configuration gives it.
TEST(TextFaces, EveryFaceNameGetsTheFileTheHostsConfigurationGives) {
    for (const std::u16string& name : ce::gdi::text::mapped_face_names())
        for (bool bold : {false, true})
            for (bool italic : {false, true}) {
                SCOPED_TRACE(::testing::Message() << ce::to_utf8(name) << (bold ? " bold" : "")
                                                  << (italic ? " italic" : ""));
                const std::string file = ce::gdi::text::face_file(name, bold, italic);
                // Two empty names would be equal, so the comparison below needs this check to mean
                // anything.
                EXPECT_FALSE(file.empty());
                EXPECT_EQ(file, ce::gdi::text::face_file(name, bold, italic, true));
            }
}

}  // namespace
