#include "PhotoMainWnd.h"

#include <cstdio>
#include <cstring>

#include "PhotoListWnd.h"
#include "Topstrip.h"
#include "ViewerMessages.h"
#include "ViewerSkin.h"
#include "ViewerState.h"
#include "ce/clock.h"
#include "ce/debug.h"
#include "ce/storage.h"
#include "ce/text.h"
#include "ce/winuser.h"
#include "system/UnitProtocol.h"

bool g_bManualPresent = false;

namespace {

constexpr const char* kTag = "Leafshow";
constexpr const char16_t* kFirstPage = u"manual_01.jpg";

bool file_exists(const std::u16string& path) {
    return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool folder_exists(const std::u16string& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Copies `text` into a 260-unit field, ended; FALSE when it does not fit.
bool copy_field(WCHAR (&field)[260], const std::u16string& text) {
    if (text.size() >= 260) return false;
    std::memset(field, 0, sizeof field);
    std::copy(text.begin(), text.end(), field);
    return true;
}

}  // namespace

CPhotoMainWnd::CPhotoMainWnd(CThumbnailCache* cache) : m_Thumbnail(cache) {
    InitializeCriticalSection(&m_Lock);
    m_pDecodeAhead = std::make_unique<CDecodeThread>(800, 480);
}

CPhotoMainWnd::~CPhotoMainWnd() {
    m_pDecodeAhead.reset();
    for (HBITMAP b : {m_hBackground, m_hManualIcon, m_hBottomBar})
        if (b) DeleteObject(b);
    for (auto& pair : m_hBtn)
        for (HBITMAP b : pair)
            if (b) DeleteObject(b);
    if (m_hFont) DeleteObject(m_hFont);
    if (GetThreadHandle()) {
        // The window was never destroyed: the view thread still has to be stopped.
        if (m_hQuit) SetEvent(m_hQuit);
        Join();
    }
    delete m_pManager;
    for (HANDLE h : {m_hQuit, m_hDecode, m_hOpened})
        if (h) CloseHandle(h);
    DeleteCriticalSection(&m_Lock);
}

HWND CPhotoMainWnd::Create(LPCWSTR className, LPCWSTR name, DWORD style, int x, int y, int width,
                           int height, HWND parent, HMENU menu, HINSTANCE instance) {
    HWND h = TWnd::Create(className, name, style, x, y, width, height, parent, menu, instance);
    if (!h) {
        ce::log_line(kTag, "PhotoView Window Create Failed!!");
    } else {
        const std::string line(43, '=');
        std::printf("%s\n\n%14sPhoto Viewer\n\n%s\n", line.c_str(), "", line.c_str());
        std::fflush(stdout);
        leafshow::post_to(ZAL_MAINMENU, UM_APP_ACTIVE_REPORT, 0, APP_ID_VIEWER);
    }
    m_hIntMgr = leafshow::find_window(ZAL_INTMGR);
    m_Buttons.Create(nullptr, u"BUTTON", WS_CHILD, 0, 0, 0, 0, h, nullptr, instance);
    m_Buttons.Init(kButtons, m_hIntMgr);
    struct Spec {
        int x, y, w, h;
        bool disabledIsNormal;
    } const spec[kButtons] = {{717, 11, 71, 51, false},
                              {0, 381, 100, 60, true},
                              {100, 381, 100, 60, true},
                              {300, 381, 100, 60, true},
                              {200, 381, 100, 60, true}};
    for (int i = 0; i < kButtons; ++i)
        m_Buttons.AddButton(i, SKINBTN_STYLE_SHOWN, SKINBTN_PUSH, 0, spec[i].x, spec[i].y,
                            spec[i].w, spec[i].h, m_hBtn[i][0], m_hBtn[i][1],
                            spec[i].disabledIsNormal ? m_hBtn[i][0] : nullptr,
                            // The radio's EXIT image carries the key colour at its corners.
                            i == kExit ? 1 : 0, 5, 200);
    m_nScreenWidth = GetSystemMetrics(SM_CXSCREEN);
    m_nScreenHeight = GetSystemMetrics(SM_CYSCREEN);
    if (m_nScreenWidth <= 0) m_nScreenWidth = 800;
    if (m_nScreenHeight <= 0) m_nScreenHeight = 480;
    m_ViewRect = {0, 0, m_nScreenWidth, m_nScreenHeight};
    m_pManager = new CTCPhotoManager;
    g_ListWnd.Create(nullptr, u"GUI_PHOTO_LISTWND", WS_CHILD, 0, 0, 800, 480, h, nullptr, instance,
                     m_hIntMgr);
    m_Slide.Create(nullptr, u"GUI_PHOTO_SLIDEWND", WS_CHILD, 170, 112, 460, 217, h, nullptr,
                   instance);
    m_Thumbnail.Create(nullptr, u"GUI_PHOTO_THUMNAILWND", WS_CHILD, 0, 0, 800, 480, h, nullptr,
                       instance, m_hIntMgr);
    m_hQuit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_hDecode = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_hOpened = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!Start()) return h;
    RestoreState();
    SetScreenState(kStateBars);
    if (h) {
        InvalidateRect(h, nullptr, TRUE);
        PostMessageW(h, UM_VIEWER_OPEN_FILE, m_dwViewMode + 1, 0);
        SetTimer(h, kPollTimer, 1, nullptr);
    }
    return h;
}

void CPhotoMainWnd::OnCreate() {
    SetWindowPos(GetHandle(), nullptr, 0, 0, 800, 480, SWP_SHOWWINDOW);
    const std::u16string skin = leafshow::skin_folder();
    auto load = [&](const char16_t* n) { return leafshow::load_skin(skin, n); };
    m_hBtn[kExit][0] = load(u"PUBLIC\\btn_exit_n.bmp");
    m_hBtn[kExit][1] = load(u"PUBLIC\\btn_exit_s.bmp");
    m_hBtn[kPrev][0] = load(u"Photo\\btn_photo_prev_n.bmp");
    m_hBtn[kPrev][1] = load(u"Photo\\btn_photo_prev_s.bmp");
    m_hBtn[kNext][0] = load(u"Photo\\btn_photo_next_n.bmp");
    m_hBtn[kNext][1] = load(u"Photo\\btn_photo_next_s.bmp");
    m_hBtn[kZoomIn][0] = load(u"Photo\\btn_enlarge_n.bmp");
    m_hBtn[kZoomIn][1] = load(u"Photo\\btn_enlarge_s.bmp");
    m_hBtn[kZoomOut][0] = load(u"Photo\\btn_reduce_n.bmp");
    m_hBtn[kZoomOut][1] = load(u"Photo\\btn_reduce_s.bmp");
    m_hBackground = load(u"PUBLIC\\bg_app1.bmp");
    m_hManualIcon = load(u"Photo\\icon_manual.bmp");
    m_hBottomBar = load(u"Photo\\ManualButtomBar.bmp");
    m_hFont = leafshow::make_font(nullptr, 24);
}

// ---- Pictures -----------------------------------------------------------------------------

void CPhotoMainWnd::OpenFile(const std::u16string& path) {
    ResetEvent(m_hDecode);
    EnterCriticalSection(&m_Lock);
    m_pManager->CloseAll();
    m_bPngClear =
        path.find(u".png") != std::u16string::npos || path.find(u".PNG") != std::u16string::npos;
    m_nFrameIndex = 0;
    m_nZoom = m_nPrevZoom = 100;
    m_Pan = {};
    ce::log_line(kTag, "filename = %s ", ce::to_utf8(path).c_str());
    // A picture that cannot be read leaves the frame count of the one before: when that is
    // not 0 the view thread's next step fails on it and closes the decoders.
    if (file_exists(path) &&
        !m_pManager->OpenImage(path.c_str(), m_nScreenWidth, m_nScreenHeight, 0, &m_nFrameCount, 0))
        ce::log_line(kTag, "Warning: cannot open %s", ce::to_utf8(path).c_str());
    if (m_nFrameCount != 0)
        SetEvent(m_hDecode);
    else
        InvalidateRect(GetHandle(), nullptr, FALSE);
    // A view thread waiting out an animation's frame delay starts over on this picture.
    SetEvent(m_hOpened);
    LeaveCriticalSection(&m_Lock);
}

DWORD CPhotoMainWnd::Run() {
    for (;;) {
        HANDLE events[2] = {m_hQuit, m_hDecode};
        const DWORD w = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        if (w != WAIT_OBJECT_0 + 1) return 0;
        Sleep(1);
        EnterCriticalSection(&m_Lock);
        ResetEvent(m_hOpened);
        const int rc = m_pManager->Decode(m_nFrameIndex, 0);
        ++m_nFrameIndex;
        DWORD delay = 0;
        if (rc == 1) {
            m_pManager->GetImageSize(&m_nPictureWidth, &m_nPictureHeight);
            delay = m_pManager->GetFrameDelay();
        } else {
            m_pManager->CloseAll();
            m_nPictureWidth = m_nPictureHeight = 0;
            m_nFrameIndex = m_nFrameCount = 0;
            ResetEvent(m_hDecode);
        }
        if (m_nFrameIndex >= m_nFrameCount) {
            m_nFrameIndex = 0;
            if (m_nFrameCount <= 1) ResetEvent(m_hDecode);
        }
        LeaveCriticalSection(&m_Lock);
        InvalidateRect(GetHandle(), nullptr, FALSE);
        if (delay) {
            // The frame stays on the screen for its delay; a new picture or the end cuts it.
            HANDLE wake[2] = {m_hQuit, m_hOpened};
            if (WaitForMultipleObjects(2, wake, FALSE, delay) == WAIT_OBJECT_0) return 0;
        }
    }
}

void CPhotoMainWnd::ZoomIn() {
    m_nPrevZoom = m_nZoom;
    m_nZoom = leafshow::zoom_in(m_nZoom);
    if (m_nFrameCount) InvalidateRect(GetHandle(), nullptr, FALSE);
}

void CPhotoMainWnd::ZoomOut() {
    m_nPrevZoom = m_nZoom;
    m_nZoom = leafshow::zoom_out(m_nZoom);
    if (m_nFrameCount) InvalidateRect(GetHandle(), nullptr, FALSE);
}

int CPhotoMainWnd::DecodedType() {
    EnterCriticalSection(&m_Lock);
    const int type = m_pManager && m_pManager->IsDecoded() ? m_pManager->GetDecoderType() : -1;
    LeaveCriticalSection(&m_Lock);
    return type;
}

std::u16string CPhotoMainWnd::PageLabel() const {
    if (m_LastOpenList == 1) return leafshow::manual_page_label(g_ListWnd.m_cTitleText);
    if (m_LastOpenList == 2) return leafshow::manual_page_label(m_Thumbnail.m_cTitleText);
    return u"";
}

// ---- Screen states, browsing windows ------------------------------------------------------

void CPhotoMainWnd::EnableMoveButtons(bool enable) {
    for (int i = kPrev; i < kButtons; ++i)
        m_Buttons.SetState(GetHandle(), i, enable ? SKINBTN_NORMAL : SKINBTN_DISABLED, FALSE);
}

void CPhotoMainWnd::SetScreenState(int state) {
    m_nScreenState = state;
    leafshow::find_window(u"ZAL_IND");
    HWND h = GetHandle();
    if (!h) return;
    if (state == kStateBars) {
        for (int i = 0; i < kButtons; ++i) m_Buttons.SetStyle(h, i, SKINBTN_STYLE_SHOWN);
        m_Buttons.SetState(h, kExit, SKINBTN_NORMAL, FALSE);
        EnableMoveButtons(g_bManualPresent);
        SetWindowPos(h, HWND_TOPMOST, 0, 0, 800, 448, 0);
        SetForegroundWindow(h);
        ShowWindow(h, SW_SHOW);
        InvalidateRect(h, nullptr, FALSE);
        SetTimer(h, kIdleTimer, 5000, nullptr);
    } else if (state == kStatePicture) {
        for (int i = 0; i < kButtons; ++i) {
            m_Buttons.SetStyle(h, i, 0);
            m_Buttons.SetState(h, i, SKINBTN_DISABLED, FALSE);
        }
        SetWindowPos(h, HWND_TOPMOST, 0, 0, 800, 480, 0);
        SetForegroundWindow(h);
        InvalidateRect(h, nullptr, FALSE);
    }
}

void CPhotoMainWnd::OnOpenFile(WPARAM which) {
    if (which == 1 || which == 2) m_LastOpenList = int(which);
    if (which == 1) {
        if (!g_ListWnd.m_openFileName.empty()) {
            m_Thumbnail.m_openFileName = g_ListWnd.m_openFileName;
            OpenFile(g_ListWnd.m_openFileName);
        }
        g_ListWnd.Hide();
    } else if (which == 2) {
        if (!m_Thumbnail.m_openFileName.empty()) {
            g_ListWnd.m_openFileName = m_Thumbnail.m_openFileName;
            OpenFile(m_Thumbnail.m_openFileName);
        }
        m_Thumbnail.Hide();
    }
    SetTimer(GetHandle(), kIdleTimer, 5000, nullptr);
}

void CPhotoMainWnd::OnSwitchView(WPARAM mode) {
    if (mode > 1) return;
    m_dwViewMode = DWORD(mode);
    if (mode == 0) {
        m_Thumbnail.Hide();
        CPhotoBrowseWnd::Device& from = m_Thumbnail.Current();
        CPhotoBrowseWnd::Device& to = g_ListWnd.Current();
        to.page = from.selIndex / CPhotoListWnd::kRows + 1;
        to.selIndex = from.selIndex;
        to.row = (from.selIndex % CPhotoThumbnailWnd::kCells) % CPhotoListWnd::kRows;
        to.selFileName = from.selFileName;
        g_ListWnd.m_cTitleText = from.selFileName;
        g_ListWnd.Show();
    } else {
        CPhotoBrowseWnd::Device& from = g_ListWnd.Current();
        CPhotoBrowseWnd::Device& to = m_Thumbnail.Current();
        to.page = from.selIndex / CPhotoThumbnailWnd::kCells + 1;
        to.selIndex = from.selIndex;
        to.row = from.selIndex % CPhotoThumbnailWnd::kCells;
        to.selFileName = from.selFileName;
        m_Thumbnail.m_cTitleText = from.selFileName;
        m_Thumbnail.Show();
        g_ListWnd.Hide();
    }
}

bool CPhotoMainWnd::ManualFolderThere() const {
    return CPhotoBrowseWnd::FolderHolds(kManualParent, u"Manual");
}

void CPhotoMainWnd::Poll() {
    HWND h = GetHandle();
    KillTimer(h, kPollTimer);
    g_bManualPresent = ManualFolderThere();
    for (int d = 0; d < leafshow::kDevices; ++d) {
        if (d == 0 && g_bManualPresent) continue;
        g_ListWnd.m_dev[d].page = 1;
        g_ListWnd.m_dev[d].row = -1;
    }
    if (g_bManualPresent != m_bLastManual) {
        if (g_ListWnd.m_bShown)
            g_ListWnd.Refresh();
        else if (m_Thumbnail.m_bShown)
            m_Thumbnail.Refresh();
    }
    m_bLastManual = g_bManualPresent;
    EnableMoveButtons(g_bManualPresent);
    const std::u16string& open =
        m_LastOpenList == 1 ? g_ListWnd.m_openFileName : m_Thumbnail.m_openFileName;
    if ((m_LastOpenList == 1 || m_LastOpenList == 2) && !open.empty() && !file_exists(open)) {
        // Closed once, when it goes: the bars (which bring the window to the front) do not
        // come back every second while the file stays away.
        EnterCriticalSection(&m_Lock);
        const bool was_open = m_nFrameCount != 0 || m_pManager->IsDecoded();
        if (was_open) {
            m_pManager->CloseAll();
            m_nFrameCount = 0;
        }
        LeaveCriticalSection(&m_Lock);
        if (was_open) {
            SetScreenState(kStateBars);
            InvalidateRect(h, nullptr, FALSE);
        }
    }
    SetTimer(h, kPollTimer, 1000, nullptr);
}

void CPhotoMainWnd::OnTimer(UINT id) {
    HWND h = GetHandle();
    switch (id) {
        case kShowBarTimer:
            KillTimer(h, kShowBarTimer);
            SetScreenState(kStateBars);
            InvalidateRect(h, nullptr, TRUE);
            break;
        case kHideBarTimer:
            if (m_bDragging) break;
            KillTimer(h, kHideBarTimer);
            SetScreenState(kStatePicture);
            InvalidateRect(h, nullptr, TRUE);
            break;
        case kIdleTimer: {
            KillTimer(h, kIdleTimer);
            if (m_nScreenState == kStatePicture) break;
            EnterCriticalSection(&m_Lock);
            const bool decoded = m_pManager->IsDecoded() != 0;
            LeaveCriticalSection(&m_Lock);
            if (!g_ListWnd.m_bShown && !m_Thumbnail.m_bShown && decoded && m_nZoom >= 100)
                SetTimer(h, kHideBarTimer, 100, nullptr);
            else
                SetTimer(h, kIdleTimer, 5000, nullptr);
            break;
        }
        case kPollTimer:
            Poll();
            break;
        default:
            break;
    }
}

void CPhotoMainWnd::OnButton(int index) {
    switch (index) {
        case kExit:
            if (HWND gui = leafshow::find_window(u"GUI_Main"))
                SendMessageW(gui, UM_STATUSBAR_UPDATE, 0, 0);
            SendMessageW(GetHandle(), WM_CLOSE, 0, 1);
            break;
        case kPrev:
        case kNext: {
            CPhotoBrowseWnd* from = m_LastOpenList == 1 ? static_cast<CPhotoBrowseWnd*>(&g_ListWnd)
                                    : m_LastOpenList == 2 ? &m_Thumbnail
                                                          : nullptr;
            if (from) index == kNext ? from->OpenNext() : from->OpenPrevious();
            break;
        }
        case kZoomIn:
            ZoomIn();
            break;
        case kZoomOut:
            ZoomOut();
            break;
        default:
            break;
    }
}

// ---- State files --------------------------------------------------------------------------

void CPhotoMainWnd::RestoreState() {
    CPhotoBrowseWnd& list = g_ListWnd;
    CPhotoBrowseWnd& thumbs = m_Thumbnail;
    const leafshow::ManualInfo record = leafshow::load_manual_info();
    bool restored = false;
    std::u16string title;
    int selIndex = 0, row = -1;
    m_dwViewMode = 0;
    if (record.kind == leafshow::RecordKind::Missing) {
        list.m_openFileName.clear();
        thumbs.m_openFileName.clear();
    } else {
        m_dwViewMode = record.info.dwViewMode;
        if (record.kind == leafshow::RecordKind::Full) {
            const T_MANUAL_INFO& r = record.info;
            CPhotoBrowseWnd& owner = m_dwViewMode == 0 ? list : thumbs;
            CPhotoBrowseWnd& other = m_dwViewMode == 0 ? thumbs : list;
            owner.m_openFileName = r.szOpenFileName;
            other.m_openFileName = owner.m_openFileName;
            if (!file_exists(owner.m_openFileName)) {
                owner.m_openFileName.clear();
                other.m_openFileName.clear();
            } else {
                title = r.szTitleText;
                selIndex = r.nSelIndex;
                row = r.nPageRow;
                m_Slide.m_nSlideTime = m_Slide.m_nChosen = r.nSlideTime;
                owner.m_curDevice = r.nDevice;
                owner.Current().selIndex = selIndex;
                other.Current().selIndex = selIndex;
                restored = true;
            }
        }
    }
    CPhotoBrowseWnd& pathOwner = m_dwViewMode == 0 ? list : thumbs;
    if (auto folder = leafshow::load_manual_path()) {
        list.m_curPath[list.m_curDevice] = *folder;
        thumbs.m_curPath[thumbs.m_curDevice] = *folder;
        (void)pathOwner;
        if (folder_exists(*folder)) {
            m_Thumbnail.ListFolder(*folder);
            g_ListWnd.GetDir_N_File(*folder);
            if (restored) {
                for (CPhotoBrowseWnd* w : {&list, &thumbs}) {
                    w->Current().selFileName = title;
                    w->m_cTitleText = title;
                    w->Current().row = row;
                }
                list.Current().page = std::max(1, selIndex / CPhotoListWnd::kRows + 1);
                thumbs.Current().page = std::max(1, selIndex / CPhotoThumbnailWnd::kCells + 1);
                ce::log_line(kTag, "initw g_ListWnd.m_cTitleText = %s ",
                             ce::to_utf8(list.m_cTitleText).c_str());
            }
        }
    } else if (ManualFolderThere()) {
        list.m_curDevice = thumbs.m_curDevice = 0;
        m_Thumbnail.ListFolder(CPhotoBrowseWnd::kManualFolder);
        g_ListWnd.GetDir_N_File(CPhotoBrowseWnd::kManualFolder);
        list.m_openFileName = std::u16string(CPhotoBrowseWnd::kManualFolder) + kFirstPage;
        list.Current().selFileName = kFirstPage;
        list.m_cTitleText = kFirstPage;
        thumbs.m_cTitleText = kFirstPage;
    }
}

void CPhotoMainWnd::SaveState() {
    if (!m_bLastManual) {
        leafshow::delete_viewer_state();
        return;
    }
    T_MANUAL_INFO info{};
    info.dwViewMode = m_dwViewMode;
    CPhotoBrowseWnd& from = m_dwViewMode == 0 ? static_cast<CPhotoBrowseWnd&>(g_ListWnd)
                                              : static_cast<CPhotoBrowseWnd&>(m_Thumbnail);
    if (m_dwViewMode <= 1) {
        const CPhotoBrowseWnd::Device& dev = from.Current();
        if (!copy_field(info.szOpenFileName, from.m_openFileName) ||
            !copy_field(info.szTitleText, dev.selFileName)) {
            ce::log_line(kTag, "Warning: a name too long for the state file; not saved");
            return;
        }
        info.nSelIndex = dev.selIndex;
        info.nPageRow = dev.row;
        info.nSlideTime = m_Slide.m_nSlideTime;
        info.nDevice = from.m_curDevice;
    }
    CreateDirectoryW(u"\\Nand Flash", nullptr);
    leafshow::save_viewer_state(info, from.m_curPath[from.m_curDevice]);
}

// ---- Messages -----------------------------------------------------------------------------

void CPhotoMainWnd::OnClose() {
    leafshow::post_to(ZAL_MAINMENU, UM_APP_INACTIVE_REPORT, 0, APP_ID_VIEWER);
    SaveState();
    DestroyWindow(GetHandle());
}

void CPhotoMainWnd::OnDestroy() {
    if (m_hQuit) SetEvent(m_hQuit);
    Join();
    EnterCriticalSection(&m_Lock);
    delete m_pManager;
    m_pManager = nullptr;
    LeaveCriticalSection(&m_Lock);
    PostQuitMessage(0);
}

void CPhotoMainWnd::OnPaint() {
    HWND h = GetHandle();
    leafshow::OffscreenPaint paint(h, 800, 480);
    HDC mem = paint.dc();
    RECT all{0, 0, 800, 480};
    if (m_nScreenState == kStateBars)
        DrawBitmap(mem, 0, 0, m_hBackground);
    else
        FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    m_ViewRect = {0, 0, m_nScreenWidth, m_nScreenHeight};
    GetClientRect(h, &m_ClientRect);
    EnterCriticalSection(&m_Lock);
    if (m_pManager && m_pManager->IsDecoded()) {
        if (m_bPngClear && m_Pan.dx == 0 && m_Pan.dy == 0) {
            if (m_pManager->GetDecoderType() == DECODER_TCC_PNG) {
                m_bPngClear = false;
            } else {
                RECT screen{0, 0, m_nScreenWidth, m_nScreenHeight};
                FillRect(mem, &screen, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            }
        }
        RECT r = leafshow::picture_rect(UINT(m_nPictureWidth), UINT(m_nPictureHeight),
                                        UINT(m_nScreenWidth), UINT(m_nScreenHeight), m_nZoom,
                                        m_ViewRect, m_ClientRect, m_Pan);
        if (!m_pManager->Draw(mem, &r, int(m_nZoom), 0)) m_nZoom = m_nPrevZoom;
    }
    LeaveCriticalSection(&m_Lock);
    if (m_nScreenState == kStateBars) {
        DrawBitmap(mem, 0, 0, 800, 73, m_hBackground, 0, 0);
        DrawBitmap(mem, 0, 0, 150, 72, m_hManualIcon);
        SelectObject(mem, m_hFont);
        RECT label{151, 0, 626, 73};
        const std::u16string text = PageLabel();
        if (!text.empty()) DrawTextW(mem, text.c_str(), -1, &label, DT_END_ELLIPSIS | DT_VCENTER);
        StatusBar_UpdateALL(mem);
        DrawBitmap(mem, 0, 381, 800, 60, m_hBottomBar);
        m_Buttons.Paint(mem);
    }
}

LRESULT CPhotoMainWnd::ProcessMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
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
        case WM_TIMER:
            OnTimer(UINT(wParam));
            return 0;
        case WM_LBUTTONDOWN: {
            if (m_Buttons.OnLButtonDown(hwnd, x, y, nullptr) >= 0) return 0;
            EnterCriticalSection(&m_Lock);
            const bool decoded = m_pManager && m_pManager->IsDecoded();
            LeaveCriticalSection(&m_Lock);
            if (decoded) SetTimer(hwnd, kShowBarTimer, 1, nullptr);
            m_bDragging = true;
            m_nDragX = x;
            m_nDragY = y;
            return 0;
        }
        case WM_MOUSEMOVE:
            if (x < 0 || x >= 800 || y < 73 || y >= 380) return 0;
            if (!m_bDragging) {
                m_bDragging = true;
                m_nDragX = x;
                m_nDragY = y;
            }
            if (m_nZoom <= 100) return 0;
            if (x == m_nLastX && y == m_nLastY) return 0;
            m_nLastX = x;
            m_nLastY = y;
            m_Pan.dx = x - m_nDragX;
            m_Pan.dy = y - m_nDragY;
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case WM_LBUTTONUP:
            m_Buttons.OnLButtonUp(hwnd, x, y, nullptr);
            m_Pan.pan_x += m_Pan.dx;
            m_Pan.pan_y += m_Pan.dy;
            m_Pan.dx = m_Pan.dy = 0;
            m_bDragging = false;
            if (m_nScreenState == kStateBars) SetTimer(hwnd, kHideBarTimer, 5000, nullptr);
            return 0;
        case UM_SKINBTN_CLICKED:
            OnButton(int(wParam));
            return 0;
        case UM_SKINBTN_RELEASE:
            m_Buttons.OnLButtonUp(hwnd, 0, 0, nullptr);
            if (g_ListWnd.m_bShown)
                g_ListWnd.m_Buttons.OnLButtonUp(g_ListWnd.GetHandle(), 0, 0, nullptr);
            else if (m_Thumbnail.m_bShown)
                m_Thumbnail.m_Buttons.OnLButtonUp(m_Thumbnail.GetHandle(), 0, 0, nullptr);
            return 0;
        case UM_VIEWER_SHOW_BAR:
            SetScreenState(kStateBars);
            return 0;
        case UM_VIEWER_OPEN_FILE:
            OnOpenFile(wParam);
            return 0;
        case UM_VIEWER_SWITCH_VIEW:
            OnSwitchView(wParam);
            return 0;
        case UM_SLIDETIME_CLOSED:
            return 0;
        case WM_CLOSE:
            OnClose();
            return 0;
        case WM_DESTROY:
            OnDestroy();
            return 0;
        default:
            return TWnd::ProcessMessage(hwnd, msg, wParam, lParam);
    }
}
