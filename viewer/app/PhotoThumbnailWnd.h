#pragma once
// The thumbnail window "GUI_PHOTO_THUMNAILWND": one folder as pages of 18 cells (six
// columns, three rows), each a folder icon with its name or a small picture, made one cell a
// timer tick with the imaging API and written into the thumbnail cache as a BMP.
#include "CThumbnailCache.h"
#include "PhotoBrowseWnd.h"
#include "ce/imaging.h"
#include "ce/kernel.h"

class CPhotoThumbnailWnd : public CPhotoBrowseWnd {
public:
    static constexpr int kCells = 18, kPageUp = 18, kPageDown = 19, kList = 20, kBack = 21,
                         kTabs = 22, kButtons = 29;
    static constexpr UINT kLoadTimer = 1;
    static constexpr UINT kThumbWidth = 99, kThumbHeight = 97;
    static constexpr const char16_t* kUpEntry = u"\\..";

    struct Thumb {
        IImage* image = nullptr;
        std::u16string cacheName;
        bool drawn = false;
    };

    // `cache` is the program's thumbnail cache (null: none).
    explicit CPhotoThumbnailWnd(CThumbnailCache* cache = nullptr);
    ~CPhotoThumbnailWnd() override;

    HWND Create(LPCWSTR className, LPCWSTR name, DWORD style, int x, int y, int width, int height,
                HWND parent, HMENU menu, HINSTANCE instance, HWND intMgr);
    void Show();
    void Hide();
    void ListFolder(const std::u16string& path);
    BOOL ShowPage(int page) override;
    void ListPath(const std::u16string& path) override { ListFolder(path); }
    void LoadThumbnail(int index);

    const Thumb* ThumbOf(int index) const;
    int TouchedCell() const { return m_nTouched[m_curDevice]; }

protected:
    LRESULT OnMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    WPARAM OpenCode() const override { return 2; }
    void OnNeighbourChosen(int index) override { Current().row = index % kCells; }
    void OnCreate() override;
    void OnPaint() override;
    void OnButton(int index) override;
    void OnTouchDown(int hit) override {
        if (hit >= 0 && hit < kCells) m_nTouched[m_curDevice] = hit;
    }

private:
    void OnCellClicked(int cell);
    void OnLoadTimer();
    void FrameCells();
    void ReleaseThumbs(int device);
    void StopLoading();
    bool IsDeviceRoot(const std::u16string& path) const;
    static RECT CellRect(int cell);
    IImage* CreateThumbnail(const std::u16string& path, Thumb& thumb);

    CThumbnailCache* m_pCache;
    IImagingFactory* m_pFactory = nullptr;
    std::vector<Thumb> m_Thumbs[leafshow::kDevices];
    int m_nTouched[leafshow::kDevices];
    int m_nLoading = 0;
    int m_nFirst = 0;  // entry of cell 0 on the page shown
    CRITICAL_SECTION m_Lock;
    HBITMAP m_hArea = nullptr, m_hFolder[2]{}, m_hFrame[2]{}, m_hList[2]{};
};
