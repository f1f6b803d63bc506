#pragma once
// Framekit_ce: the maker's window library that the viewer and the region selection are built
// on. TWnd binds a C++ object to a window: Create registers the window class on demand (a
// default class for a null class name), binds the object before the window's WM_CREATE and
// routes every message of the window to the object's ProcessMessage. The base
// ProcessMessage is the default window procedure: it posts no WM_QUIT, so a program ends
// its own message loop. Classes are registered with double taps delivered.
#include "ce/gdi.h"
#include "ce/window.h"

#define FRAMEKIT_API __attribute__((visibility("default")))

class FRAMEKIT_API TWnd {
public:
    TWnd() = default;
    TWnd(const TWnd&) = delete;
    TWnd& operator=(const TWnd&) = delete;
    // A window still there is destroyed, without calling back into the object.
    virtual ~TWnd();

    // The window handle, or 0 when the window cannot be made or its WM_CREATE refused it.
    HWND Create(LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                int height, HWND parent, HMENU menu, HINSTANCE instance);

    HWND GetHandle() const { return m_hWnd; }
    // The object bound to `hwnd`, null for a window of no TWnd.
    static TWnd* FromHandle(HWND hwnd);

    // The window procedure of every TWnd class.
    static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    // The class registered for a null class name.
    static constexpr const WCHAR* kDefaultClass = u"TWnd";

protected:
    // The object's messages; the base hands them to DefWindowProc.
    virtual LRESULT ProcessMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    HWND m_hWnd = nullptr;
};

// The bitmap drawn with its top-left corner at (x, y): whole, stretched into width x
// height, or its part at (srcX, srcY) of width x height. FALSE for a null DC or bitmap.
FRAMEKIT_API BOOL DrawBitmap(HDC hdc, int x, int y, HBITMAP bitmap);
FRAMEKIT_API BOOL DrawBitmap(HDC hdc, int x, int y, int width, int height, HBITMAP bitmap);
FRAMEKIT_API BOOL DrawBitmap(HDC hdc, int x, int y, int width, int height, HBITMAP bitmap, int srcX,
                             int srcY);
