// The phone-book screen: contacts, call lists and favourites as pages of five rows with a
// page bar, and one entry with its numbers.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BtCore.h"
#include "BtLink.h"
#include "BtScreens.h"
#include "BtSkin.h"
#include "BtTexts.h"
#include "MainFrm.h"
#include "ce/debug.h"
#include "ce/format.h"
#include "ce/state_file.h"
#include "ce/storage.h"
#include "ce/text.h"
#include "ce/message.h"
#include "ce/window.h"
#include "skinkit/SharedSettings.h"

using btlink::T_PB_CONTACT;

namespace {

// Shows the connected phone's lists and single entries in one window, g_wndPB, by switching
// buttons, images and the list on and off in its m_info. A tab press runs SelectTab, then
// LoadContactData, which finds the file through GetFilePath, fills the rows and stores m_szPath
// and the counts. SetContactInMode reads those counts, so it comes after the load. A touched row
// is read again from m_szPath into m_Item, and the favourite and number keys work on that copy.
// File access here takes the lock that belongs to the path.
constexpr int kRows = 5;
// Tabs by list (1 contacts, 2 received, 3 outgoing, 4 missed, 5 favourites): button index,
// y and the first of its n/f/s images.
struct Tab {
    int y, images;
};
// Entry 0 is padding, so a tab number indexes the table directly. The order on the screen differs
// from the numbering: favourites, tab 5, sit second at y 73.
const Tab kTabs[6] = {{0, 0},
                      {0, IMG_TAB_FIRST + 0},
                      {146, IMG_TAB_FIRST + 6},
                      {219, IMG_TAB_FIRST + 9},
                      {73, IMG_TAB_FIRST + 3},
                      {292, IMG_TAB_FIRST + 12}};
const WCHAR* const kTabWords[6] = {u"",         u"CONTACT", u"RECEIVED",
                                   u"OUTGOING", u"MISSED",  u"FAVORITE"};
// Buttons of the list view. Buttons 8 and 9 belong to that view too but are left out, because
// their use also depends on the link, the tab and the item count.
const int kListModeKeys[] = {1, 2, 3, 4, 5, 6, 7};
const int kEntryKeys[] = {10, 11, 12, 14, 15, 16, 17, 18, 19};

void Redraw() {
    ::InvalidateRect(g_wndPB.GetSafeHwnd(), nullptr, FALSE);
}

bool Connected() {
    return btlink::setup_info.hf != 0;
}

// Empty without a hands-free link. ReadRecords, AddFav and DelFav take an empty path to mean that
// there is no file to touch.
std::u16string FavPath() {
    if (!Connected()) return {};
    return btlink::PB_FavoritePath(btlink::PB_AddrText(btlink::ConnectedDevice().addr));
}

// An empty path, a missing file and a failed seek all give an empty result, so a caller cannot
// tell them apart. An incomplete record at the end is dropped. The lock is held only inside this
// function, and AddFav and DelFav take it themselves after it has returned.
std::vector<T_PB_CONTACT> ReadRecords(const std::u16string& path, size_t skip) {
    std::vector<T_PB_CONTACT> out;
    if (path.empty()) return out;
    std::lock_guard lock(btlink::PB_FileLock(path));
    FILE* f = _wfopen(path.c_str(), u"rb");
    if (!f) return out;
    if (skip && std::fseek(f, static_cast<long>(skip), SEEK_SET) != 0) {
        std::fclose(f);
        return out;
    }
    T_PB_CONTACT rec;
    while (std::fread(&rec, sizeof(rec), 1, f) == 1) {
        // Forces an end to the 50-unit name, so it can be used as a string whatever the file
        // holds.
        rec.name[49] = 0;
        out.push_back(rec);
    }
    std::fclose(f);
    return out;
}

// Clears the old caption first, so a shorter text leaves no remains and a null text leaves it
// empty. With a limit of 28, a name of 35 units keeps its first 28.
void SetCaptionText(T_BROWSER_CAPTION& c, const WCHAR* text, size_t limit) {
    std::memset(c.szText, 0, sizeof(c.szText));
    size_t n = 0;
    while (text && text[n] && n < limit && n < SKINKIT_CAPTION_CHARS) {
        c.szText[n] = text[n];
        ++n;
    }
}

}  // namespace

// Compares the whole record byte for byte. Entries with the same name but a different number are
// different favourites, and so are entries that differ only in bytes behind a terminator.
bool IsFavItem(const T_PB_CONTACT& record, const std::u16string& path) {
    for (const T_PB_CONTACT& r : ReadRecords(path, 0))
        if (std::memcmp(&r, &record, sizeof(r)) == 0) return true;
    return false;
}

void cPBWnd::SetFavImages(bool fav) {
    const int img = fav ? IMG_FAV_ENA : IMG_FAV_DIS;
    const int other = fav ? IMG_FAV_DIS : IMG_FAV_ENA;
    SetKeyImages(g_wndPB, 12, img, other, img);
}

// Appends the record unless an identical one is stored. Append mode also creates the file for a
// phone's first favourite.
void AddFav(const T_PB_CONTACT& record) {
    NKDbgPrintfW(u"AddFav Current Index = %d\n", g_wndPB.List_GetCurSel());
    const std::u16string path = FavPath();
    if (!path.empty() && !IsFavItem(record, path)) {
        std::lock_guard lock(btlink::PB_FileLock(path));
        FILE* f = _wfopen(path.c_str(), u"ab");
        if (f) {
            std::fwrite(&record, sizeof(record), 1, f);
            std::fclose(f);
            NKDbgPrintfW(u"Write!!!\n");
        } else {
            NKDbgPrintfW(u"NO File\n");
        }
    }
    SetKeyImages(g_wndPB, 12, IMG_FAV_ENA, IMG_FAV_ENA, IMG_FAV_ENA);
    Redraw();
}

// Rewrites the file from the records that differ from the given one, so identical copies go
// together. Removing the last favourite saves an empty file.
void DelFav(const T_PB_CONTACT& record) {
    const std::u16string path = FavPath();
    std::vector<T_PB_CONTACT> all = ReadRecords(path, 0);
    NKDbgPrintfW(u"DelFav Current Index = %d item num = %d \n", g_wndPB.List_GetCurSel(),
                 static_cast<int>(all.size()));
    if (!path.empty()) {
        std::vector<uint8_t> bytes;
        for (const T_PB_CONTACT& r : all) {
            if (std::memcmp(&r, &record, sizeof(r)) == 0) continue;
            const auto* p = reinterpret_cast<const uint8_t*>(&r);
            bytes.insert(bytes.end(), p, p + sizeof(r));
        }
        std::lock_guard lock(btlink::PB_FileLock(path));
        ce::storage::save_file_atomic(path, bytes);
    }
    SetKeyImages(g_wndPB, 12, IMG_FAV_DIS, IMG_FAV_DIS, IMG_FAV_DIS);
    Redraw();
}

// Button numbers are fixed meanings shared with OnButtonDown and OnButtonUp: 1 to 5 tabs, 6 and 7
// page up and down, 8 delete, 9 download, 10 and 11 call and hang up, 12 favourite, 14 back to the
// list, 15 the name, 16 to 19 the numbers, 20 the dividing line.
BOOL cPBWnd::Create(HWND hParent) {
    T_BROWSER_INFO info;
    BaseInfo(info, IMG_BG_SUB, BT_PB_DOWN, BT_PB_UP);
    info.uMsgListSelect = BT_PB_LIST;
    info.uMsgBgUp = BT_PB_BG_UP;
    info.pfnPaintAfter = [](HWND) { g_wndPB.List_Redraw(); };
    for (int tab = 1; tab <= 5; ++tab) {
        T_BROWSER_BUTTON& b = info.button[tab];
        SetBrowserButton(b, 432, kTabs[tab].y, 198, 73, kTabs[tab].images, kTabs[tab].images + 1,
                         kTabs[tab].images);
        // The touch width is smaller than the 198-pixel image. SelectTab and EnableButtons write
        // the same 180 when they turn a tab back on, so the three places must agree.
        b.nHitCX = 180;
        b.crTransparent = RGB(0xFF, 0x00, 0xFF);
    }
    SetKey(info.button[6], 343, 7, 86, 64, IMG_LIST_UP_N, IMG_LIST_UP_S);
    SetKey(info.button[7], 343, 283, 86, 64, IMG_LIST_DOWN_N, IMG_LIST_DOWN_S);
    SetKey(info.button[8], 202, 307, 91, 64, IMG_GARBAGE_N, IMG_GARBAGE_S);
    SetKey(info.button[9], 80, 307, 91, 64, IMG_SYNC_N, IMG_SYNC_S);
    SetBrowserButton(info.button[10], 433, 0, 198, 146, IMG_LIST_CALL_N, IMG_LIST_CALL_F,
                     IMG_LIST_CALL_N);
    info.button[10].nHitCX = 178;
    SetBrowserButton(info.button[11], 433, 146, 198, 146, IMG_LIST_HANGUP_N, IMG_LIST_HANGUP_F,
                     IMG_LIST_HANGUP_N);
    info.button[11].nHitCX = 178;
    SetKey(info.button[12], 202, 306, 91, 64, IMG_FAV_DIS, IMG_FAV_ENA);
    SetKey(info.button[14], 80, 306, 91, 64, IMG_LIST_N, IMG_LIST_S);
    SetKey(info.button[15], 33, 20, 370, 32, -1, -1);
    // A touch width of 0 makes a button deaf while it is still drawn. This one only carries the
    // name, and the same switch is used for tabs and empty numbers.
    info.button[15].nHitCX = 0;
    const int numberY[4] = {66, 128, 188, 248};
    // The order is mobile, home, work, other, as in the number arrays of OnListSelect and
    // OnButtonUp. The first four images below use the same y values, so each icon lines up with
    // its number.
    for (int k = 0; k < 4; ++k) {
        SetBrowserButton(info.button[16 + k], 83, numberY[k], 293, 58, IMG_LIST_SEL_CLEAR,
                         IMG_LIST_SEL, IMG_LIST_SEL_CLEAR);
        SetKeyCaption(info.caption[16 + k], u"", 27, FALSE, 0x804, 10, 0, 293, 58);
    }
    SetKeyCaption(info.caption[15], u"", 28, TRUE, 0x8804, 0, 0, 370, 32);
    SetBrowserButton(info.button[20], 430, 0, 2, 365, IMG_LINE, IMG_LIST_SEL_CLEAR, IMG_LINE);
    info.button[20].nHitCX = 0;
    for (int i = 1; i <= 20; ++i) {
        info.button[i].nZOrder = i;
        info.button[i].crTransparent = RGB(0xFF, 0x00, 0xFF);
    }
    // The entry view's keys start switched off. Some lie on the same spot as list keys, such as 12
    // on 8 and 14 on 9, so the two sets must not be in use together.
    for (int i = 10; i <= 19; ++i) info.button[i].bUse = 0;
    T_BROWSER_LIST& l = info.list;
    SetListArea(l, 298, 290, 21);
    l.nTextLeft = 5;
    l.nTextRight = 285;
    l.nTextBottom = 60;
    l.uFormat = 0x804;
    // Row state 2 is the one drawn with the selection image. Its text is black when GetBuyerInfo
    // gives 30 and the usual grey otherwise.
    const COLORREF pending = GetBuyerInfo() == 30 ? 0 : RGB(0xCC, 0xCC, 0xCC);
    for (int s = 0; s < SKINKIT_ROW_STATES; ++s) {
        l.style[s].nImage = s == 2 ? IMG_LIST_SEL : -1;
        l.style[s].crText = s == 2 ? pending : RGB(0xCC, 0xCC, 0xCC);
        l.style[s].nHeight = 25;
        l.style[s].bBold = 1;
    }
    const int images[5][3] = {{IMG_ICON_MINI_PHONE, 33, 66},
                              {IMG_ICON_HOUSE, 33, 128},
                              {IMG_ICON_OFFICE, 33, 188},
                              {IMG_ICON_MEMO, 33, 248},
                              {IMG_TEXTLINE, 33, 62}};
    for (int k = 0; k < 5; ++k) {
        T_BROWSER_IMAGE& img = info.image[k];
        img.bUse = 0;
        img.nImage = images[k][0];
        img.nX = images[k][1];
        img.nY = images[k][2];
        img.nFrames = 1;
        img.crTransparent = RGB(0xFF, 0x00, 0xFF);
    }
    SetField(info.text[0], 343, 345, 86, 20, 5, 22);
    g_wndPB.SetInfo(&info);
    const RECT& r = BT_SUB_RECT;
    if (!g_wndPB.Create(hParent, r.left, r.top, r.right, r.bottom, 3001)) return FALSE;
    // Has to follow the window's creation: without a window handle the captions fall back to the
    // fixed words and a zero count.
    UpdateTabCaptions();
    g_wndPB.SetText(0, u"0/0");
    SetContactInMode(0);
    // The class must be registered before the bar is created. The bar starts hidden, and a failure
    // is only logged, which is why m_hPageBar is tested before each use.
    RegisterPageBarClass();
    m_hPageBar = CreateWindowExW(0, BT_PAGEBAR_CLASS, u"", WS_CHILD, 343, 69, 86, 214,
                                 g_wndPB.GetSafeHwnd(), nullptr, nullptr, nullptr);
    if (!m_hPageBar)
        NKDbgPrintfW(u"CREATE_PlayBar_WINDOWS_FAILED!!!!!!!%d\n", static_cast<int>(GetLastError()));
    return TRUE;
}

LPCWSTR cPBWnd::GetTitle(int list) const {
    if (list < 1 || list > 5) list = 1;
    return BtText(bttext::kListTitle[list - 1]);
}

// List numbers start at 1 here, but PB_ListPath takes kinds from 0, so missed calls, list 4, ask
// for kind 3. Favourites have a path of their own. No link or a number out of range gives an empty
// path.
std::u16string cPBWnd::GetFilePath(int list) const {
    if (!Connected() || list < 1 || list > 5) return {};
    const std::u16string addr = btlink::PB_AddrText(btlink::ConnectedDevice().addr);
    if (list == 5) return btlink::PB_FavoritePath(addr);
    return btlink::PB_ListPath(static_cast<BYTE>(list - 1), true, addr);
}

// Works out the count from the file size without reading records. Contacts have a header that is
// taken off first, and the comparison keeps a file shorter than the header from wrapping the
// unsigned size. A partial record at the end is not counted.
int cPBWnd::GetItemCount(int list) const {
    const std::u16string path = GetFilePath(list);
    if (path.empty()) return 0;
    DWORD size = btlink::PB_GetFileSize(path);  // under the file's lock
    if (list == 1) size = size > btlink::PB_HEADER_SIZE ? size - btlink::PB_HEADER_SIZE : 0;
    return static_cast<int>(size / btlink::PB_RECORD_SIZE);
}

void cPBWnd::UpdateTabCaptions() {
    const int lang = GetGuiLanguage();
    for (int tab = 1; tab <= 5; ++tab) {
        T_BROWSER_CAPTION& c = g_wndPB.m_info.caption[tab];
        std::u16string text;
        if (g_wndPB.GetSafeHwnd() && Connected())
            text = BtFormat(u"%s\n%d %s", GetTitle(tab), GetItemCount(tab), BtText(bttext::kItems));
        else
            text = BtFormat(u"%s\n(0)ITEMS", kTabWords[tab]);
        // A title or a count too wide for the tab is drawn smaller rather than cut.
        const int height =
            FitCaptionHeight(text.c_str(), lang == 2 ? 22 : 25, FALSE, 198 - 70 - 4, true);
        // The 70 is the left inset that the height calculation also takes off, leaving 198 - 70 -
        // 4 = 124 pixels for the text. Change both together.
        SetKeyCaption(c, text.c_str(), height, FALSE, 0, 70, 12, 198, 73);
    }
    Redraw();
}

// Called by cPopup when it opens and closes. Only touch widths change, so the keys stay visible.
// The selected tab is passed over because SelectTab gave it width 0 and it must not become
// touchable again.
void cPBWnd::EnableButtons(BOOL bOn) {
    for (int tab = 1; tab <= 5; ++tab)
        if (tab != m_nTab) g_wndPB.m_info.button[tab].nHitCX = bOn ? 180 : 0;
    g_wndPB.m_info.button[6].nHitCX = g_wndPB.m_info.button[7].nHitCX = bOn ? 86 : 0;
    g_wndPB.m_info.button[8].nHitCX = g_wndPB.m_info.button[9].nHitCX = bOn ? 91 : 0;
}

void cPBWnd::ShowPageText() {
    if (m_nPages > 0) {
        g_wndPB.SetText(0, BtFormat(u"%d/%d", m_nPage, m_nPages).c_str());
    } else {
        g_wndPB.SetText(0, u" ");
    }
}

// Marks the tab and stores its number but loads nothing. The selected tab shows its third image in
// all states: tab 3 starts at IMG_TAB_FIRST + 9, so it gets + 11.
void cPBWnd::SelectTab(int tab) {
    for (int t = 1; t <= 5; ++t) {
        const int n = kTabs[t].images;
        if (t == tab) {
            SetKeyImages(g_wndPB, t, n + 2, n + 2, n + 2);
            g_wndPB.m_info.button[t].nHitCX = 0;
        } else {
            SetKeyImages(g_wndPB, t, n, n + 1, n);
            g_wndPB.m_info.button[t].nHitCX = 180;
        }
    }
    m_nTab = tab;
}

void cPBWnd::Show() {
    if (m_nTab < 1 || m_nTab > 5) SelectTab(1);
    SetContactInMode(0);
    // Rows already loaded are kept when the screen comes back, and only an empty list is read from
    // its file.
    if (g_wndPB.List_GetCount() == 0) LoadContactData(m_nTab);
    ::ShowWindow(g_wndPB.GetSafeHwnd(), SW_SHOW);
    g_wndPB.BringToTop();
}

// The counts are zeroed before SetContactInMode, which uses them to decide on the delete key and
// the page bar.
void cPBWnd::Clear() {
    m_nPages = 0;
    m_nPage = 0;
    m_nItems = 0;
    g_wndPB.List_RemoveAll();
    SetContactInMode(0);
    g_wndPB.SetText(0, u" ");
    if (m_hPageBar) ::ShowWindow(m_hPageBar, SW_HIDE);
    m_szPath.clear();
}

// Run after a list file has changed. The captions come last and take their counts from the files,
// not from the loaded rows.
void cPBWnd::Reload() {
    Clear();
    LoadContactData(m_nTab < 1 ? 1 : m_nTab);
    UpdateTabCaptions();
}

// With no path, the rows and m_szPath stay as they were and only the page text is blanked. A file
// that cannot be opened empties the list and sets the counts to 0.
void cPBWnd::LoadContactData(int list) {
    const std::u16string path = GetFilePath(list);
    if (path.empty()) {
        NKDbgPrintfW(u"Empty PATH !!!!!!!!!!!!!!!!!!!");
        g_wndPB.SetText(0, u" ");
        return;
    }
    m_szPath = path;
    NKDbgPrintfW(u"LoadContactData [%s][%s] \n", GetTitle(list), path.c_str());
    // The phone book's kind follows the tab, counted from 0. Favourites have no such kind, so tab
    // 5 leaves the last one standing.
    if (list <= 4) btlink::phone_book.m_listKind = static_cast<BYTE>(list - 1);
    m_nPage = 1;
    // Paired with UnlockRedraw, which has to be called on every way out from here on, including
    // the early return for a missing file.
    g_wndPB.SetRedraw(TRUE);
    g_wndPB.List_RemoveAll();
    bool opened = false;
    {
        // Opening the file once on its own tells a missing file from one without records, which
        // ReadRecords cannot do. The block ends the lock before the records are read.
        std::lock_guard lock(btlink::PB_FileLock(path));
        FILE* f = _wfopen(path.c_str(), u"rb");
        opened = f != nullptr;
        if (f) std::fclose(f);
    }
    if (!opened) {
        NKDbgPrintfW(u"[ZAL_BLUETOOTH] Not Find File!!!!!\n");
        UnlockRedraw(g_wndPB);
        g_wndPB.SetText(0, u" ");
        m_nPages = m_nPage = m_nItems = 0;
        if (m_hPageBar) ::ShowWindow(m_hPageBar, SW_HIDE);
        return;
    }
    // The contacts file has a header, so it has its own reader. The other files are read as plain
    // records from offset 0.
    const std::vector<T_PB_CONTACT> records =
        list == 1 ? btlink::PB_ReadAllRecords(path) : ReadRecords(path, 0);
    const int n = static_cast<int>(records.size());
    NKDbgPrintfW(u"itemnum = %d\n", n);
    for (int i = 0; i < n; ++i) {
        CBrowserListItem item;
        item.strText = BtFormat(u"%d. %s", i + 1, records[i].name);
        item.dwData = static_cast<DWORD>(i);
        g_wndPB.List_AddItem(item);
    }
    m_nItems = n;
    // Rounds up to whole pages and pads the last one, so scrolling by kRows stays aligned. 12
    // items give 12 / 5 = 2 pages, the remainder 2 adds a third, and 3 fillers bring the list to
    // 15 rows. 10 items give 2 pages and no filler.
    m_nPages = n / kRows;
    if (n % kRows) {
        ++m_nPages;
        for (int i = n % kRows; i < kRows; ++i) {
            CBrowserListItem filler;
            filler.dwData = 0xFFFFFFFF;
            g_wndPB.List_AddItem(filler);
        }
    }
    if (m_nViewMode == 0) g_wndPB.m_info.button[8].bUse = Connected() && n > 0 ? 1 : 0;
    UnlockRedraw(g_wndPB);
    if (n > 0) {
        g_wndPB.SetText(0, BtFormat(u"%d/%d", 1, m_nPages).c_str());
        if (m_hPageBar) {
            ::ShowWindow(m_hPageBar, SW_SHOW);
            ::SendMessageW(m_hPageBar, UM_PAGEBAR_SET, static_cast<WPARAM>(m_nPages), 0);
        }
    } else {
        if (m_hPageBar) ::ShowWindow(m_hPageBar, SW_HIDE);
        g_wndPB.SetText(0, u" ");
    }
}

// Mode 1 shows the entry in m_Item, any other value the list. Each branch switches its own
// controls on and the other view's off, and both end in the shared UnlockRedraw.
void cPBWnd::SetContactInMode(int mode) {
    T_BROWSER_INFO& info = g_wndPB.m_info;
    g_wndPB.SetRedraw(TRUE);
    if (mode == 1) {
        NKDbgPrintfW(u"SetContactInMode ON\n");
        m_nViewMode = 1;
        g_wndPB.List_Show(FALSE);
        for (int i : kEntryKeys) info.button[i].bUse = 1;
        for (int k = 0; k < 5; ++k) info.image[k].bUse = 1;
        for (int i : kListModeKeys) info.button[i].bUse = 0;
        info.button[8].bUse = info.button[9].bUse = 0;
        info.text[0].bUse = 0;
        // The favourites file is searched each time an entry opens, so the key shows what is
        // stored now.
        SetFavImages(IsFavItem(m_Item, FavPath()));
        if (m_hPageBar) ::ShowWindow(m_hPageBar, SW_HIDE);
    } else {
        NKDbgPrintfW(u"SetContactInMode OFF\n");
        m_nViewMode = 0;
        g_wndPB.List_Show(TRUE);
        for (int i : kListModeKeys) info.button[i].bUse = 1;
        const bool connected = Connected();
        info.button[8].bUse = connected && m_nItems > 0 ? 1 : 0;
        // Favourites are not downloaded from the phone, so tab 5 has no download key.
        info.button[9].bUse = connected && m_nTab >= 1 && m_nTab <= 4 ? 1 : 0;
        for (int i : kEntryKeys) info.button[i].bUse = 0;
        for (int k = 0; k < 5; ++k) info.image[k].bUse = 0;
        info.text[0].bUse = 1;
        // AddFav and DelFav change only the file, so the favourites rows are read again on the way
        // back to the list. This must come before the page bar line, which needs the new m_nPages.
        if (m_nTab == 5 && g_wndPB.GetSafeHwnd()) LoadContactData(5);
        if (m_hPageBar) ::ShowWindow(m_hPageBar, m_nPages >= 3 ? SW_SHOW : SW_HIDE);
    }
    UnlockRedraw(g_wndPB);
}

// The page number stops at 1. m_nPage counts from 1 and the bar from 0, hence the - 1 in the
// message. The page text and the bar are left alone when there are no pages.
void cPBWnd::ListUp() {
    if (m_nPage > 1)
        --m_nPage;
    else
        NKDbgPrintfW(u"[%s] over value\n", u"cPBWnd::ListUp");
    if (m_nPages > 0) {
        ShowPageText();
        if (m_hPageBar) ::SendMessageW(m_hPageBar, UM_PAGEBAR_SET, m_nPages, m_nPage - 1);
    }
    g_wndPB.List_ScrollUp(kRows);
}

// Counterpart of ListUp, stopping at m_nPages: on page 2 of 3 it moves to page 3 and sends the bar
// index 2.
void cPBWnd::ListDown() {
    if (m_nPage < m_nPages)
        ++m_nPage;
    else
        NKDbgPrintfW(u"[%s] over value\n", u"cPBWnd::ListDown");
    if (m_nPages > 0) {
        ShowPageText();
        if (m_hPageBar) ::SendMessageW(m_hPageBar, UM_PAGEBAR_SET, m_nPages, m_nPage - 1);
    }
    g_wndPB.List_ScrollDown(kRows);
}

// Pages count from 1 and are held within the list. The touch signal is given only when the page
// really changes, so a drag within one page stays quiet. The bar calls this from its touch handler
// and gets UM_PAGEBAR_SET back. That message does not call SetPage, so there is no loop.
void cPBWnd::SetPage(int page) {
    if (page < 1) page = 1;
    if (m_nPages > 0 && page > m_nPages) page = m_nPages;
    if (page != m_nPage) KeyTouchNotify();
    m_nPage = page;
    if (m_hPageBar) ::SendMessageW(m_hPageBar, UM_PAGEBAR_SET, m_nPages, page - 1);
    g_wndPB.List_SetPage(page - 1);
}

void cPBWnd::SelectCurrentPage() {
    if (m_nPages > 1 && m_nViewMode == 0 && m_nPage >= 1) SetPage(m_nPage);
}

// Paging happens on the press, and a 180 ms timer on the frame window is started for a key that
// stays down. OnButtonUp stops it.
void cPBWnd::OnButtonDown(int i) {
    KeyTouchNotify();
    if (i == 6) {
        ListUp();
        ::SetTimer(g_hFrameWnd, TIMER_LIST_UP, 180, nullptr);
    } else if (i == 7) {
        ListDown();
        ::SetTimer(g_hFrameWnd, TIMER_LIST_DOWN, 180, nullptr);
    } else if (i >= 16 && i <= 19) {
        Redraw();
    }
}

void cPBWnd::OnButtonUp(int i) {
    const bool inCall = btlink::call_info.state != btlink::bt_call_none;
    switch (i) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
            NKDbgPrintfW(u"TYPE INFO [%d] \n", i);
            // Loading another tab would change phone_book.m_listKind, which StartPbDownload has
            // set for the running download.
            if (m_bDownloading) return;
            // The order matters: SelectTab sets m_nTab, the load sets the counts, and
            // SetContactInMode reads both.
            SelectTab(i);
            LoadContactData(i);
            SetContactInMode(0);
            Redraw();
            break;
        case 6:
        case 7:
            ::KillTimer(g_hFrameWnd, TIMER_LIST_UP);
            ::KillTimer(g_hFrameWnd, TIMER_LIST_DOWN);
            break;
        case 8:
            if (inCall) return;
            // This only asks. The file is deleted by cPopup when its delete key is pressed.
            if (m_nItems > 0) g_Popup.ConfirmDeleteList(m_nTab);
            SetContactInMode(0);
            break;
        case 9:
            if (inCall) return;
            g_SetupWnd.ConnectSelected(btlink::bt_profile_pbap);
            g_Popup.SetPBAP(m_nTab);
            // Here the selected tab goes deaf too. Closing an open popup restores the others
            // through EnableButtons.
            for (int t = 1; t <= 5; ++t) g_wndPB.m_info.button[t].nHitCX = 0;
            ::SetTimer(g_hFrameWnd, TIMER_PB_CONNECT, 500, nullptr);
            // Call lists get a second timer for the download. Contacts do not, because the popup
            // first lets the user choose between the phone's memory and the SIM.
            if (m_nTab >= 2 && m_nTab <= 4)
                ::SetTimer(g_hFrameWnd, TIMER_PBAP_DOWNLOAD, 1000, nullptr);
            break;
        case 10:
            g_DialWnd.OnCallButton();
            break;
        case 11:
            g_DialWnd.HangUp();
            break;
        case 12:
            // The key's image doubles as its state: the "not a favourite" picture means add,
            // anything else means delete. Whatever changes the picture also changes what the key
            // does.
            if (g_wndPB.m_info.button[12].nImage[0][0] == IMG_FAV_DIS)
                AddFav(m_Item);
            else
                DelFav(m_Item);
            break;
        case 14:
            SetContactInMode(0);
            Redraw();
            break;
        case 16:
        case 17:
        case 18:
        case 19: {
            const WCHAR* numbers[4] = {m_Item.cell_num, m_Item.home_num, m_Item.work_num,
                                       m_Item.etc_num};
            if (i == 16)
                NKDbgPrintfW(u"[ZAL_BT] ID_CELL[%s]\n", m_Item.cell_num);
            else if (i == 17)
                NKDbgPrintfW(u"[ZAL_BT] ID_HOME\n");
            else if (i == 18)
                NKDbgPrintfW(u"[ZAL_BT] ID_WORK\n");
            else
                NKDbgPrintfW(u"[ZAL_BT] ID_ETC\n");
            // Passes the number to the dial screen. The call itself belongs to key 10, through
            // OnCallButton.
            g_DialWnd.SetNumber(numbers[i - 16]);
            Redraw();
            break;
        }
        default:
            break;
    }
}

void cPBWnd::OnListSelect(int row) {
    // Rows from m_nItems on are the fillers that pad the last page, and they open nothing.
    if (row < 0 || row >= m_nItems) return;
    if (g_Popup.m_bShown) {
        NKDbgPrintfW(u"IS EMPTY!!!! POPUP[%d]\n", g_Popup.m_bShown);
        return;
    }
    g_wndPB.List_SetCurSel(row);
    KeyTouchNotify();
    T_PB_CONTACT rec;
    const int listNo = m_nTab == 1 ? 1 : 2;
    // Read into a local record first, so a failed read leaves m_Item and the view unchanged.
    if (!btlink::PB_ViewList(static_cast<DWORD>(row), rec, m_szPath, listNo)) return;
    m_Item = rec;
    NKDbgPrintfW(u"[LIST] OnItemClick = %d/%d\n", row, m_nItems);
    T_BROWSER_INFO& info = g_wndPB.m_info;
    const size_t nameLen = ce::wide_length(m_Item.name, 50);
    if (nameLen > 28)
        NKDbgPrintfW(u"\n\n Protect!!!! Buffer overflow CutData [%d] !!!!!!!!!!!!!!!!!!!!!!!!!!!\n",
                     static_cast<int>(nameLen));
    // The cut to 28 units happens here; the test above only logs it.
    SetCaptionText(info.caption[15], m_Item.name, 28);
    const WCHAR* numbers[4] = {m_Item.cell_num, m_Item.home_num, m_Item.work_num, m_Item.etc_num};
    for (int k = 0; k < 4; ++k) {
        SetCaptionText(info.caption[16 + k], numbers[k], 20);
        // A missing number gets touch width 0, so its empty line cannot be chosen.
        info.button[16 + k].nHitCX = numbers[k][0] ? 293 : 0;
    }
    // Comes after m_Item is filled, because the favourite key is set from it.
    SetContactInMode(1);
    Redraw();
}
