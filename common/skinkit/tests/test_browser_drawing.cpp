// What the screen looks like: the demonstration screen against golden pictures (normal,
// with a pressed button, scrolled), and the order and timing of draws.
#include "DemoScreen.h"
#include "KitTestSupport.h"
#include "ce/ui_control.h"

using namespace kittest;

namespace {

constexpr int kTextTolerance = 48;  // anti-aliased glyph edges may move with the font build

// The demo frame's pixels once every pending paint and notification is through.
ce::gdi::Image Settled(CDemoScreen& demo) {
    PumpUntil([] { return true; });
    UpdateWindow(demo.Screen().GetSafeHwnd());
    PumpUntil([] { return true; });
    return WindowImage(demo.Frame());
}

class DemoScreenTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        InstallTestSkins();
        ASSERT_TRUE(m_demo.Create(0));
        SetForegroundWindow(m_demo.Frame());
        SetFocus(m_demo.Screen().GetSafeHwnd());
    }
    CDemoScreen m_demo;
};

TEST_F(DemoScreenTest, NormalStateMatchesItsGolden) {
    EXPECT_TRUE(MatchesGolden("demo_normal", Settled(m_demo), kTextTolerance));
}

TEST_F(DemoScreenTest, APressedButtonMatchesItsGolden) {
    Settled(m_demo);
    ce::ui::control::touch(ce::ui::control::Touch::Down, 600, 110);  // "English"
    ASSERT_TRUE(PumpUntil([&] { return m_demo.Screen().GetButtonCheck(DEMO_BTN_ENGLISH) == 1; }));
    EXPECT_TRUE(MatchesGolden("demo_pressed", Settled(m_demo), kTextTolerance));
    ce::ui::control::touch(ce::ui::control::Touch::Up, 600, 110);
    ASSERT_TRUE(PumpUntil([&] { return m_demo.Screen().GetButtonCheck(DEMO_BTN_ENGLISH) == 0; }));
}

TEST_F(DemoScreenTest, AScrolledListMatchesItsGolden) {
    Settled(m_demo);
    // The page-down button moves the list at touch-down; the scroll bar follows.
    ce::ui::control::touch(ce::ui::control::Touch::Down, 650, 340);
    ASSERT_TRUE(PumpUntil([&] { return m_demo.Screen().List_GetTopIndex() == 8; }));
    ce::ui::control::touch(ce::ui::control::Touch::Up, 650, 340);
    ASSERT_TRUE(PumpUntil([&] { return m_demo.Screen().GetButtonCheck(DEMO_BTN_PAGE_DOWN) == 0; }));
    EXPECT_TRUE(MatchesGolden("demo_scrolled", Settled(m_demo), kTextTolerance));
}

TEST_F(DemoScreenTest, ALanguageButtonRedrawsTheScreenInThatLanguage) {
    Settled(m_demo);
    ce::ui::control::touch(ce::ui::control::Touch::Down, 600, 290);  // "Español"
    ce::ui::control::touch(ce::ui::control::Touch::Up, 600, 290);
    ASSERT_TRUE(PumpUntil([&] { return m_demo.Screen().List_GetItemText(1) == u"Canción 02"; }));
    EXPECT_TRUE(MatchesGolden("demo_spanish", Settled(m_demo), kTextTolerance));
}

}  // namespace

namespace {

constexpr COLORREF kImageRed = RGB(0xE0, 0x30, 0x30);

// A screen where a button, a free image and a filled text overlap.
class Layers : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        T_BROWSER_INFO info = BaseInfo();
        AddButton(info, 0, 100, 100, 232, 50);
        info.image[0] = {1, kittest::IMG_SIGNAL, 150, 110, 5, 0, 0};
        T_BROWSER_TEXT& t = info.text[0];
        t = T_BROWSER_TEXT{};
        t.bUse = 1;
        t.nX = 180;
        t.nY = 115;
        t.nCX = 60;
        t.nCY = 20;
        t.bFill = 1;
        t.crFill = RGB(0x20, 0xC0, 0x20);
        info.text[1] = t;  // a second field away from the button
        info.text[1].nX = 10;
        info.text[1].nY = 250;
        info.text[1].crFill = kImageRed;
        info.pfnPaintBefore = [](HWND) { ++s_before; };
        info.pfnPaintAfter = [](HWND) { ++s_after; };
        s_before = s_after = 0;
        Build(info);
        Paint();
        s_before = s_after = 1;  // one paint so far is counted
    }
    void Paint() {
        InvalidateRect(m_wnd.GetSafeHwnd(), nullptr, FALSE);
        UpdateWindow(m_wnd.GetSafeHwnd());
    }
    uint32_t At(int x, int y) { return WindowImage(m_hMain).at(x, y); }
    static inline int s_before = 0;
    static inline int s_after = 0;
};

TEST_F(Layers, TextsLieOverImagesAndImagesOverButtons) {
    ce::gdi::Image shot = WindowImage(m_hMain);
    ce::gdi::Image button = WindowImage(m_hMain);
    EXPECT_EQ(shot.at(200, 125), 0x20C020u);  // text over image over button
    // The image's frame 0 (bars, magenta-free near its bottom) covers the button there.
    EXPECT_NE(shot.at(160, 140), shot.at(300, 140));
    EXPECT_EQ(s_before, 1);
    EXPECT_EQ(s_after, 1);
}

TEST_F(Layers, InvalidateOnlyUnlockChangesNoPixelUntilThePaint) {
    m_wnd.SetRedraw(TRUE);
    m_wnd.m_info.text[0].crFill = RGB(0x30, 0x30, 0xE0);
    ce::gdi::Image before = WindowImage(m_hMain);
    m_wnd.SetRedraw(FALSE, BROWSER_REDRAW_INVALIDATE);
    EXPECT_EQ(WindowImage(m_hMain).pixels, before.pixels);
    EXPECT_EQ(s_before, 1);
    UpdateWindow(m_wnd.GetSafeHwnd());
    EXPECT_EQ(At(200, 125), 0x3030E0u);
    EXPECT_EQ(s_before, 2);
}

TEST_F(Layers, APartialUnlockRedrawsOnlyItsPartsOverTheScreen) {
    m_wnd.SetRedraw(TRUE);
    m_wnd.m_info.text[1].crFill = RGB(0x30, 0x30, 0xE0);  // texts are not redrawn below
    m_wnd.SetButtonCheck(0, TRUE);
    m_wnd.SetRedraw(FALSE, BROWSER_REDRAW_BUTTONS);
    EXPECT_EQ(At(20, 255), 0xE03030u);  // the text drawn before still shows
    uint32_t pressed = At(300, 140);    // the button in its pressed (blue) look
    EXPECT_GT(int(pressed & 0xFF), int((pressed >> 16) & 0xFF) + 60);
    EXPECT_EQ(s_before, 1);  // no callbacks without their bit
    m_wnd.SetRedraw(TRUE);
    m_wnd.SetRedraw(FALSE, BROWSER_REDRAW_TEXTS | BROWSER_REDRAW_CALLBACKS);
    EXPECT_EQ(At(20, 255), 0x3030E0u);
    EXPECT_EQ(s_before, 2);
    EXPECT_EQ(s_after, 2);
}

TEST_F(Layers, ALockedPaintShowsTheLastPictureAndSkipsTheAfterCallback) {
    ce::gdi::Image before = WindowImage(m_hMain);
    m_wnd.SetRedraw(TRUE);
    m_wnd.m_info.text[0].crFill = RGB(0x30, 0x30, 0xE0);
    Paint();
    EXPECT_EQ(WindowImage(m_hMain).pixels, before.pixels);
    EXPECT_EQ(s_before, 2);
    EXPECT_EQ(s_after, 1);
}

TEST_F(Layers, AButtonWithoutImageShowsTheBackground) {
    uint32_t background = At(300, 200);
    m_wnd.m_info.button[0].nImage[0][0] = -1;
    m_wnd.m_info.image[0].bUse = 0;
    m_wnd.m_info.text[0].bUse = 0;
    m_wnd.RedrawButtons();
    ce::gdi::Image shot = WindowImage(m_hMain);
    // The background is a vertical gradient: the button's area has its row colours.
    CBufferDC bg;
    bg.Create(nullptr, 800, 480);
    TestSkinDraw().DrawImage(bg, IMG_BG);
    ce::gdi::Image expected = *ce::gdi::dc_image(bg);
    EXPECT_EQ(shot.at(200, 120), expected.at(200, 120));
    EXPECT_EQ(shot.at(331, 149), expected.at(331, 149));
    EXPECT_EQ(background, expected.at(300, 200));
}

TEST_F(Layers, OnlyFillOneFillsATextField) {
    m_wnd.m_info.text[0].bFill = 2;
    m_wnd.m_info.button[0].bUse = 0;
    m_wnd.m_info.image[0].bUse = 0;
    m_wnd.SetText(0, u"");
    CBufferDC bg;
    bg.Create(nullptr, 800, 480);
    TestSkinDraw().DrawImage(bg, IMG_BG);
    EXPECT_EQ(At(200, 125), ce::gdi::dc_image(bg)->at(200, 125));
}

}  // namespace
