#pragma once
// The viewer's main window "ZAL_MANUAL": one picture on the full screen (the manual's pages,
// or a photo chosen in the list or thumbnail window) with zoom, drag and hiding bars, a view
// thread that decodes under the picture lock, the one-second poll of the manual folder, and
// the state files kept while that folder is present.
#include <memory>

#include "CDecodeThread.h"
#include "CSkinButtonSet.h"
#include "CWorkThread.h"
#include "PhotoSlideWnd.h"
#include "PhotoThumbnailWnd.h"
#include "TCPhotoManager.h"
#include "TWnd.h"
#include "ViewGeometry.h"

class CPhotoMainWnd : public TWnd, public CWorkThread {
public:
    static constexpr int kExit = 0, kPrev = 1, kNext = 2, kZoomIn = 3, kZoomOut = 4, kButtons = 5;
    static constexpr UINT kShowBarTimer = 2, kHideBarTimer = 3, kIdleTimer = 4, kPollTimer = 6;
    static constexpr int kStateBars = 4, kStatePicture = 3, kStateNone = 6;
    static constexpr const char16_t* kManualParent = u"\\SDMMC Card\\User\\";

    explicit CPhotoMainWnd(CThumbnailCache* cache = nullptr);
    ~CPhotoMainWnd() override;

    // Creates the window and its children, starts the view thread, restores the state and
    // opens the remembered picture; the window handle or 0.
    HWND Create(LPCWSTR className, LPCWSTR name, DWORD style, int x, int y, int width, int height,
                HWND parent, HMENU menu, HINSTANCE instance);
    void OpenFile(const std::u16string& path);
    void SetScreenState(int state);
    void ZoomIn();
    void ZoomOut();
    void OnOpenFile(WPARAM which);
    void OnSwitchView(WPARAM mode);
    void Poll();
    DWORD Run() override;

    // What tests look at.
    int ScreenState() const { return m_nScreenState; }
    UINT Zoom() const { return m_nZoom; }
    int FrameCount() const { return m_nFrameCount; }
    bool ManualPresent() const { return m_bLastManual; }
    std::u16string PageLabel() const;
    leafshow::Pan PanState() const { return m_Pan; }
    CPhotoThumbnailWnd& Thumbnails() { return m_Thumbnail; }
    CPhotoSlideWnd& SlideTime() { return m_Slide; }
    CSkinButtonSet& Buttons() { return m_Buttons; }
    CTCPhotoManager* Manager() { return m_pManager; }
    // The decoder type of the picture on the screen, -1 for none (under the picture lock).
    int DecodedType();
    DWORD ViewMode() const { return m_dwViewMode; }
    CDecodeThread* DecodeAhead() { return m_pDecodeAhead.get(); }

protected:
    LRESULT ProcessMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void OnCreate();
    void OnPaint();
    void OnTimer(UINT id);
    void OnButton(int index);
    void OnClose();
    void OnDestroy();
    void RestoreState();
    void SaveState();
    bool ManualFolderThere() const;
    void EnableMoveButtons(bool enable);

    int m_LastOpenList = 1;
    HWND m_hIntMgr = nullptr;
    CPhotoSlideWnd m_Slide;
    CPhotoThumbnailWnd m_Thumbnail;
    CSkinButtonSet m_Buttons;
    HBITMAP m_hBackground = nullptr, m_hManualIcon = nullptr, m_hBottomBar = nullptr;
    HBITMAP m_hBtn[kButtons][2]{};
    HFONT m_hFont = nullptr;
    RECT m_ViewRect{0, 0, 800, 480};
    RECT m_ClientRect{0, 0, 800, 480};
    CTCPhotoManager* m_pManager = nullptr;
    HANDLE m_hQuit = nullptr, m_hDecode = nullptr, m_hOpened = nullptr;
    CRITICAL_SECTION m_Lock;
    DWORD m_dwViewMode = 0;
    int m_nPictureWidth = 0, m_nPictureHeight = 0;
    UINT m_nZoom = 100, m_nPrevZoom = 100;
    bool m_bPngClear = false;
    int m_nFrameCount = 0, m_nFrameIndex = 0;
    bool m_bDragging = false;
    int m_nDragX = 0, m_nDragY = 0, m_nLastX = -1, m_nLastY = -1;
    leafshow::Pan m_Pan;
    int m_nScreenState = kStateNone;
    bool m_bLastManual = false;
    std::unique_ptr<CDecodeThread> m_pDecodeAhead;
    int m_nScreenWidth = 800, m_nScreenHeight = 480;
};

// The manual-folder-present flag of the last poll.
extern bool g_bManualPresent;
