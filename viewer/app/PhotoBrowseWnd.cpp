#include "PhotoBrowseWnd.h"

#include <algorithm>

#include "ViewerMessages.h"
#include "ViewerSkin.h"
#include "ce/clock.h"
#include "ce/debug.h"
#include "ce/storage.h"
#include "ce/storage_path.h"
#include "ce/text.h"
#include "ce/winuser.h"

namespace {

constexpr const char16_t* kRoots[leafshow::kDevices] = {
    u"\\SDMMC Card\\", u"\\MUL_USB\\",  u"\\MUL_USB2\\", u"\\MUL_USB3\\",
    u"\\MUL_USB4\\",   u"\\MUL_USB5\\", u"\\MUL_USB6\\"};
constexpr const char16_t* kRootNames[leafshow::kDevices] = {
    u"SDMMC Card", u"MUL_USB", u"MUL_USB2", u"MUL_USB3", u"MUL_USB4", u"MUL_USB5", u"MUL_USB6"};
constexpr int kThumbBottom = 307;
constexpr const char16_t* kFace = u"굴림";

// The entries of a folder (ending with a backslash), hidden ones included, in its order.
std::vector<std::u16string> entries_of(const std::u16string& folder) {
    std::vector<std::u16string> out;
    auto pattern = leafshow::join_path(folder, u"*");
    if (!pattern) return out;
    WIN32_FIND_DATAW found{};
    HANDLE find = ce::storage::find_first_file(pattern->c_str(), &found, 0);
    if (find == INVALID_HANDLE_VALUE) return out;
    do out.emplace_back(found.cFileName);
    while (FindNextFileW(find, &found));
    FindClose(find);
    return out;
}

bool folder_exists(const std::u16string& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

CPhotoBrowseWnd::CPhotoBrowseWnd(int perPage, int tabBase, int trackTop, int trackLeft)
    : m_nPerPage(perPage), m_nTabBase(tabBase), m_nTrackTop(trackTop), m_nTrackLeft(trackLeft) {
    for (int d = 0; d < leafshow::kDevices; ++d) m_curPath[d] = kRoots[d];
}

CPhotoBrowseWnd::~CPhotoBrowseWnd() {
    for (HBITMAP b : {m_hBack, m_hThumbBar, m_hTitleIcon, m_hUp[0], m_hUp[1], m_hDown[0],
                      m_hDown[1], m_hTurn[0], m_hTurn[1], m_hSdTab[0], m_hSdTab[1], m_hSdTab[2],
                      m_hUsbTab[0], m_hUsbTab[1], m_hUsbTab[2]})
        if (b) DeleteObject(b);
    for (HFONT f : {m_hFont28, m_hFont24})
        if (f) DeleteObject(f);
}

HWND CPhotoBrowseWnd::CreateBrowse(LPCWSTR className, LPCWSTR name, DWORD style, int x, int y,
                                   int width, int height, HWND parent, HMENU menu,
                                   HINSTANCE instance, HWND intMgr, int buttons) {
    HWND h = TWnd::Create(className, name, style, x, y, width, height, parent, menu, instance);
    if (!h) return nullptr;
    m_hParent = parent;
    m_hIntMgr = intMgr;
    m_Buttons.Create(nullptr, u"BUTTON", WS_CHILD, 0, 0, 0, 0, h, nullptr, instance);
    m_Buttons.Init(buttons, intMgr);
    return h;
}

void CPhotoBrowseWnd::FinishCreate() {
    m_hFont28 = leafshow::make_font(kFace, 28);
    m_hFont24 = leafshow::make_font(kFace, 24);
    ShowWindow(GetHandle(), SW_HIDE);
    Current().selIndex = 0;
}

std::u16string CPhotoBrowseWnd::OnCreateCommon(int row) {
    SetWindowPos(GetHandle(), HWND_TOPMOST, 0, 0, 800, 480, SWP_SHOWWINDOW);
    const std::u16string skin = leafshow::skin_folder();
    LoadCommonSkin(skin);
    for (int d = 0; d < leafshow::kDevices; ++d) {
        m_dev[d].page = m_dev[d].pageCount = 1;
        m_dev[d].row = row;
        m_dev[d].entries.clear();
        m_curPath[d] = DeviceRoot(d);
    }
    return skin;
}

void CPhotoBrowseWnd::LoadCommonSkin(const std::u16string& folder) {
    auto load = [&](const char16_t* n) { return leafshow::load_skin(folder, n); };
    m_hBack = load(u"PUBLIC\\list\\bg_list.bmp");
    m_hThumbBar = load(u"PUBLIC\\list\\btn_list_scr.bmp");
    m_hTitleIcon = load(u"Photo\\icon_photo.bmp");
    m_hUp[0] = load(u"PUBLIC\\list\\btn_scr_up_n.bmp");
    m_hUp[1] = load(u"PUBLIC\\list\\btn_scr_up_s.bmp");
    m_hDown[0] = load(u"PUBLIC\\list\\btn_scr_down_n.bmp");
    m_hDown[1] = load(u"PUBLIC\\list\\btn_scr_down_s.bmp");
    m_hTurn[0] = load(u"PUBLIC\\btn_turn_n.bmp");
    m_hTurn[1] = load(u"PUBLIC\\btn_turn_s.bmp");
    m_hSdTab[0] = load(u"PUBLIC\\list\\btn_sdcard_n.bmp");
    m_hSdTab[1] = load(u"PUBLIC\\list\\btn_sdcard_s.bmp");
    m_hSdTab[2] = load(u"PUBLIC\\list\\btn_sdcard_dis.bmp");
    m_hUsbTab[0] = load(u"PUBLIC\\list\\btn_usb_n.bmp");
    m_hUsbTab[1] = load(u"PUBLIC\\list\\btn_usb_s.bmp");
    m_hUsbTab[2] = load(u"PUBLIC\\list\\btn_usb_dis.bmp");
}

void CPhotoBrowseWnd::AddCommonButtons(HBITMAP switchNormal, HBITMAP switchPressed) {
    const UINT shown = SKINBTN_STYLE_SHOWN;
    const int up = m_nTabBase - 4;
    // The radio's page and back images carry the key colour at their corners.
    m_Buttons.AddButton(up, shown, SKINBTN_AUTOREPEAT, 0, 708, 85, 70, 47, m_hUp[0], m_hUp[1],
                        nullptr, 1, 1, 150);
    m_Buttons.AddButton(up + 1, shown, SKINBTN_AUTOREPEAT, 0, 708, 319, 70, 47, m_hDown[0],
                        m_hDown[1], nullptr, 1, 1, 150);
    m_Buttons.AddButton(up + 2, shown, SKINBTN_PUSH, 0, 700, 381, 100, 60, switchNormal,
                        switchPressed, nullptr, 0, 5, 200);
    m_Buttons.AddButton(up + 3, shown, SKINBTN_PUSH, 0, 717, 11, 71, 51, m_hTurn[0], m_hTurn[1],
                        nullptr, 1, 5, 200);
    m_Buttons.AddButton(m_nTabBase, 0, SKINBTN_PRESSONLY, SKINBTN_DISABLED, 0, 381, 100, 60,
                        m_hSdTab[0], m_hSdTab[1], m_hSdTab[2], 0, 5, 200);
    for (int i = m_nTabBase + 1; i < m_nTabBase + leafshow::kDevices; ++i)
        m_Buttons.AddButton(i, 0, SKINBTN_PRESSONLY, SKINBTN_DISABLED, 0, 381, 100, 60,
                            m_hUsbTab[0], m_hUsbTab[1], m_hUsbTab[2], 0, 5, 200);
}

const char16_t* CPhotoBrowseWnd::DeviceRoot(int device) {
    return device >= 0 && device < leafshow::kDevices ? kRoots[device] : kRoots[0];
}

int CPhotoBrowseWnd::DeviceOfRootName(std::u16string_view name) {
    for (int d = 0; d < leafshow::kDevices; ++d)
        if (ce::equal_no_case(name, kRootNames[d])) return d;
    return -1;
}

bool CPhotoBrowseWnd::IsRootEntryName(std::u16string_view name) {
    if (ce::equal_no_case(name, u"SDMMC Card") || ce::equal_no_case(name, u"MUL_USB")) return true;
    for (char16_t n = u'2'; n <= u'9'; ++n) {
        std::u16string usb = u"MUL_USB";
        usb += n;
        if (ce::equal_no_case(name, usb)) return true;
    }
    return false;
}

bool CPhotoBrowseWnd::FolderHolds(const std::u16string& folder, std::u16string_view name) {
    for (const auto& e : entries_of(folder))
        if (ce::equal_no_case(e, name)) return true;
    return false;
}

void CPhotoBrowseWnd::RebuildTabs() {
    HWND h = GetHandle();
    for (int t = 0; t < leafshow::kDevices; ++t) {
        m_Buttons.SetStyle(h, m_nTabBase + t, 0);
        m_Buttons.SetState(h, m_nTabBase + t, SKINBTN_DISABLED, FALSE);
    }
    int slot = 0;
    auto place = [&](int device) {
        const int i = m_nTabBase + device;
        const int x = 100 * slot, y = 381;
        m_Buttons.MoveButton(i, x, y, 100, 60);
        m_Buttons.SetStyle(h, i, SKINBTN_STYLE_SHOWN);
        m_Buttons.SetState(h, i, SKINBTN_NORMAL, FALSE);
        if (device > 0) {
            std::u16string caption = ce::from_utf8(std::to_string(device));
            m_Buttons.SetCaption(h, i, caption.c_str(), FALSE);
            m_Buttons.SetCaptionRect(i, x + 80, y, x + 110, y + 60);
            m_Buttons.SetCaptionFormat(i, DT_VCENTER);
        }
        ++slot;
    };
    const std::vector<std::u16string> root = entries_of(u"\\");
    for (const auto& e : root)
        if (ce::equal_no_case(e, kRootNames[0])) {
            place(0);
            break;
        }
    for (const auto& e : root) {
        const int d = DeviceOfRootName(e);
        if (d > 0 && slot < leafshow::kDevices) place(d);
    }
    if (m_Buttons.GetState(m_nTabBase + m_curDevice) == SKINBTN_NORMAL)
        m_Buttons.SetState(h, m_nTabBase + m_curDevice, SKINBTN_PRESSED, FALSE);
}

int CPhotoBrowseWnd::Refresh() {
    const std::u16string& path = m_curPath[m_curDevice];
    const bool has_folder = ce::storage::folder_part(path).size() > 1;  // below the root
    // The first USB-root name among the user folder's entries (or the last, `last`).
    auto usb_in_user = [](bool last) {
        int found = -1;
        for (const auto& e : entries_of(kUserFolder)) {
            if (ce::equal_no_case(e, u"Manual") && !last) break;
            const int d = DeviceOfRootName(e);
            if (d > 0) {
                found = d;
                if (!last) break;
            }
        }
        return found;
    };
    if (has_folder) {
        RebuildTabs();
        if (folder_exists(path)) {
            ListPath(path);
            ShowPage(Current().page);
            return 0;
        }
        if (FolderHolds(kUserFolder, u"Manual")) {
            m_curDevice = 0;
            m_curPath[0] = kManualFolder;
            Current().selIndex = 0;
        } else if (int d = usb_in_user(false); d > 0) {
            m_curDevice = d;
            m_curPath[d] = kRoots[d];
            Current().selIndex = 0;
            Current().row = -1;
        } else {
            ListPath(kRootDir);
            ShowPage(1);
            return 0;
        }
        ListPath(m_curPath[m_curDevice]);
        ShowPage(Current().page);
        return 0;
    }
    if (FolderHolds(kUserFolder, u"Manual")) {
        m_curDevice = 0;
        m_curPath[0] = kManualFolder;
    } else if (int d = usb_in_user(true); d > 0) {
        m_curDevice = d;
        m_curPath[d] = kRoots[d];
    }
    Current().selIndex = 0;
    ListPath(m_curPath[m_curDevice]);
    ShowPage(Current().page);
    return 1;
}

void CPhotoBrowseWnd::ChoosePicture(int index) {
    Device& dev = Current();
    if (index < 0 || size_t(index) >= dev.entries.size()) return;
    auto path = leafshow::join_path(m_curPath[m_curDevice], dev.entries[size_t(index)].name);
    if (!path) {
        ce::log_line("Leafshow", "Warning: path too long, not opened");
        return;
    }
    dev.selIndex = index;
    m_openFileName = *path;
    m_cTitleText = dev.entries[size_t(index)].name;
    dev.selFileName = m_cTitleText;
    OnNeighbourChosen(index);
    if (m_hParent) PostMessageW(m_hParent, UM_VIEWER_OPEN_FILE, OpenCode(), 0);
}

void CPhotoBrowseWnd::OpenNext() {
    Device& dev = Current();
    ce::log_line("Leafshow", "i = %d ", dev.selIndex + 1);
    const int i = leafshow::next_picture(dev.entries, dev.selIndex);
    if (i >= 0) ChoosePicture(i);
}

void CPhotoBrowseWnd::OpenPrevious() {
    Device& dev = Current();
    ce::log_line("Leafshow", "i = %d ", dev.selIndex - 1);
    const int i = leafshow::previous_picture(dev.entries, dev.selIndex);
    if (i >= 0) ChoosePicture(i);
}

double CPhotoBrowseWnd::ThumbStep() const {
    const int pages = m_dev[m_curDevice].pageCount;
    if (pages <= 0) return 0;
    if (pages <= 277) return 277.0 / pages;
    return double((27700 / pages) / 100);
}

void CPhotoBrowseWnd::PlaceThumb() {
    const Device& dev = m_dev[m_curDevice];
    m_PageText = leafshow::page_text(dev.page, dev.pageCount);
    const double step = ThumbStep();
    if (dev.pageCount >= 2 && dev.page == dev.pageCount)
        m_nThumbY = kThumbBottom;
    else
        m_nThumbY = std::min(kThumbBottom, int(75 + (dev.page - 1) * step));
    RECT track{646, 75, 698, 382};
    if (GetHandle()) InvalidateRect(GetHandle(), &track, FALSE);
}

void CPhotoBrowseWnd::ScrollTo(int x, int y) {
    Sleep(1);
    const Device& dev = Current();
    const double step = ThumbStep();
    RECT track{m_nTrackLeft, m_nTrackTop, 698, 382};
    if (step <= 0) {
        m_nThumbY = m_nTrackTop;
        InvalidateRect(GetHandle(), &track, FALSE);
        return;
    }
    const bool inside = x >= m_nTrackLeft && x < 698 && y >= m_nTrackTop && y < 382;
    int target = dev.page;
    if (inside) {
        if (y < m_nTrackTop + step) {
            target = 1;
        } else if (y >= 377 && step > 1.0) {
            target = dev.pageCount;
        } else {
            const int want = std::clamp(int((y - m_nTrackTop) / step) + 1, 1, dev.pageCount);
            target = dev.page + (want > dev.page ? 1 : want < dev.page ? -1 : 0);
        }
    } else if (x >= m_nTrackLeft) {
        if (y <= 105)
            target = 1;
        else if (y >= 377 && step > 1.0)
            target = dev.pageCount;
        else
            return;
    } else {
        return;
    }
    if (target != dev.page) ShowPage(target);
}

LRESULT CPhotoBrowseWnd::ProcessMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    const int x = int(short(LOWORD(lParam))), y = int(short(HIWORD(lParam)));
    switch (msg) {
        case WM_CREATE:
            OnCreate();
            return 0;
        case WM_PAINT:
            OnPaint();
            return 0;
        case WM_ERASEBKGND:
            return 0;
        case WM_LBUTTONDOWN: {
            const int hit = m_Buttons.OnLButtonDown(hwnd, x, y, SecondWindow());
            if (hit >= 0 && hit < m_nPerPage)
                for (int c = 0; c < m_nPerPage; ++c)
                    if (c != hit && m_Buttons.GetState(c) != SKINBTN_DISABLED)
                        m_Buttons.SetState(hwnd, c, SKINBTN_NORMAL, TRUE);
            if (hit >= 0) m_bTouched = true;
            OnTouchDown(hit);
            if (x >= m_nTrackLeft && x < 698 && y >= m_nTrackTop && y < 382) m_bScrollDrag = true;
            return 0;
        }
        case WM_MOUSEMOVE:
            if (m_bScrollDrag) ScrollTo(x, y);
            return 0;
        case WM_LBUTTONUP:
            OnTouchUp(m_Buttons.OnLButtonUp(hwnd, x, y, nullptr) >= 0);
            m_bTouched = m_bScrollDrag = false;
            return 0;
        case UM_SKINBTN_RELEASE:
            m_Buttons.OnLButtonUp(hwnd, 0, 0, nullptr);
            return 0;
        case UM_SKINBTN_CLICKED:
            OnButton(int(wParam));
            return 0;
        default:
            return OnMessage(hwnd, msg, wParam, lParam);
    }
}
