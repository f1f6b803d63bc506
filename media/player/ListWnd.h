#pragma once
// cListWnd: the storage browser. It lists a folder of a storage (sub-folders, then the
// files of the source), walks folders and storages, fills the playback screen's play list
// and finds something to play: the saved resume point of a storage, or its first file.
#include <string>

#include "FolderList.h"
#include "ce/soc_filters.h"
#include "ce/thread.h"
#include "ce/types.h"
#include "ce/window.h"
#include "skinkit/BrowserWnd.h"

enum : UINT {
    UM_LIST_BUTTON_UP = 0x432,
    UM_LIST_BUTTON_DOWN = 0x433,
    UM_LIST_TOUCH_OUT = 0x434,
    UM_LIST_BG_DOWN = 0x435,
    UM_LIST_SELECT = 0x436,
};
enum : int {
    LSB_SCROLL_UP = 1,
    LSB_SCROLL_DOWN = 2,
    LSB_MUSIC = 3,
    LSB_MOVIE = 4,
    LSB_FOLDER_UP = 5,
    LSB_BACK = 6,
    LSB_SDCARD = 7,
    LSB_MULTICARD = 8,
    LSB_USB1 = 9,
    LSB_USB4 = 12,
};

class cListWnd {
public:
    BOOL Create(HWND hFrame, CSkinDrawBase* pSkinDraw);
    // The list screen's descriptor as Create hands it to its window (`darkSelection`: the
    // chosen row's text is black, for buyer 30), also for a worker that gets the first paint
    // ready.
    static void Describe(T_BROWSER_INFO& info, CSkinDrawBase* pSkinDraw, bool darkSelection);
    void SearchFileEx(const std::u16string& folder, int source, BOOL redraw);
    void SearchFile(const std::u16string& folder);
    void SrcChange(const std::u16string& folder, int source);
    void ToggleMediaSrc();
    void AutoPlay(const std::u16string& root);
    void Resume(int id);
    void ListShow();
    void ListHide();
    void SetListIndex(int index);
    // Selects a row and shows its page.
    void UpdateListIndexEx(int row);
    void OnButtonDown(int button);
    void OnButtonUp(int button);
    void OnListSelect(int row);
    void MoveSelection(BOOL forward);
    void KeyPage(BOOL up);
    void ActivateSelection();
    void ScrollPage(BOOL up);
    void UpdateStorageButtons();
    void MarkCurrentStorage();
    void UpdateLanguage();
    void ReleaseButtons(BOOL pressed);
    void ClearList();
    int FillPlayList();
    void SetPage(int page);

    BOOL IsShown() const { return m_bShown; }
    BOOL IsPlayFolder() const;
    BOOL IsSameSource() const { return m_nShownSource == m_nListSource; }
    BOOL HasRows() const { return !m_Listing.rows.empty(); }
    const std::u16string& CurrentFolder() const { return m_szCurFolder; }
    // The pending resume position (timer 222 and the play step take it once).
    int ResumeIndexPending() const { return m_nResumeIndex; }
    DWORD TakeResumePosition();
    CBrowserWnd& Wnd() { return m_Wnd; }
    HWND ScrollBarWnd() const { return m_hScrollBar; }
    // The scroll bar's window procedure, and its drawing.
    static LRESULT CALLBACK ScrollBarProc(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp);
    void DrawScrollBar(HWND hWnd);
    int PageCount() const { return m_nPageCount; }
    const T_FOLDER_LISTING& Listing() const { return m_Listing; }

private:
    void FillRows(BOOL keepSelection);
    void TellScrollBar();
    void MoveParentDir();
    void ListSelected(int row);
    // The selected rows' text colour, for the customer whose selection image is light.
    void SetSelectedRowColour(COLORREF colour);

    T_FOLDER_LISTING m_Listing;
    int m_nListSource = 0;
    std::u16string m_szCurFolder;
    std::u16string m_szPlayFolder;
    BOOL m_bEmpty = TRUE;
    std::u16string m_szFoundFile, m_szFoundFolder, m_szRememberedFolder;
    BOOL m_bShown = FALSE;
    HWND m_hScrollBar = nullptr;
    int m_nPageCount = 1;
    int m_nCurPage = 0;
    int m_nCurRow = 0;
    int m_nSavedRow = 0;
    int m_nShownSource = 0;
    int m_nResumeIndex = -1;
    DWORD m_dwResumePosition = 0;
    HWND m_hFrame = nullptr;
    BOOL m_bDarkSelection = FALSE;  // BuyerInfo 30: dark text on the selected row
    CBrowserWnd m_Wnd;
};

extern cListWnd g_ListWnd;
