#pragma once
// cMsgPopup: the player's message box, 380 x 190 over the screen, two lines and an icon.
// Most messages hide themselves after 2 or 3 seconds; the no-media ones stay.
#include <string>

#include "ce/types.h"
#include "skinkit/BrowserWnd.h"

class cMsgPopup {
public:
    BOOL Create(HWND hFrame, CSkinDrawBase* pSkinDraw);
    // The popup's descriptor as Create hands it to its window, also for a worker.
    static void Describe(T_BROWSER_INFO& info, CSkinDrawBase* pSkinDraw);
    void ShowMessage(int kind, LPCWSTR text);
    void Show();
    void Hide();
    void HideNow();
    void Refresh();
    int Kind() const { return m_nKind; }
    BOOL IsShown() const { return m_bShown; }
    int X() const { return m_nX; }
    CBrowserWnd& Wnd() { return m_Wnd; }

private:
    void SetIcon(int icon);
    HWND m_hFrame = nullptr;
    int m_nX = 210;
    int m_nKind = 0;
    BOOL m_bShown = FALSE;
    CBrowserWnd m_Wnd;
};

extern cMsgPopup g_MsgPopup;
