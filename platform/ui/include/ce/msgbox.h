#pragma once
// MessageBox: a small modal top-level window with its buttons, run by a nested message
// loop. The window server records what was asked, and tests or headless runs answer it
// through the server (`unitctl answer-box`).
#include "ce/types.h"

#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_YESNO 0x00000004L
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONHAND 0x00000010L  // drawn as the error icon
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONMASK 0x000000F0L
#define MB_DEFBUTTON1 0x00000000L  // the button that Enter presses and that has the focus
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFMASK 0x00000F00L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L

#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
// The unit has no speaker of its own for it: the window server records the beep (type:
// MB_OK, an MB_ICON value, or 0xFFFFFFFF), and `unitctl beeps` lists it.
BOOL MessageBeep(UINT type);
#define MessageBox MessageBoxW
