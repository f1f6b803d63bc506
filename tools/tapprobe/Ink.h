#pragma once
// The stylus-path test: a plain window ("InkMainWndClass", title "Ink") with a command bar
// that draws each stroke from the platform's high-rate touch samples and shows the last
// sample's coordinates.
#include "ce/winuser.h"

inline constexpr const WCHAR* kInkClass = u"InkMainWndClass";
inline constexpr const WCHAR* kInkTitle = u"Ink";
inline constexpr UINT IDM_INK_EXIT = 1001;
inline constexpr UINT IDM_INK_CLEAR = 1101;
inline constexpr UINT kInkBatch = 48;  // samples asked for at a time

// A touch sample (screen, four times the pixel resolution) in client coordinates.
POINT InkToClient(POINT sample, POINT origin);
// "x = %03d y = %03d".
void InkCoordinates(POINT p, WCHAR (&text)[32]);

LRESULT InkWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Registers the class (once) and makes the window, shown; null when it cannot.
HWND CreateInkWindow(HINSTANCE instance);
// The program: the window and its message loop; the quit code.
int InkMain(HINSTANCE instance);
