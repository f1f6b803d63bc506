#pragma once
// What the list window and the thumbnail window share: the seven storage devices (the SD
// card and six USB stores) with their folders, pages and selections, the device tabs, the
// fall-backs of a refresh, the next and previous picture and the scroll thumb.
#include <string>
#include <vector>

#include "CSkinButtonSet.h"
#include "PhotoListing.h"
#include "TWnd.h"
#include "ViewerState.h"

class CPhotoBrowseWnd : public TWnd {
public:
    struct Device {
        int page = 1;
        int pageCount = 1;
        int row = -1;
        int selIndex = 0;
        std::vector<leafshow::PhotoEntry> entries;
        std::u16string selFileName;
    };

    static constexpr const char16_t* kRootDir = u"ROOT_DIR";
    static constexpr const char16_t* kUserFolder = u"\\SDMMC Card\\User\\";
    static constexpr const char16_t* kManualFolder = u"\\SDMMC Card\\User\\Manual\\";
    static const char16_t* DeviceRoot(int device);
    // The device of a root entry name ("SDMMC Card", "MUL_USB" to "MUL_USB6"), -1 otherwise.
    static int DeviceOfRootName(std::u16string_view name);
    // The root entry names the rows take as paths by themselves.
    static bool IsRootEntryName(std::u16string_view name);
    // Whether `folder` (ending with a backslash) holds an entry named `name` (no case).
    static bool FolderHolds(const std::u16string& folder, std::u16string_view name);

    // Rebuilds the tabs and reloads the current folder with its fall-backs; 1 when it fell
    // back to the root view.
    int Refresh();
    void OpenNext();
    void OpenPrevious();
    virtual BOOL ShowPage(int page) = 0;
    // Lists `path` as the current device's folder.
    virtual void ListPath(const std::u16string& path) = 0;

    Device& Current() { return m_dev[m_curDevice]; }
    int PageOfIndex(int index) const { return index / m_nPerPage + 1; }

    int m_curDevice = 0;
    std::u16string m_openFileName;
    std::u16string m_curPath[leafshow::kDevices];
    Device m_dev[leafshow::kDevices];
    std::u16string m_cTitleText;
    CSkinButtonSet m_Buttons;
    bool m_bShown = false;

protected:
    CPhotoBrowseWnd(int perPage, int tabBase, int trackTop, int trackLeft);
    ~CPhotoBrowseWnd() override;
    // TWnd::Create, then the button set's window and Init with `buttons` buttons; null when
    // the window cannot be made.
    HWND CreateBrowse(LPCWSTR className, LPCWSTR name, DWORD style, int x, int y, int width,
                      int height, HWND parent, HMENU menu, HINSTANCE instance, HWND intMgr,
                      int buttons);
    // The end of Create: the fonts, the window hidden, the current device's selection 0.
    void FinishCreate();
    // WM_CREATE's part both share: topmost and shown, the common images, every device at
    // page 1 with `row` on its root; the skin folder.
    std::u16string OnCreateCommon(int row);
    // The images both windows use: page buttons, back button, tabs, scroll thumb, background.
    void LoadCommonSkin(const std::u16string& folder);
    // Page up and down, the switch to the other window, back and the seven tabs, from the
    // button after the cells on.
    void AddCommonButtons(HBITMAP switchNormal, HBITMAP switchPressed);
    // All tabs hidden and disabled, then one per present device in the bottom bar; the
    // current device's tab selected.
    void RebuildTabs();
    // The picture at `index` becomes the selection and is opened (posted to the parent).
    void ChoosePicture(int index);
    // The scroll thumb's place for the current page.
    void PlaceThumb();
    // One scroll-drag step toward the page under y.
    void ScrollTo(int x, int y);
    virtual void OnNeighbourChosen(int) {}
    virtual WPARAM OpenCode() const = 0;

    // The messages both windows handle alike; the rest goes to OnMessage.
    LRESULT ProcessMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    virtual LRESULT OnMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        return TWnd::ProcessMessage(hwnd, msg, wParam, lParam);
    }
    virtual void OnCreate() = 0;
    virtual void OnPaint() = 0;
    virtual void OnButton(int index) = 0;
    // A touch down that hit button `hit` (-1 none); a row or cell hit is the only one pressed.
    virtual void OnTouchDown(int) {}
    // A touch up; `released` when it ended a button's press.
    virtual void OnTouchUp(bool) {}
    // The window that counts as in front with this one for auto repeat.
    virtual HWND SecondWindow() const { return nullptr; }

    const int m_nPerPage, m_nTabBase, m_nTrackTop, m_nTrackLeft;
    HWND m_hParent = nullptr;
    HWND m_hIntMgr = nullptr;
    int m_nThumbY = 60;
    bool m_bScrollDrag = false;
    bool m_bTouched = false;
    std::u16string m_PageText = u"1/1";
    RECT m_PageRect{699, 222, 800, 254};
    RECT m_TitleRect{134, 0, 609, 73};

    HBITMAP m_hBack = nullptr, m_hThumbBar = nullptr, m_hTitleIcon = nullptr;
    HFONT m_hFont28 = nullptr, m_hFont24 = nullptr;

private:
    double ThumbStep() const;
    HBITMAP m_hUp[2]{}, m_hDown[2]{}, m_hTurn[2]{}, m_hSdTab[3]{}, m_hUsbTab[3]{};
};
