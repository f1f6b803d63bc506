// The Bluetooth phone's revision of the kit: its capacities, captions drawn over the
// button image and a drawing lock that always redraws everything but the list.
#include "KitTestSupport.h"

using namespace kittest;

namespace {

TEST_F(KitTest, TheBluetoothRevisionHasThirtyTextsAndThirtyCharacterCaptions) {
    T_BROWSER_INFO info = BaseInfo();
    AddButton(info, 0, 0, 0);
    info.caption[0].bUse = 1;
    Build(info);
    EXPECT_TRUE(m_wnd.SetText(29, u"x"));
    EXPECT_FALSE(m_wnd.SetText(30, u"x"));
    std::u16string longer(45, u'c');
    EXPECT_TRUE(m_wnd.SetCaption(0, longer.c_str()));
    EXPECT_EQ(std::u16string(m_wnd.m_info.caption[0].szText), std::u16string(30, u'c'));
}

}  // namespace

namespace {

TEST_F(KitTest, TheBluetoothUnlockRedrawsEverythingAtOnceWhateverThePartsSay) {
    T_BROWSER_INFO info = BaseInfo();
    T_BROWSER_TEXT& t = info.text[0];
    t.bUse = 1;
    t.nX = 10;
    t.nY = 10;
    t.nCX = 50;
    t.nCY = 20;
    t.bFill = 1;
    t.crFill = RGB(0x20, 0xC0, 0x20);
    static int before = 0;
    info.pfnPaintBefore = [](HWND) { ++before; };
    Build(info);
    UpdateWindow(m_wnd.GetSafeHwnd());
    before = 0;
    m_wnd.SetRedraw(TRUE);
    m_wnd.m_info.text[0].crFill = RGB(0x30, 0x30, 0xE0);
    m_wnd.SetRedraw(FALSE, BROWSER_REDRAW_INVALIDATE);  // the parts are not looked at
    EXPECT_EQ(WindowImage(m_hMain).at(20, 20), 0x3030E0u);
    EXPECT_EQ(before, 1);
}

TEST_F(KitTest, BluetoothCaptionsAreDrawnOverTheButtonImage) {
    T_BROWSER_INFO info = BaseInfo();
    AddButton(info, 0, 100, 100, 232, 50);
    T_BROWSER_CAPTION& c = info.caption[0];
    c.bUse = 1;
    c.crText[0] = RGB(255, 255, 255);
    c.nHeight[0] = 30;
    c.bBold[0] = 1;
    c.nRight = 232;
    c.nBottom = 50;
    c.uFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    Build(info);
    UpdateWindow(m_wnd.GetSafeHwnd());
    ce::gdi::Image plain = WindowImage(m_hMain);
    m_wnd.SetCaption(0, u"IIIIIIII");
    ce::gdi::Image shot = WindowImage(m_hMain);
    int white = 0;
    for (int y = 100; y < 150; ++y)
        for (int x = 100; x < 332; ++x) white += shot.at(x, y) == 0xFFFFFF;
    EXPECT_GT(white, 50);
    EXPECT_EQ(shot.at(101, 125), plain.at(101, 125));  // the button image around it stays
}

}  // namespace

namespace {

// A draw size of 0 takes the normal image's own size, so a state without an image cuts the
// whole image's area from the background, not nothing.
TEST_F(KitTest, ADrawSizeOfZeroIsTheNormalImagesOwnSize) {
    T_BROWSER_INFO info = BaseInfo();
    AddButton(info, 0, 100, 100, 0, 0);
    T_BROWSER_BUTTON& b = info.button[0];
    b.nHitCX = 232;
    b.nHitCY = 50;
    for (int sub = 0; sub < SKINKIT_BUTTON_SUBSTATES; ++sub) b.nImage[1][sub] = -1;
    Build(info);
    UpdateWindow(m_wnd.GetSafeHwnd());
    ce::gdi::Image before = WindowImage(m_hMain);
    const uint32_t background = before.at(360, 140);
    ASSERT_NE(before.at(300, 140), background);  // the button image lies there
    Down(300, 140);
    Pump();
    UpdateWindow(m_wnd.GetSafeHwnd());
    ce::gdi::Image pressed = WindowImage(m_hMain);
    EXPECT_EQ(pressed.at(300, 140), background);
    EXPECT_EQ(pressed.at(330, 148), pressed.at(360, 148));
    Up(300, 140);
    Pump();
}

}  // namespace
