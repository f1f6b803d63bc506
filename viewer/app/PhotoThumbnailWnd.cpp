#include "PhotoThumbnailWnd.h"

#include <algorithm>

#include "Topstrip.h"
#include "ViewerMessages.h"
#include "ViewerSkin.h"
#include "ce/debug.h"
#include "ce/objbase.h"
#include "ce/storage.h"
#include "ce/storage_path.h"
#include "ce/text.h"
#include "ce/winuser.h"

namespace {

constexpr int kRowY[3] = {82, 183, 284};

}  // namespace

CPhotoThumbnailWnd::CPhotoThumbnailWnd(CThumbnailCache* cache)
    : CPhotoBrowseWnd(kCells, kTabs, 75, 646), m_pCache(cache) {
    InitializeCriticalSection(&m_Lock);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IImagingFactory, reinterpret_cast<void**>(&m_pFactory))))
        m_pFactory = nullptr;
    std::fill(std::begin(m_nTouched), std::end(m_nTouched), -1);
}

CPhotoThumbnailWnd::~CPhotoThumbnailWnd() {
    for (int d = 0; d < leafshow::kDevices; ++d) ReleaseThumbs(d);
    if (m_pFactory) m_pFactory->Release();
    for (HBITMAP b :
         {m_hArea, m_hFolder[0], m_hFolder[1], m_hFrame[0], m_hFrame[1], m_hList[0], m_hList[1]})
        if (b) DeleteObject(b);
    DeleteCriticalSection(&m_Lock);
}

HWND CPhotoThumbnailWnd::Create(LPCWSTR className, LPCWSTR name, DWORD style, int x, int y,
                                int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                                HWND intMgr) {
    HWND h = CreateBrowse(className, name, style, x, y, width, height, parent, menu, instance,
                          intMgr, kButtons);
    if (!h) return nullptr;
    const UINT shown = SKINBTN_STYLE_SHOWN;
    for (int c = 0; c < kCells; ++c) {
        const int col = c % 6, row = c / 6;
        m_Buttons.AddButton(c, shown, SKINBTN_PUSH, 0, 8 + 106 * col, 79 + 101 * row, 95, 92,
                            m_hFrame[0], m_hFrame[1], nullptr, 0, 5, 200);
    }
    AddCommonButtons(m_hList[0], m_hList[1]);
    FinishCreate();
    return h;
}

void CPhotoThumbnailWnd::OnCreate() {
    const std::u16string skin = OnCreateCommon(-1);
    auto load = [&](const char16_t* n) { return leafshow::load_skin(skin, n); };
    m_hArea = load(u"Photo\\Bg_photo_list.bmp");
    m_hFolder[0] = load(u"Photo\\btn_folder_n.bmp");
    m_hFolder[1] = load(u"Photo\\btn_folder_s.bmp");
    m_hFrame[0] = load(u"Photo\\bg_photo_window.bmp");
    m_hFrame[1] = load(u"Photo\\bg_photo_window_sel.bmp");
    m_hList[0] = load(u"Photo\\btn_list.bmp");
    m_hList[1] = load(u"Photo\\btn_list_sel.bmp");
}

bool CPhotoThumbnailWnd::IsDeviceRoot(const std::u16string& path) const {
    if (ce::equal_no_case(path, u"\\SDMMC Card\\") || ce::equal_no_case(path, u"\\MUL_USB\\"))
        return true;
    for (char16_t n = u'2'; n <= u'9'; ++n) {
        std::u16string root = u"\\MUL_USB";
        root += n;
        root += u'\\';
        if (ce::equal_no_case(path, root)) return true;
    }
    return false;
}

void CPhotoThumbnailWnd::ReleaseThumbs(int device) {
    for (Thumb& t : m_Thumbs[device])
        if (t.image) t.image->Release();
    m_Thumbs[device].clear();
}

const CPhotoThumbnailWnd::Thumb* CPhotoThumbnailWnd::ThumbOf(int index) const {
    const auto& thumbs = m_Thumbs[m_curDevice];
    return index >= 0 && size_t(index) < thumbs.size() ? &thumbs[size_t(index)] : nullptr;
}

void CPhotoThumbnailWnd::StopLoading() {
    KillTimer(GetHandle(), kLoadTimer);
    m_nLoading = 0;
}

void CPhotoThumbnailWnd::Show() {
    m_bShown = true;
    ShowWindow(GetHandle(), SW_SHOW);
    if (Refresh() == 0) ShowPage(Current().page);
    SetForegroundWindow(GetHandle());
    SetWindowPos(GetHandle(), HWND_TOPMOST, 0, 0, 800, 480, SWP_SHOWWINDOW);
}

void CPhotoThumbnailWnd::Hide() {
    m_bShown = false;
    StopLoading();
    m_Buttons.ReleasePress(GetHandle());
    ShowWindow(GetHandle(), SW_HIDE);
}

void CPhotoThumbnailWnd::ListFolder(const std::u16string& path) {
    EnterCriticalSection(&m_Lock);
    m_curPath[m_curDevice] = path;
    RebuildTabs();
    Device& dev = Current();
    if (ce::equal_no_case(path, kRootDir)) {
        ce::log_line("Leafshow", "root !!!!!!!!!! ");
        dev.page = dev.pageCount = 1;
        m_nTouched[m_curDevice] = -1;
        LeaveCriticalSection(&m_Lock);
        return;
    }
    ReleaseThumbs(m_curDevice);
    dev.entries.clear();
    if (!IsDeviceRoot(path)) dev.entries.push_back({kUpEntry, leafshow::PHOTO_FOLDER});
    for (auto& e : leafshow::list_photo_folder_grouped(path)) dev.entries.push_back(std::move(e));
    m_Thumbs[m_curDevice].assign(dev.entries.size(), Thumb{});
    dev.pageCount = leafshow::page_count(dev.entries.size(), kCells);
    m_nTouched[m_curDevice] = -1;
    LeaveCriticalSection(&m_Lock);
}

void CPhotoThumbnailWnd::FrameCells() {
    const Device& dev = Current();
    for (int c = 0; c < kCells; ++c) {
        const int i = m_nFirst + c;
        if (size_t(i) >= dev.entries.size()) continue;
        if (i == dev.selIndex && ce::equal_no_case(dev.entries[size_t(i)].name, dev.selFileName))
            m_Buttons.SetBitmaps(GetHandle(), c, m_hFrame[1], m_hFrame[0], nullptr);
        else
            m_Buttons.SetBitmaps(GetHandle(), c, m_hFrame[0], m_hFrame[1], nullptr);
    }
}

BOOL CPhotoThumbnailWnd::ShowPage(int page) {
    EnterCriticalSection(&m_Lock);
    Device& dev = Current();
    if (page > dev.pageCount || page < 1) {
        LeaveCriticalSection(&m_Lock);
        return FALSE;
    }
    dev.page = page;
    m_nFirst = (page - 1) * kCells;
    ce::log_line("Leafshow", "m_curPageIdx = %d ", m_nFirst);
    HWND h = GetHandle();
    for (int c = 0; c < kCells; ++c) {
        if (size_t(m_nFirst + c) < dev.entries.size()) {
            m_Buttons.SetStyle(h, c, SKINBTN_STYLE_SHOWN);
            m_Buttons.SetState(h, c, SKINBTN_NORMAL, FALSE);
        } else {
            m_Buttons.SetStyle(h, c, 0);
            m_Buttons.SetState(h, c, SKINBTN_DISABLED, FALSE);
        }
    }
    FrameCells();
    PlaceThumb();
    m_nLoading = 0;
    InvalidateRect(h, nullptr, TRUE);
    if (m_bShown) SetTimer(h, kLoadTimer, 1, nullptr);
    LeaveCriticalSection(&m_Lock);
    return TRUE;
}

RECT CPhotoThumbnailWnd::CellRect(int cell) {
    const int col = cell % 6, y = kRowY[cell / 6];
    return RECT{11 + 106 * col, y, 100 + 106 * col, y + 86};
}

IImage* CPhotoThumbnailWnd::CreateThumbnail(const std::u16string& path, Thumb& thumb) {
    if (!m_pFactory) return nullptr;
    IImage* full = nullptr;
    if (FAILED(m_pFactory->CreateImageFromFile(path.c_str(), &full)) || !full) return nullptr;
    IImage* small = nullptr;
    HRESULT hr = full->GetThumbnail(kThumbWidth, kThumbHeight, &small);
    full->Release();
    if (FAILED(hr) || !small) return nullptr;
    // Cached as a BMP when the encoder is there.
    UINT count = 0;
    ImageCodecInfo* encoders = nullptr;
    if (m_pCache && SUCCEEDED(m_pFactory->GetInstalledEncoders(&count, &encoders)) && encoders) {
        const ImageCodecInfo* bmp = nullptr;
        for (UINT i = 0; i < count; ++i)
            if (encoders[i].MimeType && std::u16string_view(encoders[i].MimeType) == u"image/bmp")
                bmp = &encoders[i];
        if (bmp) {
            m_pCache->AddPath(path);
            WCHAR name[260]{};
            IImageEncoder* encoder = nullptr;
            if (m_pCache->GetThumbFileName(path, name, FALSE) &&
                SUCCEEDED(m_pFactory->CreateImageEncoderToFile(&bmp->Clsid, name, &encoder))) {
                IImageSink* sink = nullptr;
                if (SUCCEEDED(encoder->GetEncodeSink(&sink)) && sink) {
                    small->PushIntoSink(sink);
                    sink->Release();
                }
                encoder->TerminateEncoder();
                encoder->Release();
                thumb.cacheName = name;
            }
        }
        CoTaskMemFree(encoders);
    }
    return small;
}

void CPhotoThumbnailWnd::LoadThumbnail(int index) {
    Device& dev = Current();
    auto& thumbs = m_Thumbs[m_curDevice];
    if (index < 0 || size_t(index) >= dev.entries.size() || size_t(index) >= thumbs.size()) return;
    Thumb& t = thumbs[size_t(index)];
    if (t.image) return;
    auto path = leafshow::join_path(m_curPath[m_curDevice], dev.entries[size_t(index)].name);
    if (!path) return;
    t.image = CreateThumbnail(*path, t);
}

void CPhotoThumbnailWnd::OnLoadTimer() {
    HWND h = GetHandle();
    KillTimer(h, kLoadTimer);
    if (m_nLoading >= kCells) return;
    EnterCriticalSection(&m_Lock);
    const int cell = m_nLoading++;
    const int index = m_nFirst + cell;
    const Device& dev = Current();
    UINT next = 30;
    if (size_t(index) < dev.entries.size()) {
        if (dev.entries[size_t(index)].type == leafshow::PHOTO_FOLDER) {
            next = 50;
        } else {
            LoadThumbnail(index);
            Thumb& t = m_Thumbs[m_curDevice][size_t(index)];
            t.drawn = true;
            if (t.image) {
                RECT r = CellRect(cell);
                HDC hdc = GetDC(h);
                t.image->Draw(hdc, &r, nullptr);
                ReleaseDC(h, hdc);
            }
        }
    }
    LeaveCriticalSection(&m_Lock);
    if (m_nLoading < kCells) SetTimer(h, kLoadTimer, next, nullptr);
}

void CPhotoThumbnailWnd::OnCellClicked(int cell) {
    Device& dev = Current();
    const int index = m_nFirst + cell;
    if (size_t(index) >= dev.entries.size()) return;
    const leafshow::PhotoEntry entry = dev.entries[size_t(index)];
    if (dev.row != index) {
        if (entry.type != leafshow::PHOTO_FOLDER) ce::log_line("Leafshow", "NOT ATTRI_FOLDER !!! ");
        dev.row = index;
        m_cTitleText = entry.name;
        FrameCells();
        InvalidateRect(GetHandle(), &m_TitleRect, FALSE);
        return;
    }
    StopLoading();
    std::u16string& cur = m_curPath[m_curDevice];
    if (entry.name == kUpEntry) {
        std::u16string up = cur;
        if (!up.empty() && up.back() == u'\\') up.pop_back();
        const std::u16string_view folder = ce::storage::folder_part(up);
        up = folder.size() <= 1 ? std::u16string(kRootDir) : std::u16string(folder);
        dev.selIndex = 0;
        ListFolder(up);
        Current().row = -1;
        ShowPage(Current().page);
        return;
    }
    std::u16string path;
    if (IsRootEntryName(entry.name)) {
        path = entry.name;
    } else {
        auto joined = leafshow::join_path(cur, entry.name);
        if (!joined) return;
        path = *joined;
    }
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_HIDDEN)) return;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (path.size() + 1 >= leafshow::kMaxPath) return;
        ListFolder(path + u"\\");
        ShowPage(Current().page);
        Current().row = -1;
        return;
    }
    int first = index;
    for (size_t i = 0; i < dev.entries.size(); ++i)
        if (ce::equal_no_case(dev.entries[i].name, entry.name)) {
            first = int(i);
            break;
        }
    dev.selIndex = first;
    dev.selFileName = entry.name;
    m_openFileName = path;
    PostMessageW(m_hParent, UM_VIEWER_OPEN_FILE, 2, 0);
}

void CPhotoThumbnailWnd::OnButton(int index) {
    Device& dev = Current();
    if (index >= 0 && index < kCells) {
        OnCellClicked(index);
    } else if (index == kPageUp) {
        StopLoading();
        if (dev.page > 1) ShowPage(dev.page - 1);
        if (dev.page <= 1) m_Buttons.StopRepeat();
    } else if (index == kPageDown) {
        StopLoading();
        if (dev.page < dev.pageCount) ShowPage(dev.page + 1);
        if (dev.page >= dev.pageCount) m_Buttons.StopRepeat();
    } else if (index == kList) {
        PostMessageW(m_hParent, UM_VIEWER_SWITCH_VIEW, 0, 0);
    } else if (index == kBack) {
        Hide();
    } else if (index >= kTabs && index < kButtons) {
        StopLoading();
        const int device = index - kTabs;
        m_curDevice = device;
        ListFolder(device <= 2 ? m_curPath[device] : std::u16string(DeviceRoot(device)));
        ShowPage(Current().page);
    }
}

void CPhotoThumbnailWnd::OnPaint() {
    leafshow::OffscreenPaint paint(GetHandle(), 800, 480);
    HDC mem = paint.dc();
    DrawBitmap(mem, 0, 0, m_hBack);
    DrawBitmap(mem, 0, 0, m_hTitleIcon);
    DrawBitmap(mem, 0, 75, 640, 307, m_hArea);
    SelectObject(mem, m_hFont28);
    m_Buttons.Paint(mem);
    EnterCriticalSection(&m_Lock);
    const Device& dev = Current();
    SelectObject(mem, m_hFont24);
    for (int c = 0; c < kCells; ++c) {
        const size_t i = size_t(m_nFirst + c);
        if (i >= dev.entries.size()) break;
        const int col = c % 6, y = kRowY[c / 6];
        if (dev.entries[i].type == leafshow::PHOTO_FOLDER) {
            const int left = 8 + 106 * col, top = y - 3;
            HBITMAP icon = m_hFolder[c == m_nTouched[m_curDevice] ? 1 : 0];
            TransparentImage(mem, left, top, 95, 92, icon, 0, 0, 95, 92, RGB(255, 0, 255));
            RECT name{left + 2, top + 60, left + 93, top + 92};
            DrawTextW(mem, dev.entries[i].name.c_str(), -1, &name,
                      DT_END_ELLIPSIS | DT_WORDBREAK | DT_CENTER);
        } else if (i < m_Thumbs[m_curDevice].size()) {
            const Thumb& t = m_Thumbs[m_curDevice][i];
            if (t.drawn && t.image) {
                RECT r = CellRect(c);
                t.image->Draw(mem, &r, nullptr);
            }
        }
    }
    LeaveCriticalSection(&m_Lock);
    SelectObject(mem, m_hFont28);
    if (dev.pageCount > 1) DrawBitmap(mem, 646, m_nThumbY, 52, 72, m_hThumbBar);
    DrawTextW(mem, m_PageText.c_str(), -1, &m_PageRect, DT_VCENTER | DT_CENTER);
    SelectObject(mem, m_hFont24);
    DrawTextW(mem, m_cTitleText.c_str(), -1, &m_TitleRect, DT_END_ELLIPSIS | DT_VCENTER);
    StatusBar_UpdateALL(mem);
}

LRESULT CPhotoThumbnailWnd::OnMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_TIMER) {
        if (wParam == kLoadTimer) OnLoadTimer();
        return 0;
    }
    if (msg == WM_CLOSE) return 0;
    return CPhotoBrowseWnd::OnMessage(hwnd, msg, wParam, lParam);
}
