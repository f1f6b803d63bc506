/*
 * Runs a screen under test as a child of a main window and drives it with injected input. SetUp
 * makes the main window, then Build creates the screen and puts CountingProc in front of its
 * window procedure. Down, Up and Key inject an event and pump messages until the count rises, so
 * the screen has handled it when they return. Notifications sent back arrive in MainProc, collect
 * in g_notes and are fetched with TakeNotes. The remaining helpers fill descriptors from the test
 * skin and compare window pixels with golden pictures.
 */
#include "KitTestSupport.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "ce/gdi_golden.h"
#include "ce/pump.h"
#include "ce/runtime.h"
#include "ce/testing.h"
#include "ce/ui_control.h"
#include "ce/window_surface.h"

namespace fs = std::filesystem;

namespace kittest {
namespace {

// Kept outside the fixture because MainProc has no test object to reach; SetUp clears it for each
// test.
std::vector<Note> g_notes;
// It is never reset, so a wait compares it with a value read beforehand.
std::atomic<int> g_handled{0};  // touch and key messages the screen has finished
// There is room for one procedure, so input is counted for one built screen at a time.
WNDPROC g_screenProc = nullptr;

LRESULT MainProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    // From 0xC000 on, message numbers belong to registered window messages, which are not the
    // kit's notifications.
    if (msg >= WM_APP && msg < 0xC000) {
        g_notes.push_back({msg, wp, lp});
        return 0;
    }
    if (msg == WM_PAINT) {
        // Without this the window would stay invalid and WM_PAINT would keep coming.
        ValidateRect(h, nullptr);
        return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

// Counts the input messages the screen has handled, so a test knows when one is through.
LRESULT CountingProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    LRESULT r = CallWindowProcW(g_screenProc, h, msg, wp, lp);
    // The second of two quick presses can arrive as a double-click in place of a button-down, so
    // it must count too or Down would wait in vain. Key releases are not counted.
    if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP || msg == WM_KEYDOWN ||
        msg == WM_LBUTTONDBLCLK) {
        ++g_handled;
    }
    return r;
}

T_SKIN_IMAGE g_testSkin[] = {
    {IMG_BG, 0, 0, u"skinkit\\bg_demo.bmp", nullptr},
    {IMG_BTN_N, 0, 0, u"skinkit\\btn_wide_n.bmp", nullptr},
    {IMG_BTN_P, 0, 0, u"skinkit\\btn_wide_p.bmp", nullptr},
    {IMG_BTN_F, 0, 0, u"skinkit\\btn_wide_f.bmp", nullptr},
    {IMG_LIST_BG, 0, 0, u"skinkit\\list_bg.bmp", nullptr},
    {IMG_ROW_SEL, 0, 0, u"skinkit\\row_sel.bmp", nullptr},
    {IMG_THUMB, 0, 0, u"skinkit\\scroll_thumb.bmp", nullptr},
    {IMG_SIGNAL, 600, 10, u"skinkit\\signal.bmp", nullptr},
    {-1, 0, 0, u"", nullptr},
};

}  // namespace

std::string to_string(const Note& n) {
    return "{WM_APP+" + std::to_string(n.msg - WM_APP) + ", " + std::to_string(n.wp) + ", " +
           std::to_string(n.lp) + "}";
}

void PrintTo(const Note& n, std::ostream* os) {
    *os << to_string(n);
}

void InstallTestSkins() {
    fs::path to = ce::runtime::root_dir() / "ZAL" / "System" / "IMG_0" / "skinkit";
    // An existing folder is taken as complete, so changed skin files are copied only once it has
    // been removed.
    if (fs::exists(to)) return;
    fs::create_directories(to.parent_path());
    fs::copy(fs::path(HU_SKIN_IMG_ROOT) / "skinkit", to, fs::copy_options::recursive);
}

CSkinDraw& TestSkinDraw() {
    static CSkinDraw draw(g_testSkin, u"\\ZAL\\System\\IMG_0\\%s");
    // The files have to be in place before the load looks for them.
    InstallTestSkins();
    draw.LoadImages();
    return draw;
}

T_BROWSER_INFO BaseInfo() {
    T_BROWSER_INFO info{};
    info.pSkinDraw = &TestSkinDraw();
    info.nBgImage = IMG_BG;
    info.uMsgButtonDown = MSG_DOWN;
    info.uMsgButtonUp = MSG_UP;
    info.uMsgListSelect = MSG_SELECT;
    info.uMsgListEdge = MSG_EDGE;
    info.uMsgBgDown = MSG_BG_DOWN;
    info.uMsgBgUp = MSG_BG_UP;
    info.nKeyPrev = VK_LEFT;
    info.nKeyNext = VK_RIGHT;
    info.nKeyEnter = VK_RETURN;
    info.nKeyListUp = VK_UP;
    info.nKeyListDown = VK_DOWN;
    return info;
}

void AddButton(T_BROWSER_INFO& info, int i, int x, int y, int cx, int cy) {
    // i is not checked, so it must be a valid index into info.button.
    T_BROWSER_BUTTON& b = info.button[i];
    SetBrowserButton(b, x, y, cx, cy, IMG_BTN_N, IMG_BTN_P, IMG_BTN_F);
    b.nZOrder = i;
}

void AddList(T_BROWSER_INFO& info, int x, int y, int rows) {
    T_BROWSER_LIST& l = info.list;
    l.bUse = 1;
    l.bInitShow = 1;
    l.nBgImage = -1;
    l.nX = x;
    l.nY = y;
    l.nCX = 300;
    // Three rows make a list 120 high, matching the row pitch of 40.
    l.nCY = rows * 40;
    l.nRowsPerPage = rows;
    l.nRowCX = 300;
    l.nRowPitch = 40;
    l.nTextLeft = 10;
    l.nTextRight = 290;
    l.nTextBottom = 40;
    l.uFormat = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
    for (auto& s : l.style) {
        s.nImage = -1;
        s.crText = RGB(0xEE, 0xEE, 0xEE);
        s.nHeight = 18;
    }
    // The other styles keep -1, an ID that no picture has.
    l.style[1].nImage = IMG_ROW_SEL;
}

void KitTest::SetUp() {
    g_notes.clear();
    // Registering the same class name twice fails, so the static runs this once for all tests in
    // the process.
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = MainProc;
        wc.lpszClassName = u"KitMain";
        return RegisterClassW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    m_hMain = CreateWindowExW(0, u"KitMain", u"KitMain", WS_POPUP | WS_VISIBLE, 0, 0, 800, 480,
                              nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(m_hMain, nullptr);
    CBrowserWnd::SetMainWnd(m_hMain);
}

void KitTest::TearDown() {
    if (m_hMain) DestroyWindow(m_hMain);
}

void KitTest::Build(const T_BROWSER_INFO& info, int cx, int cy) {
    m_wnd.SetInfo(&info);
    ASSERT_TRUE(m_wnd.Create(m_hMain, 0, 0, cx, cy, 1));
    HWND h = m_wnd.GetSafeHwnd();
    // The screen's own procedure must be stored before the swap, because CountingProc calls
    // through it from the first message on.
    g_screenProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(h, GWL_WNDPROC));
    SetWindowLongPtrW(h, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&CountingProc));
    SetForegroundWindow(m_hMain);
    // Keyboard messages go to the window with the focus, so Key depends on this.
    SetFocus(h);
    Pump();
}

void KitTest::AddRows(int count, const char16_t* prefix) {
    for (int r = 0; r < count; ++r) {
        CBrowserListItem item;
        // The letters repeat after 26 rows: rows 0 and 26 both end in "A", but their dwData of
        // 1000 and 1026 tells them apart.
        item.strText = std::u16string(prefix) + std::u16string(1, u'A' + r % 26);
        item.dwData = 1000 + static_cast<DWORD>(r);
        m_wnd.List_AddItem(item);
    }
}

bool PumpUntil(const std::function<bool()>& pred) {
    // Draining first means that even a predicate that already holds lets waiting messages through.
    ce::testing::drain(ce::testing::Translate::yes);
    return ce::testing::pump_until(pred, std::chrono::seconds(10), ce::testing::Translate::yes);
}

void KitTest::Pump() {
    ce::testing::drain(ce::testing::Translate::yes);
}

void KitTest::Down(int x, int y) {
    // Read before the touch is injected; read later, it could already include this touch, and the
    // wait would run to its limit.
    int before = g_handled;
    ce::ui::control::touch(ce::ui::control::Touch::Down, x, y);
    ASSERT_TRUE(PumpUntil([&] { return g_handled > before; })) << "touch-down lost";
    Pump();
}

void KitTest::Up(int x, int y) {
    int before = g_handled;
    ce::ui::control::touch(ce::ui::control::Touch::Up, x, y);
    ASSERT_TRUE(PumpUntil([&] { return g_handled > before; })) << "touch-up lost";
    Pump();
}

void KitTest::Key(UINT vk) {
    int before = g_handled;
    ce::ui::control::key(vk, true);
    ASSERT_TRUE(PumpUntil([&] { return g_handled > before; })) << "key lost";
    // CountingProc does not count the release, so it is only pumped through, with no wait on the
    // counter.
    ce::ui::control::key(vk, false);
    Pump();
}

std::vector<Note> KitTest::TakeNotes() {
    // Notifications still in the queue must reach MainProc before the list is taken.
    Pump();
    std::vector<Note> out;
    // The swap leaves g_notes empty, so the next call returns only newer notes.
    out.swap(g_notes);
    return out;
}

ce::gdi::Image WindowImage(HWND hTop) {
    ce::ui::PixelBuffer pb = ce::ui::window_pixels(hTop);
    return ce::gdi::image_of({pb.pixels, pb.width, pb.height, pb.stride});
}

::testing::AssertionResult MatchesGolden(const std::string& name, const ce::gdi::Image& image,
                                         int tolerance) {
    auto problem = ce::gdi::compare_golden(
        ce::testing::source_dir() / "common/skinkit/tests/golden" / (name + ".png"), image,
        tolerance);
    // An empty result means a match; otherwise it holds the text of the difference.
    if (!problem) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << name << ": " << *problem;
}

}  // namespace kittest
