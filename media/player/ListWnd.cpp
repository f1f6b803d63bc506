#include "ListWnd.h"

#include "ClipdeckSkin.h"
#include "MainScreen.h"
#include "MsgPopup.h"
#include "PlayerLayouts.h"
#include "PlayerSettings.h"
#include "PlayerTexts.h"
#include "StorageMap.h"
#include "ce/debug.h"
#include "ce/format.h"
#include "ce/gdi.h"
#include "ce/storage.h"
#include "ce/text.h"
#include "ce/window.h"
#include "skinkit/SharedSettings.h"
#include "system/UnitProtocol.h"
#include "system/UnitReports.h"

cListWnd g_ListWnd;

namespace {

struct {
    int pages = 1, page = 1, thumb = 0, lastY = 0;
    BOOL drag = FALSE;
    HBITMAP bg = nullptr, thumbBmp = nullptr;
} g_Scroll;

CSkinDraw* g_pListSkin = nullptr;

void Notify() {
    SendToWindow(ZAL_MAINMENU, UM_KEY_TOUCH_NOTIFY, 0, 0);
}

void SetListButton(T_BROWSER_BUTTON& b, int index, int x, int y, int cx, int cy, int n, int s,
                   int hitCx) {
    SetBrowserButton(b, x, y, cx, cy, n, s, n);
    b.nHitCX = hitCx;
    b.nZOrder = index;
    b.crTransparent = 0xFF00FF;
}

void SetListCaption(T_BROWSER_CAPTION& c, LPCWSTR text, int left, int height) {
    c.bUse = 1;
    std::u16string_view t(text);
    std::copy(t.begin(), t.end(), c.szText);
    c.szText[t.size()] = 0;
    c.nLeft = left;
    c.nTop = GetBuyerCode() == 4 ? 10 : 0;
    c.nRight = 100;
    c.nBottom = 60;
    for (int s = 0; s < SKINKIT_BUTTON_STATES; ++s) {
        c.crText[s] = 0xCCCCCC;
        c.nHeight[s] = height;
        c.bBold[s] = 1;
    }
}

void SetFace(WCHAR* dst, std::u16string_view face) {
    std::copy(face.begin(), face.end(), dst);
    dst[face.size()] = 0;
}

}  // namespace

void SetListSkin(CSkinDraw* skin) {
    g_pListSkin = skin;
}

void cListWnd::Describe(T_BROWSER_INFO& info, CSkinDrawBase* pSkinDraw, bool darkSelection) {
    info.nBgImage = CIMG_LIST_BG;
    info.pSkinDraw = pSkinDraw;
    info.bNotifyOnRelease = 1;
    info.uMsgButtonDown = UM_LIST_BUTTON_DOWN;
    info.uMsgButtonUp = UM_LIST_BUTTON_UP;
    info.uMsgListSelect = UM_LIST_SELECT;
    info.uMsgBgDown = UM_LIST_BG_DOWN;
    info.uMsgBgUp = UM_LIST_TOUCH_OUT;
    T_BROWSER_TEXT& t0 = info.text[0];
    t0 = {1, 150, 24, 469, 22, 0x804, 0xCCCCCC, 24, 0, 1, 0, 0, {}};
    SetFace(t0.szFace, u"Tahoma");
    T_BROWSER_TEXT& t1 = info.text[1];
    t1 = {1, 708, 215, 70, 19, 5, 0xCCCCCC, 19, 1, 1, 0, 0, {}};
    SetFace(t1.szFace, u"Tahoma");
    T_BROWSER_LIST& l = info.list;
    l.bUse = 1;
    l.bInitShow = 0;
    l.nBgImage = CIMG_LIST_PAGE_BG;
    l.nX = 0;
    l.nY = 75;
    l.nCX = 640;
    l.nCY = 307;
    l.nRowsPerPage = LIST_ROWS_PER_PAGE;
    l.nRowCX = 603;
    l.nRowPitch = 50;
    l.bIcon = 1;
    l.nIconImage = l.nIconImageSel = CIMG_FILE_ICONS;
    l.nIconCount = 20;
    l.uFormat = 0x804;
    l.nTextLeft = 92;
    l.nTextTop = 0;
    l.nTextBottom = 50;
    l.nTextRight = 541;
    l.nIconX = 0;
    l.nIconY = 0;
    l.nRowX = 37;
    l.nRowY = 5;
    l.nRowImageX = 82;
    const COLORREF sel = darkSelection ? 0 : 0xCCCCCC;
    l.style[0] = {-1, 0xCCCCCC, 24, 0, {}};
    l.style[1] = {CIMG_LIST_SEL, sel, 24, 0, {}};
    l.style[2] = {CIMG_LIST_SEL, sel, 24, 0, {}};
    for (T_BROWSER_ROWSTYLE& s : l.style) SetFace(s.szFace, u"Tahoma");
    T_BROWSER_BUTTON* b = info.button;
    SetListButton(b[LSB_SCROLL_UP], 1, 708, 85, 70, 47, CIMG_SCROLL_UP_N, CIMG_SCROLL_UP_S, 60);
    SetListButton(b[LSB_SCROLL_DOWN], 2, 708, 319, 70, 47, CIMG_SCROLL_DOWN_N, CIMG_SCROLL_DOWN_S,
                  60);
    SetListButton(b[LSB_MUSIC], 3, 700, 381, 100, 60, CIMG_MUSIC_LIST_N, CIMG_MUSIC_LIST_S, 80);
    SetListButton(b[LSB_MOVIE], 4, 700, 381, 100, 60, CIMG_MOVIE_LIST_N, CIMG_MOVIE_LIST_S, 80);
    SetListButton(b[LSB_FOLDER_UP], 5, 0, 0, 150, 72, CIMG_FOLDER_UP_N, CIMG_FOLDER_UP_S, 150);
    SetListButton(b[LSB_BACK], 6, 717, 11, 71, 51, CIMG_BACK_N, CIMG_BACK_S, 61);
    for (int i = LSB_SDCARD; i <= LSB_USB4; ++i) {
        const bool card = i <= LSB_MULTICARD;
        SetListButton(b[i], i, 0, 381, 100, 60, card ? CIMG_CARD_N : CIMG_USB_N,
                      card ? CIMG_CARD_S : CIMG_USB_S, 100);
        b[i].bUse = 0;
    }
    SetListCaption(info.caption[LSB_MUSIC], PlayerWord(PTX_MUSIC), 35, 22);
    SetListCaption(info.caption[LSB_MOVIE], PlayerWord(PTX_MOVIE), 35, 22);
    for (int i = 0; i < 4; ++i) {
        const WCHAR num[2] = {static_cast<WCHAR>(u'1' + i), 0};
        SetListCaption(info.caption[LSB_USB1 + i], num, 80, 27);
    }
}

BOOL cListWnd::Create(HWND hFrame, CSkinDrawBase* pSkinDraw) {
    m_hFrame = hFrame;
    m_bDarkSelection = GetBuyerCode() == 30;
    T_BROWSER_INFO info{};
    Describe(info, pSkinDraw, m_bDarkSelection);
    m_Wnd.SetInfo(&info);
    if (!m_Wnd.Create(hFrame, 0, 0, 800, 441, 2001)) return FALSE;
    m_Wnd.SetRedraw(FALSE);

    WNDCLASSW wc{};
    wc.lpfnWndProc = &cListWnd::ScrollBarProc;
    wc.hInstance = nullptr;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = u"ScrollBar";
    RegisterClassW(&wc);
    m_hScrollBar = CreateWindowExW(0, u"ScrollBar", u"", WS_CHILD | WS_CLIPSIBLINGS, 643, 74, 54,
                                   306, m_Wnd.GetSafeHwnd(), nullptr, wc.hInstance, nullptr);
    return TRUE;
}

// ---- Listing ------------------------------------------------------------------------

void cListWnd::FillRows(BOOL) {
    m_Wnd.List_RemoveAll();
    for (const T_LIST_ROW& r : m_Listing.rows) {
        CBrowserListItem item;
        item.strText = r.name;
        item.strText2 = r.path;
        item.nIcon = r.icon;
        item.dwData = r.kind == T_LIST_ROW::FILLER ? 0xFFFFFFFFu : 0;
        m_Wnd.List_AddItem(item);
    }
}

void cListWnd::TellScrollBar() {
    if (m_hScrollBar) ::SendMessageW(m_hScrollBar, UM_BAR_THUMB, m_nPageCount, m_nCurPage);
}

void cListWnd::ClearList() {
    m_szPlayFolder.clear();
    m_Listing = {};
    m_Wnd.List_RemoveAll();
}

void cListWnd::SetSelectedRowColour(COLORREF colour) {
    if (!m_bDarkSelection) return;
    m_Wnd.m_info.list.style[1].crText = m_Wnd.m_info.list.style[2].crText = colour;
}

void cListWnd::SearchFileEx(const std::u16string& folder, int source, BOOL redraw) {
    // No row shows the selection image until the saved row is chosen again below.
    m_Wnd.m_info.list.style[1].nImage = -1;
    SetSelectedRowColour(0xCCCCCC);
    if (redraw) m_Wnd.SetRedraw(TRUE);
    ClearList();
    m_szCurFolder = folder;
    m_Listing = ListFolder(folder.c_str(), source);
    m_bEmpty = !m_Listing.ok || m_Listing.rows.empty();
    FillRows(TRUE);
    if (!m_Listing.ok) {
        if (redraw) {
            m_Wnd.SetRedraw(FALSE);
            m_Wnd.List_Show(TRUE);
        }
        m_nPageCount = 1;
        m_nCurPage = 1;
        TellScrollBar();
        return;
    }
    if (ce::equal_no_case(m_szRememberedFolder, m_szCurFolder) && m_nCurRow == 0) {
        m_Wnd.List_SetCurSelIndex(m_nSavedRow);
        if (!m_Listing.rows.empty() && !m_Listing.rows[0].name.empty())
            m_Wnd.m_info.list.style[1].nImage = CIMG_LIST_SEL;
        SetSelectedRowColour(0);
        m_nCurRow = m_nSavedRow;
        m_nPageCount = m_Listing.Pages();
        SetPage(m_nCurRow / LIST_ROWS_PER_PAGE);
    }
    if (redraw) {
        m_Wnd.SetRedraw(FALSE);
        m_Wnd.List_Show(TRUE);
    }
    if (m_nCurRow == 0) {
        m_nPageCount = m_Listing.Pages();
        m_nCurPage = 0;
        TellScrollBar();
    }
}

void cListWnd::SearchFile(const std::u16string& folder) {
    if (folder.empty()) {
        NKDbgPrintfW(u"[ZAL_MULTIMEDIA] SearchFile :: empty folder\n");
        return;
    }
    m_Wnd.SetRedraw(TRUE);
    ClearList();
    m_szCurFolder = folder;
    m_Listing = ListFolder(folder.c_str(), static_cast<int>(g_MainScreen.GetSource()));
    m_bEmpty = !m_Listing.ok;
    FillRows(FALSE);
    m_Wnd.SetRedraw(FALSE);
    m_Wnd.List_Show(TRUE);
    m_nPageCount = std::max(m_Listing.Pages(), 1);
    const int sel = std::max(m_Wnd.List_GetCurSel(), 0);
    m_nCurPage = sel / LIST_ROWS_PER_PAGE;
    TellScrollBar();
}

void cListWnd::SrcChange(const std::u16string& folder, int source) {
    m_Wnd.SetRedraw(TRUE, BROWSER_REDRAW_INVALIDATE);
    m_Wnd.List_SetCurSelIndex(-1);
    m_Wnd.List_SetPage(0);
    SetSelectedRowColour(0xCCCCCC);
    m_nListSource = source;
    SearchFileEx(folder, source, FALSE);
    m_nPageCount = m_Listing.Pages();
    m_nCurPage = 0;
    TellScrollBar();
    m_Wnd.SetRedraw(FALSE, BROWSER_REDRAW_INVALIDATE);
}

void cListWnd::ToggleMediaSrc() {
    m_nCurRow = m_nSavedRow = 0;
    OnButtonUp(m_nListSource == 1 ? LSB_MUSIC : LSB_MOVIE);
    m_nCurRow = m_nSavedRow = 0;
    m_Wnd.List_SetCurSelIndex(0);
    m_Wnd.SetRedraw(FALSE, BROWSER_REDRAW_ALL);
}

int cListWnd::FillPlayList() {
    g_MainScreen.ResetList();
    for (const T_LIST_ROW& r : m_Listing.rows)
        if (r.kind == T_LIST_ROW::FILE) g_MainScreen.AddFile(r.path);
    return m_Listing.fileCount;
}

void cListWnd::AutoPlay(const std::u16string& root) {
    if (g_Player.b3DMap && g_MainScreen.VideoWnd())
        ::SendMessageW(g_MainScreen.VideoWnd(), UM_VIDEO_KEY_COLOR, 0, 0);
    ::KillTimer(m_hFrame, TIMER_START_FILE);
    ::KillTimer(m_hFrame, TIMER_TIME);
    m_szFoundFile.clear();
    m_szFoundFolder.clear();
    const int source = static_cast<int>(g_MainScreen.GetSource());
    if (auto found = FindFirstMedia(root.c_str(), source)) {
        m_szFoundFile = found->file;
        m_szFoundFolder = found->folder;
        SearchFile(m_szFoundFolder);
        m_szCurFolder = m_szFoundFolder;
        FillPlayList();
        g_MainScreen.SelectIndex(0);
        ::SetTimer(m_hFrame, TIMER_START_FILE, 400, nullptr);
        return;
    }
    g_MainScreen.ModeChange(MODE_VIDEO_NULL);
    g_MsgPopup.ShowMessage(source == 0 ? POPUP_NO_MUSIC : POPUP_NO_MOVIE,
                           root.size() > 1 ? root.c_str() + 1 : u"");
    m_szRememberedFolder = m_szCurFolder = root;
    SearchFile(root);
    g_MainScreen.Wnd().SetText(0, u" ");
    m_Wnd.SetText(0, u" ");
    g_MainScreen.InitTexts();
    g_MainScreen.Stop();
}

void cListWnd::Resume(int id) {
    const DWORD source = g_MainScreen.GetSource();
    if (g_MainScreen.GetScreenMode() != MODE_AUDIO) g_MainScreen.ModeChange(MODE_VIDEO_NULL);
    const int k = ResumeRecordOfStorage(id, source);
    const LPCWSTR root = StorageRoot(id);
    if (k < 0 || !root) {
        if (root && source <= 1) AutoPlay(root);
        m_szRememberedFolder = m_szCurFolder;
        return;
    }
    const T_RESUME_POINT& rec = g_MainScreen.Config().resume[k];
    // A record of another storage (or none) says nothing about this one.
    const std::u16string folder =
        StorageOfPath(rec.szPath) == id ? ResumeFolder(rec) : std::u16string{};
    if (!folder.empty()) {
        m_szCurFolder = folder;
        SearchFile(folder);
        if (m_Listing.fileCount > 0) {
            FillPlayList();
            const int index = ResumeIndex(rec, id, m_Listing);
            if (index >= 0) {
                m_nResumeIndex = index;
                m_dwResumePosition = rec.dwPosition;
                ::SetTimer(m_hFrame, TIMER_RESUME, 300, nullptr);
                m_szRememberedFolder = m_szCurFolder;
                return;
            }
        }
    }
    NKDbgPrintfW(u"[ZAL_MULTIMEDIA] RESUME !!!! FAILED!!!!!::Not to Same File Name\n");
    if (source <= 1) AutoPlay(root);
    m_szRememberedFolder = m_szCurFolder;
}

DWORD cListWnd::TakeResumePosition() {
    const DWORD p = m_dwResumePosition;
    m_dwResumePosition = 0;
    m_nResumeIndex = -1;
    return p;
}

BOOL cListWnd::IsPlayFolder() const {
    return m_szRememberedFolder.empty() || ce::equal_no_case(m_szRememberedFolder, m_szCurFolder);
}

// ---- Showing ------------------------------------------------------------------------

void cListWnd::ListShow() {
    m_bShown = TRUE;
    ::KillTimer(m_hFrame, TIMER_AUTO_FULL);
    if (g_MainScreen.GetScreenMode() == MODE_VIDEO_FULL && g_MainScreen.VideoWnd())
        ::MoveWindow(g_MainScreen.VideoWnd(), 0, 0, 800, 440, TRUE);
    m_nListSource = m_nShownSource = static_cast<int>(g_MainScreen.GetSource());
    m_Wnd.m_info.button[LSB_MOVIE].bUse = m_nListSource == 0;
    m_Wnd.m_info.button[LSB_MUSIC].bUse = m_nListSource == 1;
    m_Wnd.m_info.caption[LSB_MOVIE].bUse = m_nListSource == 0;
    m_Wnd.m_info.caption[LSB_MUSIC].bUse = m_nListSource == 1;
    UpdateStorageButtons();
    if (m_nPageCount != 0) m_Wnd.m_info.list.style[1].nImage = CIMG_LIST_SEL;
    m_Wnd.BringToTop();
    m_nPageCount = std::max(m_Listing.Pages(), 1);
    const int sel = std::max(m_Wnd.List_GetCurSel(), 0);
    m_nCurPage = sel / LIST_ROWS_PER_PAGE;
    TellScrollBar();
    m_nCurRow = m_nSavedRow = sel;
    m_szRememberedFolder = m_szCurFolder;
    m_Wnd.SetRedraw(FALSE, BROWSER_REDRAW_ALL);
}

void cListWnd::ListHide() {
    ::SetTimer(m_hFrame, TIMER_AUTO_FULL, 5000, nullptr);
    ::KillTimer(m_hFrame, TIMER_LIST_CLOSE);
    if (g_MainScreen.GetScreenMode() == MODE_VIDEO_FULL && g_MainScreen.VideoWnd())
        ::MoveWindow(g_MainScreen.VideoWnd(), 0, 0, 800, 480, TRUE);
    m_bShown = FALSE;
    g_MainScreen.Wnd().BringToTop();
    if (g_MainScreen.GetPlayStatus() == PLAY_STATUS_STOP) g_MsgPopup.Hide();
}

void cListWnd::SetPage(int page) {
    if (page != m_nCurPage && m_bShown && g_Scroll.drag) Notify();
    m_Wnd.m_info.list.style[1].nImage = CIMG_LIST_SEL;
    m_Wnd.SetRedraw(TRUE);
    m_Wnd.List_SetPage(page);
    m_Wnd.SetRedraw(FALSE);
    m_nCurPage = page;
    TellScrollBar();
}

void cListWnd::SetListIndex(int index) {
    const int row = m_Listing.firstFileRow + index;
    SetSelectedRowColour(0);
    if (!IsPlayFolder() || !IsSameSource()) return;
    if (row < 0 || row >= static_cast<int>(m_Listing.rows.size())) return;
    m_Wnd.SetRedraw(TRUE);
    UpdateListIndexEx(row);
}

void cListWnd::UpdateListIndexEx(int row) {
    m_Wnd.List_SetCurSelIndex(row);
    SetPage(row / LIST_ROWS_PER_PAGE);
}

void cListWnd::MoveParentDir() {
    // Cut in place rather than by ce::storage::parent: a folder at the top ("\\USB") goes up
    // to "", not to the "\\" parent gives.
    const size_t cut = m_szCurFolder.rfind(u'\\');
    if (cut != std::u16string::npos) m_szCurFolder.resize(cut);
    SetSelectedRowColour(0xCCCCCC);
}

void cListWnd::ListSelected(int row) {
    if (row < 0 || row >= static_cast<int>(m_Listing.rows.size())) return;
    const T_LIST_ROW r = m_Listing.rows[row];
    switch (r.kind) {
        case T_LIST_ROW::UP:
            MoveParentDir();
            m_nCurRow = 0;
            SearchFileEx(m_szCurFolder, m_nListSource, TRUE);
            return;
        case T_LIST_ROW::FOLDER:
            if (auto sub = JoinPlayerPath(m_szCurFolder, r.name)) {
                m_szCurFolder = *sub;
                m_nCurRow = 0;
                SearchFileEx(m_szCurFolder, m_nListSource, TRUE);
            }
            return;
        case T_LIST_ROW::FILLER:
            NKDbgPrintfW(u"EMPTY LIST !!!!!\n");
            return;
        case T_LIST_ROW::FILE:
            break;
    }
    m_nCurRow = row;
    if (row != 0) m_Wnd.m_info.list.style[1].nImage = CIMG_LIST_SEL;
    m_Wnd.SetRedraw(FALSE);
    if (!ce::equal_no_case(m_szCurFolder, m_szPlayFolder) || !IsSameSource()) FillPlayList();
    g_MainScreen.SelectIndex(row - m_Listing.firstFileRow);
    if (g_MainScreen.GetScreenMode() != MODE_AUDIO) g_MainScreen.ModeChange(MODE_VIDEO_NULL);
    m_szPlayFolder = m_szCurFolder;
}

void cListWnd::OnListSelect(int row) {
    Notify();
    SetSelectedRowColour(0);
    ListSelected(row);
}

void cListWnd::ActivateSelection() {
    ListSelected(m_nCurRow);
}

void cListWnd::ScrollPage(BOOL up) {
    if (up)
        m_Wnd.List_ScrollUp(LIST_ROWS_PER_PAGE);
    else
        m_Wnd.List_ScrollDown(LIST_ROWS_PER_PAGE);
    m_nCurPage = m_Wnd.List_GetTopIndex() / LIST_ROWS_PER_PAGE;
    TellScrollBar();
}

void cListWnd::MoveSelection(BOOL forward) {
    const int last = m_Listing.firstFileRow + m_Listing.fileCount - 1;
    if (last < 0) return;
    if (forward)
        m_nCurRow = m_nCurRow >= last ? 0 : m_nCurRow + 1;
    else
        m_nCurRow = m_nCurRow <= 0 ? last : m_nCurRow - 1;
    if (m_bShown) UpdateListIndexEx(m_nCurRow);
}

void cListWnd::KeyPage(BOOL up) {
    ScrollPage(up);
    m_nCurRow = m_Wnd.List_GetTopIndex();
    UpdateListIndexEx(m_nCurRow);
}

void cListWnd::OnButtonDown(int button) {
    Notify();
    if (button == LSB_SCROLL_UP || button == LSB_SCROLL_DOWN) {
        ScrollPage(button == LSB_SCROLL_UP);
        ::SetTimer(m_hFrame, button == LSB_SCROLL_UP ? TIMER_LIST_UP : TIMER_LIST_DOWN, 300,
                   nullptr);
    } else if (button >= LSB_SDCARD && button <= LSB_USB4) {
        UpdateStorageButtons();
        T_BROWSER_BUTTON& b = m_Wnd.m_info.button[button];
        b.nImage[0][0] = b.nImage[1][0];
        m_Wnd.SetRedraw(FALSE, BROWSER_REDRAW_BUTTONS);
    }
}

void cListWnd::OnButtonUp(int button) {
    switch (button) {
        case LSB_MUSIC:
        case LSB_MOVIE: {
            if (button == LSB_MUSIC) NKDbgPrintfW(u"ID_LIST_SRC_MUSIC\n");
            const int source = button == LSB_MUSIC ? 0 : 1;
            SrcChange(m_szCurFolder, source);
            m_Wnd.m_info.button[LSB_MOVIE].bUse = m_Wnd.m_info.caption[LSB_MOVIE].bUse =
                source == 0;
            m_Wnd.m_info.button[LSB_MUSIC].bUse = m_Wnd.m_info.caption[LSB_MUSIC].bUse =
                source == 1;
            m_Wnd.SetRedraw(FALSE, BROWSER_REDRAW_ALL);
            break;
        }
        case LSB_FOLDER_UP:
            if (m_szCurFolder.empty() || IsStorageRoot(m_szCurFolder.c_str())) {
                NKDbgPrintfW(u"Move Top Device List\n");
            } else {
                MoveParentDir();
                m_nCurRow = 0;
                SearchFileEx(m_szCurFolder, m_nListSource, TRUE);
            }
            break;
        case LSB_BACK: {
            m_bShown = FALSE;
            g_MainScreen.Wnd().BringToTop();
            m_szCurFolder = m_szRememberedFolder;
            m_nListSource = m_nShownSource;
            if (!m_szCurFolder.empty()) SearchFile(m_szCurFolder);
            SetListIndex(g_MainScreen.GetCurrentIndex());
            break;
        }
        default:
            if (button >= LSB_SDCARD && button <= LSB_USB4) {
                const int id = button - LSB_SDCARD;
                if (StorageOfPath(m_szCurFolder.c_str()) != id) m_szCurFolder = StorageRoot(id);
                m_nCurRow = 0;
                SearchFileEx(m_szCurFolder, m_nListSource, TRUE);
                UpdateStorageButtons();
            }
            break;
    }
}

void cListWnd::UpdateStorageButtons() {
    T_BROWSER_INFO& info = m_Wnd.m_info;
    for (int i = LSB_SDCARD; i <= LSB_USB4; ++i) {
        const int id = i - LSB_SDCARD;
        bool use = StoragePresent(id);
        if (id == STORAGE_SDCARD && !g_Player.bSdCard) use = false;
        if (id == STORAGE_MULTICARD && !g_Player.bMultiCard) use = false;
        const bool card = id <= STORAGE_MULTICARD;
        T_BROWSER_BUTTON& b = info.button[i];
        b.bUse = use;
        b.nImage[0][0] = b.nImage[2][0] = card ? CIMG_CARD_N : CIMG_USB_N;
        b.nImage[1][0] = card ? CIMG_CARD_S : CIMG_USB_S;
        info.caption[i].bUse = use && !card;
    }
    LPCWSTR usb1 = StoragePresent(STORAGE_USB2) ? u"1" : u" ";
    std::u16string_view c(usb1);
    std::copy(c.begin(), c.end(), info.caption[LSB_USB1].szText);
    info.caption[LSB_USB1].szText[c.size()] = 0;
    MarkCurrentStorage();
    int x = 0;
    for (int i = LSB_SDCARD; i <= LSB_USB4; ++i) {
        T_BROWSER_BUTTON& b = info.button[i];
        if (!b.bUse) continue;
        b.nX = b.nHitX = x;
        x += 100;
    }
    RECT strip{0, 382, 800, 480};
    if (m_Wnd.GetSafeHwnd()) ::InvalidateRect(m_Wnd.GetSafeHwnd(), &strip, TRUE);
}

void cListWnd::MarkCurrentStorage() {
    T_BROWSER_INFO& info = m_Wnd.m_info;
    const int current = StorageOfPath(m_szCurFolder.c_str());
    for (int i = LSB_SDCARD; i <= LSB_USB4; ++i) {
        T_BROWSER_BUTTON& b = info.button[i];
        const bool card = i <= LSB_MULTICARD;
        const bool here = current == i - LSB_SDCARD;
        const int normal =
            here ? (card ? CIMG_CARD_S : CIMG_USB_S) : (card ? CIMG_CARD_N : CIMG_USB_N);
        b.nImage[0][0] = b.nImage[2][0] = normal;
        b.nHitCX = here ? 0 : 100;
    }
}

void cListWnd::UpdateLanguage() {
    m_Wnd.SetCaption(LSB_MOVIE, PlayerWord(PTX_MOVIE));
    m_Wnd.SetCaption(LSB_MUSIC, PlayerWord(PTX_MUSIC));
}

void cListWnd::ReleaseButtons(BOOL pressed) {
    for (int i = 0; i <= 12; ++i) m_Wnd.SetButtonCheck(i, pressed);
    if (m_bShown) OnButtonUp(LSB_BACK);
}

// ---- The scroll bar -----------------------------------------------------------------

void cListWnd::DrawScrollBar(HWND hWnd) {
    ::ShowWindow(hWnd, g_Scroll.pages != 1 ? SW_SHOW : SW_HIDE);
    const int shown = ScrollShownPage(g_Scroll.pages, g_Scroll.page);
    const int thumb = (g_Scroll.page == 0 && g_Scroll.pages == 0) ? 0 : g_Scroll.thumb;
    RECT rc;
    ::GetClientRect(hWnd, &rc);
    HDC hdc = GetDC(hWnd);
    HDC mem = CreateCompatibleDC(hdc);
    HBITMAP bmp = CreateCompatibleBitmap(hdc, rc.right, rc.bottom);
    HGDIOBJ old = SelectObject(mem, bmp);
    if (g_Scroll.bg) {
        StretchBltBitmapPart(mem, 0, 0, rc.right, rc.bottom, g_Scroll.bg, 643, 73, rc.right,
                             rc.bottom);
    } else {
        HBRUSH b = CreateSolidBrush(RGB(0x22, 0x26, 0x2E));
        FillRect(mem, &rc, b);
        DeleteObject(b);
    }
    if (g_Scroll.thumbBmp) {
        BltBitmap(mem, 0, thumb, g_Scroll.thumbBmp);
    } else {
        RECT t{8, thumb, rc.right - 8, thumb + 75};
        HBRUSH b = CreateSolidBrush(RGB(0x9A, 0xA4, 0xB0));
        FillRect(mem, &t, b);
        DeleteObject(b);
    }
    BitBlt(hdc, 0, 0, rc.right, rc.bottom, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(hWnd, hdc);
    WCHAR text[32];
    wsprintfW(text, u"%d/%d", shown + 1, g_Scroll.pages);
    m_Wnd.SetText(1, text);
}

LRESULT CALLBACK cListWnd::ScrollBarProc(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_CREATE:
            if (g_pListSkin) {
                g_Scroll.bg = g_pListSkin->GetBitmap(CIMG_LIST_BG);
                g_Scroll.thumbBmp = g_pListSkin->GetBitmap(CIMG_LIST_THUMB);
            }
            if (!g_Scroll.thumbBmp) NKDbgPrintfW(u"[ZAL_MULTIMEDIA] ScrollBar : no thumb image\n");
            return 0;
        case UM_BAR_THUMB:
            g_Scroll.pages = static_cast<int>(wp);
            g_Scroll.page = static_cast<int>(lp);
            if (g_Scroll.pages >= 2) {
                g_Scroll.thumb = ScrollThumbForPage(g_Scroll.pages, g_Scroll.page);
                g_ListWnd.DrawScrollBar(hWnd);
            } else {
                g_Scroll.pages = g_Scroll.page = 1;
                g_Scroll.thumb = 0;
                g_ListWnd.DrawScrollBar(hWnd);
            }
            return 0;
        case WM_LBUTTONDOWN:
        case WM_MOUSEMOVE: {
            if (msg == WM_LBUTTONDOWN) {
                g_Scroll.drag = TRUE;
                ::SetCapture(hWnd);
            }
            if (!g_Scroll.drag || g_Scroll.pages < 2) return 0;
            RECT rc;
            ::GetClientRect(hWnd, &rc);
            g_Scroll.lastY = HIWORD(lp);
            g_Scroll.thumb = ScrollThumbForTouch(g_Scroll.lastY, rc.bottom);
            const int page = ScrollPageForThumb(g_Scroll.thumb, g_Scroll.pages);
            g_ListWnd.SetPage(page);
            g_ListWnd.DrawScrollBar(hWnd);
            return 0;
        }
        case WM_LBUTTONUP:
            g_Scroll.drag = FALSE;
            ::ReleaseCapture();
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            BeginPaint(hWnd, &ps);
            EndPaint(hWnd, &ps);
            g_ListWnd.DrawScrollBar(hWnd);
            return 0;
        }
    }
    return DefWindowProcW(hWnd, msg, wp, lp);
}
