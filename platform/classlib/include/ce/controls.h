#pragma once
// The controls' window classes ("STATIC", "BUTTON", "EDIT", "LISTBOX", "COMBOBOX",
// "msctls_trackbar32", "msctls_progress32", "SysListView32", "CommandBar"; constants in
// ce/ui_controls.h), menus built in code, and the command bar that shows them. The class
// library registers the classes for its application; a program of its own calls
// InitCommonControls once before it makes a control.
#include "ce/winuser.h"

void InitCommonControls();

HMENU CreateMenu();
HMENU CreatePopupMenu();
// MF_STRING with a command id, MF_POPUP with a popup menu as `id_or_popup` (owned by the
// menu from then on), MF_SEPARATOR; MF_GRAYED shows an item that cannot be chosen.
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id_or_popup, LPCWSTR text);
BOOL DestroyMenu(HMENU menu);
#define AppendMenu AppendMenuW

// A command bar across the top of `parent`: its menus open on a touch, and a chosen item
// posts WM_COMMAND (id, 0) to the parent.
HWND CommandBar_Create(HINSTANCE instance, HWND parent, int id);
// With a null instance `menu` is an HMENU built in code (the unit carries no resources);
// the bar takes it over.
BOOL CommandBar_InsertMenubarEx(HWND bar, HINSTANCE instance, LPWSTR menu, WORD button);
int CommandBar_Height(HWND bar);
BOOL CommandBar_Show(HWND bar, BOOL show);
inline void CommandBar_Destroy(HWND bar) {
    DestroyWindow(bar);
}
