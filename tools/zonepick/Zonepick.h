#pragma once
// The DVD loader's region selection: one full-screen window on TWnd with seven region boxes,
// "SET" and exit as skinned buttons; "SET" posts the chosen region code to the disc loader
// found when the window was made.
#include "CSkinButtonSet.h"
#include "TWnd.h"

inline constexpr const WCHAR* ZAL_ZONEPICK = u"ZAL_ZONEPICK";
constexpr int kZoneBoxes = 7;
constexpr int kZoneSetButton = 7, kZoneExitButton = 8, kZoneButtons = 9;
// The region codes of the boxes (there is no region 7).
inline constexpr int kZoneCodes[kZoneBoxes] = {1, 2, 3, 4, 5, 6, 8};

class CRegionSelWnd : public TWnd {
public:
    ~CRegionSelWnd() override;
    // Makes the window, its buttons and font, finds the loader and shows it; false when the
    // window cannot be made.
    bool Start();
    int Chosen() const { return m_nCode; }
    CSkinButtonSet& Buttons() { return m_buttons; }

protected:
    LRESULT ProcessMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void LoadBitmaps();
    void OnClicked(int index);
    void Paint(HWND hwnd);

    CSkinButtonSet m_buttons;
    HWND m_hLoader = nullptr;
    HFONT m_hFont = nullptr;
    HBITMAP m_hBackground = nullptr;
    HBITMAP m_hExit[2] = {};
    HBITMAP m_hSet[2] = {};
    HBITMAP m_hBox[kZoneBoxes][2] = {};
    int m_nCode = -1;  // none chosen
};

// The program (its entry, as the unit calls it): one instance (mutex ZAL_ZONEPICK); 1 when another
// runs, when a window of its title is there already or when the window cannot be made, else 0 after
// the exit button.
int WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR command_line, int show);
