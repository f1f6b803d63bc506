// Creation and destruction, attributes, geometry, z-order, painting state and surfaces.
#include <gtest/gtest.h>

#include <algorithm>

#include "ce/error.h"
#include "ce/ui_control.h"
#include "ce/window_surface.h"
#include "ui_test_util.h"

using namespace uitest;

namespace {

class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        seen().clear();
        register_recorder();
    }
};

// A copy of what a creation message carried. The CREATESTRUCTW is valid only during the message,
// so both the structure and the text of its name are copied out; the pointers inside `cs` may
// dangle later.
struct CreateRecord {
    CREATESTRUCTW cs;
    std::u16string name;
    UINT msg;
};
std::vector<CreateRecord> g_creates;
// What creating_proc answers to WM_CREATE: 0 lets the creation go on, -1 makes it fail. It is
// global, so a test that changes it has to set it back.
LRESULT g_create_result = 0;

// Records the two creation messages and hands the rest to recorder_proc. WM_NCCREATE goes there
// too, after being recorded, while WM_CREATE is answered here. The name must not be null, because
// it is copied into a string.
LRESULT creating_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE || msg == WM_CREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        g_creates.push_back({*cs, cs->lpszName, msg});
        if (msg == WM_CREATE) return g_create_result;
    }
    return recorder_proc(h, msg, wp, lp);
}

TEST_F(Windows, CreateSeesItsCreateStructAndMinusOneFailsTheCreation) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = creating_proc;
    wc.lpszClassName = u"Creating";
    ASSERT_NE(RegisterClassW(&wc), 0);
    // The same name a second time is refused, and the first class stays usable.
    EXPECT_EQ(RegisterClassW(&wc), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

    int param = 5;
    // Created by a lower-case class name: class names match without case.
    HWND ok = CreateWindowExW(0, u"creating", u"ZAL_RADIO", WS_POPUP, 1, 2, 30, 40, nullptr,
                              nullptr, nullptr, &param);
    ASSERT_NE(ok, nullptr);
    // One creation gives exactly two records, WM_NCCREATE and then WM_CREATE.
    ASSERT_EQ(g_creates.size(), 2u);
    EXPECT_EQ(g_creates[0].msg, static_cast<UINT>(WM_NCCREATE));
    EXPECT_EQ(g_creates[1].cs.lpCreateParams, &param);
    EXPECT_EQ(g_creates[1].cs.x, 1);
    EXPECT_EQ(g_creates[1].cs.cy, 40);
    EXPECT_EQ(g_creates[1].name, u"ZAL_RADIO");

    // From here WM_CREATE refuses. CreateWindowExW must return null and leave nothing for
    // FindWindowW, yet the half-made window still gets its WM_DESTROY.
    g_create_result = -1;
    seen().clear();
    HWND failed = CreateWindowExW(0, u"Creating", u"bad", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10,
                                  nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(FindWindowW(nullptr, u"bad"), nullptr);
    bool destroyed = false;
    for (auto& s : seen()) destroyed |= s.msg == WM_DESTROY;
    EXPECT_TRUE(destroyed);
    g_create_result = 0;

    EXPECT_EQ(
        CreateWindowExW(0, u"NoSuchClass", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
        nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST_F(Windows, DestroyReachesTheParentFirstAndTakesTheChildrenAlong) {
    HWND top = make_window(u"top", {0, 0, 100, 100});
    HWND child = make_window(u"", {0, 0, 10, 10}, WS_CHILD | WS_VISIBLE, top, 5);
    HWND grandchild = make_window(u"", {0, 0, 5, 5}, WS_CHILD | WS_VISIBLE, child, 6);
    // Drops the creation messages, so that only those of the destruction are looked at.
    seen().clear();
    ASSERT_TRUE(DestroyWindow(top));
    std::vector<std::pair<HWND, UINT>> destroys;
    for (auto& s : seen())
        if (s.msg == WM_DESTROY) destroys.push_back({s.hwnd, s.msg});
    // One WM_DESTROY for each window of the chain, from the outside in: a parent handles its own
    // while its children still exist.
    ASSERT_EQ(destroys.size(), 3u);
    EXPECT_EQ(destroys[0].first, top);
    EXPECT_EQ(destroys[1].first, child);
    EXPECT_EQ(destroys[2].first, grandchild);
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsWindow(grandchild));
}

TEST_F(Windows, WindowLongsKeepPointersAndIds) {
    HWND top = make_window(u"top", {0, 0, 100, 100});
    HWND child = make_window(u"", {0, 0, 10, 10}, WS_CHILD, top, 1062);
    int object = 0;
    // The Ptr variant is used because a pointer may not fit the 32 bits of a LONG.
    SetWindowLongPtrW(top, GWL_USERDATA, reinterpret_cast<LONG_PTR>(&object));
    EXPECT_EQ(reinterpret_cast<int*>(GetWindowLongPtrW(top, GWL_USERDATA)), &object);
    // The last argument of make_window is the child's id, which GetDlgItem looks up among the
    // parent's children.
    EXPECT_EQ(GetWindowLongW(child, GWL_ID), 1062);
    EXPECT_EQ(GetDlgItem(top, 1062), child);
    EXPECT_EQ(GetParent(child), top);
    EXPECT_EQ(GetParent(top), nullptr);
    LONG style = GetWindowLongW(top, GWL_STYLE);
    EXPECT_TRUE(style & WS_VISIBLE);
    SetWindowLongW(top, GWL_STYLE, style | 0x8);
    // The style must read back whole, with the added bit and all the earlier ones.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(top, GWL_STYLE)), static_cast<DWORD>(style | 0x8));
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(top, GWL_WNDPROC)), &recorder_proc);
}

TEST_F(Windows, CoordinatesOfNestedChildren) {
    HWND top = make_window(u"top", {100, 50, 500, 450});
    HWND child = make_window(u"", {10, 20, 200, 220}, WS_CHILD | WS_VISIBLE, top);
    HWND inner = make_window(u"", {5, 5, 50, 50}, WS_CHILD | WS_VISIBLE, child);
    POINT p{1, 2};
    ClientToScreen(inner, &p);
    // The offsets add up along the chain: 100 + 10 + 5 + 1 = 116 and 50 + 20 + 5 + 2 = 77.
    EXPECT_EQ(p.x, 116);
    EXPECT_EQ(p.y, 77);
    ScreenToClient(child, &p);
    // The child starts at (110, 70) on the screen, so (116, 77) becomes (6, 7).
    EXPECT_EQ(p.x, 6);
    EXPECT_EQ(p.y, 7);
    RECT r{};
    GetWindowRect(inner, &r);
    EXPECT_EQ(r.left, 115);
    EXPECT_EQ(r.right, 160);
    // Client coordinates start at 0, so right and bottom are the size: 200 - 10 and 220 - 20.
    GetClientRect(child, &r);
    EXPECT_EQ(r.right, 190);
    EXPECT_EQ(r.bottom, 200);
    // The deepest window under the point wins. The inner one starts at (115, 75) and the child at
    // (110, 70), so the three points fall on inner, child and top.
    EXPECT_EQ(WindowFromPoint(POINT{120, 80}), inner);
    EXPECT_EQ(WindowFromPoint(POINT{111, 71}), child);
    EXPECT_EQ(WindowFromPoint(POINT{105, 55}), top);
    // This origin is counted from the top-level window and not from the screen: 10 + 5 and 20 + 5.
    auto origin = ce::ui::client_origin(inner);
    EXPECT_EQ(origin.x, 15);
    EXPECT_EQ(origin.y, 25);
}

TEST_F(Windows, FindWindowSeesTopLevelWindowsByTitleOrClassOnly) {
    HWND top = make_window(u"ZAL_MULTIMEDIA", {0, 0, 10, 10}, WS_POPUP);
    make_window(u"ZAL_CHILD", {0, 0, 5, 5}, WS_CHILD, top);
    EXPECT_EQ(FindWindowW(nullptr, u"ZAL_MULTIMEDIA"), top);
    // The class name matches without case, and null stands for any class or any title.
    EXPECT_EQ(FindWindowW(u"recorder", nullptr), top);
    EXPECT_EQ(FindWindowW(u"Recorder", u"ZAL_MULTIMEDIA"), top);
    EXPECT_EQ(FindWindowW(u"Other", u"ZAL_MULTIMEDIA"), nullptr);
    EXPECT_EQ(FindWindowW(nullptr, u"ZAL_CHILD"), nullptr);
    WCHAR buf[64];
    EXPECT_EQ(GetWindowTextW(top, buf, 64), 14);
    EXPECT_EQ(std::u16string(buf), u"ZAL_MULTIMEDIA");
    // Room for four characters includes the terminating zero, so the title is cut to three.
    EXPECT_EQ(GetWindowTextW(top, buf, 4), 3);
    EXPECT_EQ(std::u16string(buf), u"ZAL");
    SetWindowTextW(top, u"ZAL_RADIO");
    EXPECT_EQ(FindWindowW(nullptr, u"ZAL_RADIO"), top);
    EXPECT_EQ(GetClassNameW(top, buf, 64), 8);
}

TEST_F(Windows, ShowHideAndEnableFollowTheirFlags) {
    HWND top = make_window(u"t", {0, 0, 100, 100}, WS_POPUP);
    HWND child = make_window(u"", {0, 0, 10, 10}, WS_CHILD | WS_VISIBLE, top);
    EXPECT_FALSE(IsWindowVisible(child));  // its parent is hidden
    // ShowWindow returns whether the window was visible before, not whether the call worked: FALSE
    // for this first show, TRUE for the hide below.
    EXPECT_FALSE(ShowWindow(top, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(child));
    EXPECT_EQ(GetForegroundWindow(), top);
    EXPECT_TRUE(ShowWindow(top, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(top));
    // The zeros for position and size are ignored because of the NOMOVE and NOSIZE flags; only the
    // visibility changes.
    SetWindowPos(top, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    EXPECT_TRUE(IsWindowVisible(top));
    // EnableWindow returns whether the window was disabled before, so disabling an enabled one
    // gives FALSE and enabling it again gives TRUE.
    EXPECT_FALSE(EnableWindow(child, FALSE));
    EXPECT_FALSE(IsWindowEnabled(child));
    EXPECT_TRUE(EnableWindow(child, TRUE));
}

TEST_F(Windows, MovingAndResizingSendsSizeAndMoveAndReplacesTheSurface) {
    HWND top = make_window(u"t", {0, 0, 100, 100});
    seen().clear();
    MoveWindow(top, 10, 20, 400, 300, TRUE);
    auto msgs = seen_messages(top);
    EXPECT_NE(std::find(msgs.begin(), msgs.end(), static_cast<UINT>(WM_SIZE)), msgs.end());
    EXPECT_NE(std::find(msgs.begin(), msgs.end(), static_cast<UINT>(WM_MOVE)), msgs.end());
    // Asked for after the move: resizing replaces the surface, so a pointer taken earlier must not
    // be used any more.
    auto px = ce::ui::window_pixels(top);
    EXPECT_EQ(px.width, 400);
    EXPECT_EQ(px.height, 300);
    ASSERT_NE(px.pixels, nullptr);
    // Row 299, column 399 is the last pixel of 400 x 300.
    px.pixels[px.stride * 299 + 399] = 0x00FF0000;  // the whole surface is writable
    RECT r{};
    GetWindowRect(top, &r);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.bottom, 320);
}

TEST_F(Windows, UpdateRegionsMergeAndPaintComesOnlyWhenTheQueueIsEmpty) {
    HWND h = make_window(u"p", {0, 0, 200, 200});
    drain();
    seen().clear();
    RECT first{0, 0, 10, 10};
    InvalidateRect(h, &first, FALSE);
    RECT second{50, 50, 60, 70};
    InvalidateRect(h, &second, TRUE);
    RECT u{};
    // The update rectangle is the box around both parts, (0, 0) to (60, 70), though most of it was
    // never invalidated. The FALSE keeps the query from erasing anything.
    EXPECT_TRUE(GetUpdateRect(h, &u, FALSE));
    EXPECT_EQ(u.left, 0);
    EXPECT_EQ(u.right, 60);
    EXPECT_EQ(u.bottom, 70);
    PostMessageW(h, WM_USER, 0, 0);
    drain();
    // The window was invalidated before the post, but WM_PAINT is made only when no posted message
    // is left.
    EXPECT_EQ(seen_messages(h), (std::vector<UINT>{WM_USER, WM_PAINT}));
    EXPECT_FALSE(GetUpdateRect(h, &u, FALSE));

    // BeginPaint's view of it: disjoint rectangles and the erase flag, taken once.
    InvalidateRect(h, &second, TRUE);
    // Asks for no erase, but must not cancel the erase asked for just before.
    InvalidateRect(h, nullptr, FALSE);
    auto take = ce::ui::take_update_region(h);
    EXPECT_TRUE(take.erase);
    EXPECT_EQ(take.bounds.right, 200);
    long area = 0;
    for (auto& r : take.region) area += long(r.right - r.left) * (r.bottom - r.top);
    // Exactly the window's area: the small rectangle lies inside the full one and must not be
    // counted twice.
    EXPECT_EQ(area, 200 * 200);
    // Taking the region empties it, so a second take finds nothing.
    EXPECT_TRUE(ce::ui::take_update_region(h).region.empty());
}

TEST_F(Windows, HiddenWindowsGetNoPaint) {
    HWND h = make_window(u"p", {0, 0, 20, 20}, WS_POPUP);
    InvalidateRect(h, nullptr, FALSE);
    drain();
    auto before = seen_messages(h);
    EXPECT_EQ(std::find(before.begin(), before.end(), static_cast<UINT>(WM_PAINT)), before.end());
    // Showing the window is enough to bring the WM_PAINT that was held back while it was hidden.
    ShowWindow(h, SW_SHOW);
    drain();
    auto msgs = seen_messages(h);
    EXPECT_NE(std::find(msgs.begin(), msgs.end(), static_cast<UINT>(WM_PAINT)), msgs.end());
}

// Sums the rectangles, which gives the covered area only if they do not overlap; a region with
// overlapping parts would fail the sums below.
long area_of(const std::vector<RECT>& rects) {
    long a = 0;
    for (auto& r : rects) a += long(r.right - r.left) * (r.bottom - r.top);
    return a;
}

TEST_F(Windows, VisibleRegionIsClippedByAncestorsHigherSiblingsAndChildren) {
    HWND top = make_window(u"top", {0, 0, 100, 100});
    // Created later means higher: `upper` covers the right half of `lower`.
    HWND lower = make_window(u"", {0, 0, 40, 40}, WS_CHILD | WS_VISIBLE, top);
    HWND upper = make_window(u"", {20, 0, 60, 40}, WS_CHILD | WS_VISIBLE, top);
    HWND inner = make_window(u"", {0, 0, 10, 10}, WS_CHILD | WS_VISIBLE, lower);
    HWND sticking_out = make_window(u"", {90, 90, 130, 130}, WS_CHILD | WS_VISIBLE, top);

    // 1600 less the 20 x 40 under `upper` and the 10 x 10 of its own child leaves 700.
    EXPECT_EQ(area_of(ce::ui::visible_region(lower)), 40 * 40 - 20 * 40 - 10 * 10);
    EXPECT_EQ(area_of(ce::ui::visible_region(upper)), 40 * 40);
    // Only (90, 90) to (100, 100) lies inside the parent.
    EXPECT_EQ(area_of(ce::ui::visible_region(sticking_out)), 10 * 10);
    // `lower` takes away only the 20 x 40 that `upper` does not already cover: 10000 - 1600 - 800
    // - 100 = 7500.
    EXPECT_EQ(area_of(ce::ui::visible_region(top)), 100 * 100 - 40 * 40 - 40 * 20 - 10 * 10);
    // Raising `lower` turns the overlap round: now `upper` loses the shared 20 x 40.
    SetWindowPos(lower, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(area_of(ce::ui::visible_region(upper)), 40 * 40 - 20 * 40);
    ShowWindow(inner, SW_HIDE);
    // With its child hidden and nothing above it, `lower` gets its full area back.
    EXPECT_EQ(area_of(ce::ui::visible_region(lower)), 40 * 40);
    EXPECT_TRUE(ce::ui::visible_region(inner).empty());
}

// A dialog owned by a tool's main window stays in front of it, also when the main window
// puts itself topmost again on a timer or is brought to the foreground.
TEST_F(Windows, AnOwnedWindowStaysInFrontOfItsOwner) {
    // The top-level windows of this test, front to back.
    auto order = [](std::initializer_list<HWND> mine) {
        // The list can hold windows of others, so it is filtered to the given ones; its
        // front-to-back order is kept.
        std::vector<HWND> out;
        for (const auto& w : ce::ui::control::windows())
            if (std::find(mine.begin(), mine.end(), w.hwnd) != mine.end()) out.push_back(w.hwnd);
        return out;
    };
    HWND owner = make_window(u"owner", {0, 0, 400, 300});
    SetWindowPos(owner, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    HWND dialog = make_window(u"dialog", {50, 50, 250, 200}, WS_POPUP | WS_VISIBLE, owner);
    HWND inner = make_window(u"inner", {60, 60, 160, 160}, WS_POPUP | WS_VISIBLE, dialog);
    // Created last, but it is not topmost, so it starts behind the whole owner chain.
    HWND other = make_window(u"other", {0, 0, 800, 480});
    using V = std::vector<HWND>;
    EXPECT_EQ(order({owner, dialog, inner, other}), (V{inner, dialog, owner, other}));
    // Putting the owner at the front of its band must carry the dialog, and the window that the
    // dialog owns, in front of it again.
    SetWindowPos(owner, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(order({owner, dialog, inner, other}), (V{inner, dialog, owner, other}));
    SetForegroundWindow(owner);
    EXPECT_EQ(order({owner, dialog, inner, other}), (V{inner, dialog, owner, other}));
    // Sent to the back of its band, the dialog stays in front of its owner.
    SetWindowPos(dialog, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(order({owner, dialog, inner, other}), (V{inner, dialog, owner, other}));
    // The owner in the plain band: what it owns follows it there, behind a topmost window.
    SetWindowPos(other, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // Leaving the topmost band takes the owned windows along, so `other`, now topmost, is in front
    // of all three.
    SetWindowPos(owner, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(order({owner, dialog, inner, other}), (V{other, inner, dialog, owner}));
    DestroyWindow(other);
    // From the innermost owned window outwards, because destroying an owner also destroys what it
    // owns and would leave the later handles stale.
    DestroyWindow(inner);
    DestroyWindow(dialog);
    DestroyWindow(owner);
}

TEST_F(Windows, HidingAChildRepaintsWhatItUncovered) {
    HWND top = make_window(u"top", {0, 0, 100, 100});
    HWND child = make_window(u"", {10, 10, 30, 30}, WS_CHILD | WS_VISIBLE, top);
    // Uses up the first paint, so the update rectangle below comes from hiding the child alone.
    drain();
    ShowWindow(child, SW_HIDE);
    RECT u{};
    ASSERT_TRUE(GetUpdateRect(top, &u, FALSE));
    // The parent has to repaint just the child's old place, (10, 10) to (30, 30).
    EXPECT_EQ(u.left, 10);
    EXPECT_EQ(u.bottom, 30);
}

}  // namespace
