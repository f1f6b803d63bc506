#include "PhotoListWnd.h"

#include <algorithm>

#include "Topstrip.h"
#include "ViewerMessages.h"
#include "ViewerSkin.h"
#include "ce/debug.h"
#include "ce/storage.h"
#include "ce/text.h"
#include "ce/winuser.h"

namespace {

constexpr COLORREF kSkinKey = RGB(255, 0, 255);  // the icons' transparent colour
// Source x of each row type's icon in the strip: folder, JPEG, BMP, PNG, GIF.
constexpr int kIconX[] = {0, 0, 57, 169, 226, 114};

}  // namespace

CPhotoListWnd g_ListWnd;

CPhotoListWnd::~CPhotoListWnd() {
    for (HBITMAP b : {m_hIcons, m_hRowSel, m_hReview[0], m_hReview[1]})
        if (b) DeleteObject(b);
}

HWND CPhotoListWnd::Create(LPCWSTR className, LPCWSTR name, DWORD style, int x, int y, int width,
                           int height, HWND parent, HMENU menu, HINSTANCE instance, HWND intMgr) {
    HWND h = CreateBrowse(className, name, style, x, y, width, height, parent, menu, instance,
                          intMgr, kButtons);
    if (!h) return nullptr;
    const UINT shown = SKINBTN_STYLE_SHOWN;
    for (int i = 0; i < kRows; ++i)
        m_Buttons.AddButton(i, shown, SKINBTN_SELECTROW, 0, 119, 78 + 50 * i, 414, 48, nullptr,
                            m_hRowSel, nullptr, 0, 0x8804, 200);
    AddCommonButtons(m_hReview[0], m_hReview[1]);
    for (int i = 0; i < kRows; ++i) m_Buttons.SetCaptionFormat(i, 0x8804);
    Current().selFileName.clear();
    FinishCreate();
    return h;
}

void CPhotoListWnd::OnCreate() {
    const std::u16string skin = OnCreateCommon(0);
    auto load = [&](const char16_t* n) { return leafshow::load_skin(skin, n); };
    m_hIcons = load(u"Photo\\icon_file2.bmp");
    m_hRowSel = load(u"PUBLIC\\list\\btn_list_sel.bmp");
    m_hReview[0] = load(u"Photo\\btn_review_n.bmp");
    m_hReview[1] = load(u"Photo\\btn_review_s.bmp");
}

void CPhotoListWnd::Show() {
    KillTimer(GetHandle(), kHideTimer);
    m_bShown = true;
    if (Refresh() == 0) ShowPage(Current().page);
    SetForegroundWindow(GetHandle());
    SetWindowPos(GetHandle(), HWND_TOPMOST, 0, 0, 800, 480, SWP_SHOWWINDOW);
    ShowWindow(GetHandle(), SW_SHOW);
}

void CPhotoListWnd::Hide() {
    KillTimer(GetHandle(), kHideTimer);
    m_bShown = m_bTouched = m_bScrollDrag = false;
    m_Buttons.ReleasePress(GetHandle());
    ShowWindow(GetHandle(), SW_HIDE);
}

void CPhotoListWnd::GetDir_N_File(const std::u16string& path) {
    m_curPath[m_curDevice] = path;
    ce::log_line("Leafshow", "GetDir_N_File m_curPath[m_curDevice] = %s ",
                 ce::to_utf8(path).c_str());
    RebuildTabs();
    Device& dev = Current();
    if (ce::equal_no_case(path, kRootDir)) {
        for (int r = 0; r < kRows; ++r) {
            m_Buttons.SetCaption(GetHandle(), r, u" ", FALSE);
            m_Buttons.SetState(GetHandle(), r, SKINBTN_DISABLED, FALSE);
            m_RowType[r] = 0;
        }
        dev.page = dev.pageCount = 1;
        return;
    }
    dev.entries = leafshow::list_photo_folder(path);
    dev.pageCount = leafshow::page_count(dev.entries.size(), kRows);
}

BOOL CPhotoListWnd::ShowPage(int page) {
    Device& dev = Current();
    if (page > dev.pageCount || page <= 0) return FALSE;
    dev.page = page;
    HWND h = GetHandle();
    m_nLastRow = -1;
    for (int r = 0; r < kRows; ++r) {
        const size_t i = size_t(page - 1) * kRows + size_t(r);
        if (i < dev.entries.size()) {
            m_Buttons.SetCaption(h, r, dev.entries[i].name.c_str(), FALSE);
            m_Buttons.SetState(h, r, SKINBTN_NORMAL, FALSE);
            m_RowType[r] = int(dev.entries[i].type);
            m_nLastRow = r;
            if (r == dev.row && ce::equal_no_case(dev.entries[i].name, dev.selFileName))
                m_Buttons.SetState(h, r, SKINBTN_PRESSED, FALSE);
        } else {
            m_Buttons.SetCaption(h, r, u" ", FALSE);
            m_Buttons.SetState(h, r, SKINBTN_DISABLED, FALSE);
            m_RowType[r] = 0;
        }
    }
    InvalidateRect(h, nullptr, FALSE);
    PlaceThumb();
    return TRUE;
}

void CPhotoListWnd::OnNeighbourChosen(int index) {
    // Next and previous move the highlighted row with the selection.
    Device& dev = Current();
    for (int d = 0; d < leafshow::kDevices; ++d)
        if (d != m_curDevice) m_dev[d].row = -1;
    dev.row = index % kRows;
}

void CPhotoListWnd::MarkSelectedRow() {
    const Device& dev = Current();
    for (int r = 0; r < kRows; ++r) {
        WCHAR caption[260]{};
        m_Buttons.GetCaption(r, caption);
        if (!ce::equal_no_case(caption, dev.selFileName)) continue;
        if (r == dev.row)
            m_Buttons.SetState(GetHandle(), r, SKINBTN_PRESSED, TRUE);
        else if (m_Buttons.GetState(r) != SKINBTN_DISABLED)
            m_Buttons.SetState(GetHandle(), r, SKINBTN_NORMAL, TRUE);
    }
}

void CPhotoListWnd::OnRow(int row) {
    WCHAR caption[260]{};
    m_Buttons.GetCaption(row, caption);
    std::u16string name = caption;
    std::u16string path;
    if (IsRootEntryName(name)) {
        path = name;
    } else {
        auto joined = leafshow::join_path(m_curPath[m_curDevice], name);
        if (!joined) return;
        path = *joined;
    }
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_HIDDEN)) return;
    Device& dev = Current();
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (path.size() + 1 >= leafshow::kMaxPath) return;
        GetDir_N_File(path + u"\\");
        ShowPage(1);
        return;
    }
    int index = 0;
    for (size_t i = 0; i < dev.entries.size(); ++i)
        if (ce::equal_no_case(dev.entries[i].name, name)) {
            index = int(i);
            break;
        }
    for (int d = 0; d < leafshow::kDevices; ++d)
        if (d != m_curDevice) m_dev[d].row = -1;
    dev.row = row;
    dev.selIndex = index;
    dev.selFileName = name;
    m_cTitleText = name;
    m_openFileName = path;
    PostMessageW(m_hParent, UM_VIEWER_OPEN_FILE, 1, 0);
}

void CPhotoListWnd::OnButton(int index) {
    KillTimer(GetHandle(), kHideTimer);
    Device& dev = Current();
    if (index >= 0 && index < kRows) {
        OnRow(index);
    } else if (index == kPageUp) {
        if (dev.page > 1) ShowPage(dev.page - 1);
        if (dev.page <= 1) m_Buttons.StopRepeat();
    } else if (index == kPageDown) {
        if (dev.page < dev.pageCount) ShowPage(dev.page + 1);
        if (dev.page >= dev.pageCount) m_Buttons.StopRepeat();
    } else if (index == kReview) {
        PostMessageW(m_hParent, UM_VIEWER_SWITCH_VIEW, 1, 0);
    } else if (index == kBack) {
        Hide();
    } else if (index >= kTabs && index < kButtons) {
        const int device = index - kTabs;
        m_curDevice = device;
        GetDir_N_File(device <= 2 ? m_curPath[device] : std::u16string(DeviceRoot(device)));
        ShowPage(Current().page);
    }
}

void CPhotoListWnd::OnPaint() {
    leafshow::OffscreenPaint paint(GetHandle(), 800, 480);
    HDC mem = paint.dc();
    DrawBitmap(mem, 0, 0, m_hBack);
    DrawBitmap(mem, 0, 0, m_hTitleIcon);
    SelectObject(mem, m_hFont28);
    m_Buttons.Paint(mem);
    const Device& dev = Current();
    if (dev.pageCount > 1) DrawBitmap(mem, 643, m_nThumbY, 54, 74, m_hThumbBar);
    DrawTextW(mem, m_PageText.c_str(), -1, &m_PageRect, DT_VCENTER | DT_CENTER);
    SelectObject(mem, m_hFont24);
    DrawTextW(mem, m_cTitleText.c_str(), -1, &m_TitleRect, DT_END_ELLIPSIS | DT_VCENTER);
    for (int r = 0; r < kRows; ++r)
        if (m_RowType[r] > 0 && m_RowType[r] <= 5 && m_Buttons.GetState(r) != SKINBTN_DISABLED)
            TransparentImage(mem, 34, 78 + 50 * r, 57, 48, m_hIcons, kIconX[m_RowType[r]], 0, 57,
                             48, kSkinKey);
    StatusBar_UpdateALL(mem);
}

LRESULT CPhotoListWnd::OnMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_TIMER) {
        if (wParam == kHideTimer) Hide();
        return 0;
    }
    return CPhotoBrowseWnd::OnMessage(hwnd, msg, wParam, lParam);
}

void CPhotoListWnd::OnTouchUp(bool released) {
    if (released) MarkSelectedRow();
    if (!m_bDownSeen) PostMessageW(m_hParent, UM_VIEWER_LIST_TOUCH, 0, 0);
    m_bDownSeen = false;
}
