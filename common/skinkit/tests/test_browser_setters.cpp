// The screen's setters and getters: ranges refused, captions cut to their field, and the
// layout helper's arithmetic.
#include <climits>

#include "KitTestSupport.h"

using namespace kittest;

namespace {

TEST_F(KitTest, OutOfRangeIndexesAreRefusedAndChangeNothing) {
    T_BROWSER_INFO info = BaseInfo();
    AddButton(info, 0, 0, 0);
    Build(info);
    // The calls stand inside the braced list, so they all run in the order written before the
    // first expectation is checked. A row reports what its call returned at that moment; the
    // lasting effects are checked after the loop.
    struct Case {
        const char* name;
        // Holds either a BOOL from a setter or the value of a getter. Setters refuse with FALSE
        // and getters with -1, because 0 is a valid state.
        int got;
        int expected;
    };
    for (Case c : {
             // Each limit constant is itself the first index past the end. Where a row has a valid
             // neighbour in the table, the two fix the border: face 7 is taken and 8 refused,
             // colour state 2 taken and 3 refused, sub-state 5 taken and 6 refused.
             Case{"text 50", m_wnd.SetText(SKINKIT_MAX_TEXTS, u"x"), FALSE},
             Case{"text -1", m_wnd.SetText(-1, u"x"), FALSE},
             Case{"direct text 50", m_wnd.SetTextDirect(SKINKIT_MAX_TEXTS, u"x", TRUE), FALSE},
             Case{"wrapped text -1", m_wnd.SetTextWrap(-1, u"x"), FALSE},
             Case{"font face 8", m_wnd.SetTextFont(0, 8, u"x"), FALSE},
             Case{"font face -1", m_wnd.SetTextFont(0, -1, u"x"), FALSE},
             Case{"font face 7", m_wnd.SetTextFont(0, 7, u"x"), TRUE},
             Case{"image frame 40", m_wnd.SetImageFrame(SKINKIT_MAX_IMAGES, 1), FALSE},
             Case{"caption of an unused button", m_wnd.SetCaption(1, u"x"), FALSE},
             Case{"caption colour state 3", m_wnd.SetCaptionColor(0, 3, 0), FALSE},
             Case{"caption colour of an unused button", m_wnd.SetCaptionColor(1, 0, 0), FALSE},
             Case{"caption colour state 2", m_wnd.SetCaptionColor(0, 2, 0x123456), TRUE},
             Case{"sub-state 6", m_wnd.SetButtonState(0, 6), FALSE},
             Case{"sub-state -1", m_wnd.SetButtonState(0, -1), FALSE},
             Case{"sub-state 5", m_wnd.SetButtonState(0, 5), TRUE},
             Case{"button state of 50", m_wnd.GetButtonState(SKINKIT_MAX_BUTTONS), -1},
             Case{"button check of -1", m_wnd.GetButtonCheck(-1), -1},
             Case{"check of 50", m_wnd.SetButtonCheck(SKINKIT_MAX_BUTTONS, TRUE), FALSE},
         }) {
        EXPECT_EQ(c.got, c.expected) << c.name;
    }
    EXPECT_EQ(m_wnd.GetButtonState(0), 5);
    EXPECT_EQ(m_wnd.m_info.caption[0].crText[2], 0x123456u);
}

TEST_F(KitTest, CaptionsLongerThanTheirFieldAreCutToFit) {
    T_BROWSER_INFO info = BaseInfo();
    AddButton(info, 0, 0, 0);
    info.caption[0].bUse = 1;
    Build(info);
    // Fills the field completely, which shows that the terminator has room of its own beyond
    // SKINKIT_CAPTION_CHARS characters.
    std::u16string exact(SKINKIT_CAPTION_CHARS, u'a');
    EXPECT_TRUE(m_wnd.SetCaption(0, exact.c_str()));
    EXPECT_EQ(std::u16string(m_wnd.m_info.caption[0].szText), exact);
    std::u16string longer = exact + u"bcdefghij";
    // A caption that is too long is still a success. The stored text equals the one before it, so
    // the return value is what tells cutting from refusing.
    EXPECT_TRUE(m_wnd.SetCaption(0, longer.c_str()));
    EXPECT_EQ(std::u16string(m_wnd.m_info.caption[0].szText), exact);
    EXPECT_TRUE(m_wnd.SetCaption(0, u""));
    EXPECT_EQ(m_wnd.m_info.caption[0].szText[0], 0);
}

TEST_F(KitTest, DescriptorStringsAreTerminatedInTheWindowsCopy) {
    T_BROWSER_INFO info = BaseInfo();
    AddButton(info, 0, 0, 0);
    info.caption[0].bUse = 1;
    // Overwrites every element including the last, so the descriptor handed over holds no
    // terminator at all. The window has to add one, and the text then reads as the full
    // SKINKIT_CAPTION_CHARS characters.
    for (auto& ch : info.caption[0].szText) ch = u'z';
    for (auto& ch : info.counter.szFormat) ch = u'%';
    Build(info);
    EXPECT_EQ(std::u16string(m_wnd.m_info.caption[0].szText).size(), size_t{SKINKIT_CAPTION_CHARS});
    EXPECT_EQ(m_wnd.m_info.counter.szFormat[9], 0);
}

// The result is a * b / c rounded to the nearest integer, with halves going towards plus infinity,
// so -2.5 becomes -2 and not -3. A negative divisor follows the same rule. INT_MAX * 2 / 2 must
// survive a product too large for an int, while a zero divisor or a result that doesn't fit
// returns -1.
TEST(MulDivRound, RoundsHalfUpInSixtyFourBits) {
    struct Case {
        int a, b, c, expected;
    };
    for (Case k : {Case{10, 1, 4, 3},                    // 2.5 goes up
                   Case{10, 1, 3, 3},                    // 3.33 goes down
                   Case{3, 1, 1, 3},                     // exact
                   Case{2, 1, 3, 1},                     // 0.67 goes up
                   Case{1, 1, 3, 0},                     // 0.33 goes down
                   Case{-10, 1, 4, -2},                  // -2.5 goes up to -2
                   Case{7, 1, -2, -3},                   // -3.5 goes up to -3
                   Case{100000, 100000, 200000, 50000},  // the product needs 64 bits
                   Case{INT_MAX, 2, 2, INT_MAX}, Case{INT_MAX, 2, 1, -1},  // no room in an int
                   Case{5, 5, 0, -1}}) {                                   // no divisor
        EXPECT_EQ(CBrowserWnd::MulDivRound(k.a, k.b, k.c), k.expected)
            << k.a << " * " << k.b << " / " << k.c;
    }
}

}  // namespace
