#include "GuiTestSupport.h"
#include "RadioSkins.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "Gui_Radio_Screen.h"
#include "ce/gdi_golden.h"
#include "ce/pump.h"
#include "ce/runtime.h"
#include "ce/systime.h"
#include "ce/testing.h"
#include "ce/ui_control.h"
#include "ce/window_surface.h"
#include "system/UnitProtocol.h"
#include "system/UnitReports.h"

namespace guitest {
namespace {

std::vector<Note> g_notes;
std::vector<std::u16string> g_popups;

LRESULT RecordingProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    // WM_USER to 0xBFFF holds the private messages; registered messages start at 0xC000 and go to
    // the default procedure.
    if (msg >= WM_USER && msg < 0xC000) {
        g_notes.push_back({h, msg, wp, lp});
        return 0;
    }
    if (msg == WM_COPYDATA) {
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
        // The size must match exactly before lpData is read as a T_POPUP_TEXT. Other copy-data is
        // answered with 1 as well, but not kept.
        if (cds && cds->dwData == CDS_POPUP_TEXT && cds->cbData == sizeof(T_POPUP_TEXT)) {
            const auto* rec = static_cast<const T_POPUP_TEXT*>(cds->lpData);
            g_popups.emplace_back(rec->text);
        }
        return 1;
    }
    if (msg == WM_TIMER) {
        g_notes.push_back({h, msg, wp, lp});
        return 0;
    }
    if (msg == WM_PAINT) {
        // Without this the window would stay invalid and WM_PAINT would keep coming, so the queue
        // would never run empty.
        ValidateRect(h, nullptr);
        return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace

CSkinDraw& RadioSkinDraw() {
    static CSkinDraw draw(RadioSkinTable(), u"\\ZAL\\System\\img_0\\radio\\%s");
    // The skins must be in place before LoadImages reads them. The drawer itself is built once and
    // shared by later callers.
    InstallRadioSkins();
    draw.LoadImages();
    return draw;
}

std::vector<std::u16string> TakePopups() {
    std::vector<std::u16string> out;
    // Swapping with an empty vector hands over the texts and clears the list in one step.
    out.swap(g_popups);
    return out;
}

void RadioGuiTest::SetUp() {
    g_notes.clear();
    g_popups.clear();
    fake_tunerlink::reset();
    // The status strip shows the unit's time: a fixed one keeps the pictures still.
    SYSTEMTIME t{};
    t.wYear = 2026;
    t.wMonth = 3;
    t.wDay = 14;
    t.wHour = 9;
    t.wMinute = 41;
    SetLocalTime(&t);
    // The static limits registration to once per process, since registering the same class name
    // again would fail.
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = RecordingProc;
        wc.lpszClassName = u"RadioGuiTestFrame";
        return RegisterClassW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    m_hMainMenu = CreateWindowExW(0, u"RadioGuiTestFrame", ZAL_MAINMENU, WS_POPUP, 0, 0, 10, 10,
                                  nullptr, nullptr, nullptr, nullptr);
    m_hPopup = CreateWindowExW(0, u"RadioGuiTestFrame", ZAL_POPUPSCREEN, WS_POPUP, 0, 0, 10, 10,
                               nullptr, nullptr, nullptr, nullptr);
    m_hFrame = CreateWindowExW(0, u"RadioGuiTestFrame", ZAL_RADIO, WS_POPUP | WS_VISIBLE, 0, 0, 800,
                               480, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(m_hFrame, nullptr);
    CBrowserWnd::SetMainWnd(m_hFrame);
    RadioSkinDraw();
    m_FreqMem.SetRegion(0, 1);
    m_FreqMem.SetDefault();
}

void RadioGuiTest::TearDown() {
    if (m_hFrame) DestroyWindow(m_hFrame);
    if (m_hMainMenu) DestroyWindow(m_hMainMenu);
    if (m_hPopup) DestroyWindow(m_hPopup);
}

void RadioGuiTest::Pump() {
    ce::testing::drain(ce::testing::Translate::yes);
}

bool RadioGuiTest::PumpUntil(const std::function<bool()>& pred) {
    Pump();
    return ce::testing::pump_until(pred, std::chrono::seconds(10), ce::testing::Translate::yes);
}

void RadioGuiTest::Down(int x, int y) {
    ce::ui::control::touch(ce::ui::control::Touch::Down, x, y);
    Pump();
}

void RadioGuiTest::Up(int x, int y) {
    ce::ui::control::touch(ce::ui::control::Touch::Up, x, y);
    Pump();
}

std::vector<Note> RadioGuiTest::TakeNotes() {
    Pump();
    std::vector<Note> out;
    out.swap(g_notes);
    return out;
}

// This empties the whole list, so notes for other windows or messages are lost. A test that needs
// several kinds should take all notes once and filter them itself.
std::vector<Note> RadioGuiTest::TakeNotes(HWND h, UINT msg) {
    std::vector<Note> out;
    for (const Note& n : TakeNotes())
        if (n.hwnd == h && n.msg == msg) out.push_back(n);
    return out;
}

// The first pump lets queued work invalidate the screen, UpdateWindow paints it at once, and the
// second pump handles anything the painting posted.
ce::gdi::Image RadioGuiTest::Shot(HWND hScreen) {
    Pump();
    if (hScreen) UpdateWindow(hScreen);
    Pump();
    ce::ui::PixelBuffer pb = ce::ui::window_pixels(m_hFrame);
    return ce::gdi::image_of({pb.pixels, pb.width, pb.height, pb.stride});
}

void RadioGuiTest::SetLanguage(DWORD langId) {
    WriteSharedDword(REG_KEY_SYSTEMINFO, REG_SYS_DISPLAY_GUI_LANG, langId);
}

::testing::AssertionResult MatchesGolden(const std::string& name, const ce::gdi::Image& image,
                                         int tolerance) {
    auto problem = ce::gdi::compare_golden(
        ce::testing::source_dir() / "radio/app/tests/golden" / (name + ".png"), image, tolerance);
    if (!problem) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << name << ": " << *problem;
}

}  // namespace guitest
