#pragma once
// Shared helpers of the kit's tests: the kit's test skin installed in the unit, a main
// window that records the notifications posted to it, a screen under test with injected
// touches and keys, screen pictures and golden images.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ce/gdi_image.h"
#include "ce/winuser.h"
#include "skinkit/BrowserWnd.h"

namespace kittest {

// Skin ids of the kit's test skin (unit/skin/tables/skinkit.skin).
enum {
    IMG_BG = 0,
    IMG_BTN_N = 1,
    IMG_BTN_P = 2,
    IMG_BTN_F = 3,
    IMG_LIST_BG = 11,
    IMG_ROW_SEL = 12,
    IMG_THUMB = 17,
    IMG_SIGNAL = 18,
};

// Notification numbers the test descriptors use.
enum : UINT {
    MSG_DOWN = WM_APP + 1,
    MSG_UP,
    MSG_SELECT,
    MSG_EDGE,
    MSG_BG_DOWN,
    MSG_BG_UP,
    MSG_SCROLL_POS,
};

struct Note {
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    bool operator==(const Note&) const = default;
};
std::string to_string(const Note& n);
void PrintTo(const Note& n, std::ostream* os);

// Copies the generated test skin into the unit's \ZAL\System\IMG_0.
void InstallTestSkins();
// The test skin's drawing object (loaded on first use).
CSkinDraw& TestSkinDraw();

// A zeroed descriptor with the test skin, the background and every notification set.
T_BROWSER_INFO BaseInfo();
// Button i at (x, y) of size cx x cy with the test skin's wide button images.
void AddButton(T_BROWSER_INFO& info, int i, int x, int y, int cx = 100, int cy = 50);
// A list of `rows` rows per page, 40 high, at (x, y) 300 wide.
void AddList(T_BROWSER_INFO& info, int x, int y, int rows);

class KitTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the screen as a child of the main window over (0, 0, cx, cy).
    void Build(const T_BROWSER_INFO& info, int cx = 400, int cy = 300);
    void AddRows(int count, const char16_t* prefix = u"Row ");

    void Down(int x, int y);
    void Up(int x, int y);
    void Tap(int x, int y) {
        Down(x, y);
        Up(x, y);
    }
    void Key(UINT vk);
    // Runs this thread's messages until the notifications posted so far are in.
    void Pump();
    // The notifications recorded since the last call.
    std::vector<Note> TakeNotes();

    HWND m_hMain = nullptr;
    CBrowserWnd m_wnd;
};

// Runs this thread's messages until `pred` holds (a safety limit of 10 s).
bool PumpUntil(const std::function<bool()>& pred);

// The composed pixels of a top-level window's surface.
ce::gdi::Image WindowImage(HWND hTop);

// Compares with common/skinkit/tests/golden/<name>.png; HEADUNIT_UPDATE_GOLDEN=1 rewrites.
::testing::AssertionResult MatchesGolden(const std::string& name, const ce::gdi::Image& image,
                                         int tolerance);

}  // namespace kittest
