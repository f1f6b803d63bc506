#pragma once
// Shared helpers of the radio screens' tests: the radio's skins installed in the unit, a
// frame stand-in and a main-menu stand-in that record what is posted to them, injected
// touches, the composed picture of the frame and the golden pictures.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FakeTunerlink.h"
#include "FreqMem.h"
#include "ce/gdi_image.h"
#include "ce/winuser.h"
#include "skinkit/BrowserWnd.h"

namespace guitest {

struct Note {
    HWND hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
};

// The radio's skin drawer over the generated skins, copied into \ZAL\System\IMG_0.
CSkinDraw& RadioSkinDraw();

class RadioGuiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs this thread's messages until nothing is pending.
    void Pump();
    // Runs messages until pred holds (10 s safety limit).
    bool PumpUntil(const std::function<bool()>& pred);
    void Down(int x, int y);
    void Up(int x, int y);
    void Tap(int x, int y) {
        Down(x, y);
        Up(x, y);
    }
    // What was posted to the frame (hwnd m_hFrame) or the main menu since the last call.
    std::vector<Note> TakeNotes();
    std::vector<Note> TakeNotes(HWND h, UINT msg);
    // The frame's composed picture after every pending paint.
    ce::gdi::Image Shot(HWND hScreen);
    // Display language by locale id ("Sys_Display_GUI_Lang").
    void SetLanguage(DWORD langId);

    HWND m_hFrame = nullptr;
    HWND m_hMainMenu = nullptr;
    HWND m_hPopup = nullptr;  // a popup-screen stand-in that keeps the texts sent to it
    CFreqMem m_FreqMem;
};

// The popup texts received since the last call.
std::vector<std::u16string> TakePopups();

// Compares with radio/app/tests/golden/<name>.png; HEADUNIT_UPDATE_GOLDEN=1 rewrites.
::testing::AssertionResult MatchesGolden(const std::string& name, const ce::gdi::Image& image,
                                         int tolerance = 48);

}  // namespace guitest
