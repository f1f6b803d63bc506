#pragma once
// The look of the unit's windows in one place: the window system's own (message boxes, the
// file chooser), the class library's dialogs and its controls. The colours of faces, edges,
// text, captions and selections, the controls' default font (a Hangul face, legible on
// the 800 x 480 screen) and the few drawing steps they share. Pressed, checked, focused
// and disabled each have a look of their own.
#include <string_view>

#include "ce/gdi.h"

namespace ce::ui::theme {

// COLORREF is 0x00BBGGRR.
inline constexpr COLORREF kFace = RGB(232, 232, 232);  // dialogs and statics
inline constexpr COLORREF kText = RGB(32, 32, 32);
inline constexpr COLORREF kDisabledText = RGB(150, 150, 150);
inline constexpr COLORREF kEdge = RGB(64, 72, 80);
inline constexpr COLORREF kDisabledEdge = RGB(176, 176, 176);
inline constexpr COLORREF kButtonFace = RGB(200, 208, 216);
inline constexpr COLORREF kButtonPressed = RGB(136, 152, 168);  // held down
inline constexpr COLORREF kDisabledFace = RGB(222, 222, 222);
inline constexpr COLORREF kField = RGB(255, 255, 255);  // edits and lists
inline constexpr COLORREF kReadOnlyField = RGB(236, 236, 230);
inline constexpr COLORREF kFocus = RGB(32, 112, 208);  // the focus ring, the caret
inline constexpr COLORREF kSelection = RGB(32, 112, 208);
inline constexpr COLORREF kSelectionText = RGB(255, 255, 255);
inline constexpr COLORREF kCheckMark = RGB(32, 112, 208);
inline constexpr COLORREF kChannel = RGB(170, 176, 184);  // trackbar and progress
inline constexpr COLORREF kBar = RGB(48, 160, 88);
inline constexpr COLORREF kHeader = RGB(208, 214, 220);  // list view headers, menus
inline constexpr COLORREF kGrid = RGB(200, 200, 200);
inline constexpr COLORREF kCaptionBar = RGB(48, 66, 90);  // dialogs' and boxes' captions
inline constexpr COLORREF kCaptionText = RGB(255, 255, 255);
inline constexpr COLORREF kCloseFace = RGB(176, 48, 48);  // a caption's close box
inline constexpr COLORREF kClosePressed = RGB(120, 24, 24);

inline constexpr int kFontHeight = 17;       // pixels, the controls' default
inline constexpr int kDenseFontHeight = 13;  // list views, whose columns are narrow
inline constexpr int kEdgeWidth = 1;
inline constexpr int kFocusWidth = 2;
inline constexpr int kScrollBarWidth = 22;  // wide enough for a finger
inline constexpr int kItemHeight = 24;      // list and menu lines at the default font

// The controls' default font: "굴림" of kFontHeight, normal weight. Lives for the process.
HFONT default_font();
HFONT dense_font();  // the same face at kDenseFontHeight

void fill(HDC dc, const RECT& r, COLORREF colour);
// A frame `width` pixels wide just inside `r`.
void frame(HDC dc, const RECT& r, int width, COLORREF colour);
// Text in `r` with DrawText's `format` (DT_NOPREFIX keeps "&" as it is), transparent.
void text(HDC dc, std::u16string_view s, RECT r, UINT format, HFONT font, COLORREF colour);
// The height of a line of `font` in pixels.
int line_height(HDC dc, HFONT font);

}  // namespace ce::ui::theme
