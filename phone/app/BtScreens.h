#pragma once
// The phone's screens: the main screen with its four sub-screens (dial pad, phone book,
// setup, music), the two popups and the phone book's page bar. Each controller is one
// global object; its window is a global CBrowserWnd. The frame routes the windows'
// notifications to them.
#include <string>

#include "BtTexts.h"
#include "PbFiles.h"
#include "ce/types.h"
#include "skinkit/BrowserWnd.h"
#include "skinkit/SkinDraw.h"

// The frame window that takes every notification and owns every timer.
extern HWND g_hFrameWnd;
// The program's drawing object (skin table loaded by the frame).
extern CSkinDraw g_SkinDraw;

// The unit's main menu, found by title on every call; sent with a time-out so that a hung
// main menu stops neither a screen nor the link.
inline constexpr UINT MAINMENU_SEND_TIMEOUT_MS = 1000;
void SendToMainMenu(UINT msg, LPARAM lParam, WPARAM wParam);
inline void KeyTouchNotify() {
    SendToMainMenu(0x590, 0, 0);
}

DWORD GetBuyerInfo();
DWORD GetCVCValue();
BOOL GetFWValue();
DWORD GetMirrorLinkState();

// Sub-screen rectangle inside the frame.
inline constexpr RECT BT_SUB_RECT = {170, 73, 800, 440};

// Notifications of the screens' windows (posted to the frame).
enum : UINT {
    BT_HOME_UP = 1064,
    BT_HOME_DOWN = 1065,
    BT_POPUP_UP = 1069,
    BT_POPUP_DOWN = 1070,
    BT_REDIAL_UP = 1071,
    BT_REDIAL_DOWN = 1072,
    BT_PB_UP = 1074,
    BT_PB_DOWN = 1075,
    BT_PB_LIST = 1076,
    BT_PB_BG_UP = 1078,
    BT_SETUP_UP = 1084,
    BT_SETUP_DOWN = 1085,
    BT_SETUP_LIST = 1086,
    BT_MUSIC_UP = 1094,
    BT_MUSIC_DOWN = 1095,
    BT_DIAL_UP = 1104,
    BT_DIAL_DOWN = 1105,
};

// The page bar's one message: wParam pages, lParam the current page index.
inline constexpr UINT UM_PAGEBAR_SET = 1224;
inline constexpr const WCHAR* BT_PAGEBAR_CLASS = u"ScrollBar";  // a class of the program's own

class cHomeWnd {
public:
    virtual ~cHomeWnd() = default;
    BOOL Create(HWND hParent);
    void OnButtonDown(int i);
    void OnButtonUp(int i);
    void SelectDial() { Select(5); }
    void SelectContacts() { Select(6); }
    void SelectSetup() { Select(7); }
    void SelectMusic() { Select(8); }
    void SelectMode(int mode);
    void ShowSubScreen();
    void EnableMenu(BOOL bOn);
    void OnLanguageChanged();
    void OnStatusBarUpdate();
    void SetNotConnected();
    void SetStatus(LPCWSTR text);       // text field 2
    void ShowNumber();                  // m_strNumber in text field 1
    void SetNumberField(LPCWSTR text);  // smaller when it is too wide for the field
    static constexpr int kNumberHeight = 30;
    static constexpr int kStatusHeight = 19, kStatusWidth = 140;  // the status line

    int m_nMode = 0;
    int m_bAppShown = 0;
    std::u16string m_strNumber;
    std::u16string m_strStatus;  // what the status line shows

private:
    void Select(int mode);
    void BuildButtons(T_BROWSER_INFO& info);
    void MarkMode(T_BROWSER_INFO& info);
};

class cMusicWnd {
public:
    BOOL Create(HWND hParent);
    void Show();
    void OnButtonDown(int i);
    void OnButtonUp(int i);
    void EnableButtons(BOOL bOn);
    void PlayPause();
    void Previous();
    void Next();
    void Stop();
    void SetIdleTexts();
    void ShowPlayImages(BOOL bPlay);  // play (TRUE) or pause look of key 0
    int m_bPlaying = 0;
};

class cDialWnd {
public:
    BOOL Create(HWND hParent);
    void Show();
    void OnButtonDown(int i);
    void OnButtonUp(int i);
    void OnDigit(LPCWSTR ch);
    void OnCallButton();
    void HangUp();
    void Redial();
    void Backspace();
    void ClearNumber();
    int ToggleMicMute();
    void VoiceRecognition();
    void SetVoiceRecog(BOOL bOn);
    void ShowCallControls(BOOL bWithMute);
    void ShowIdleControls();
    void SetNumber(LPCWSTR text);
    LPCWSTR GetDeleteCaption();

    int m_bVoiceRecog = 0;
    int m_bMicMute = 0;
    int m_bCallRequested = 0;

private:
    void ServiceCodes();
};
BOOL WriteCvcFile(DWORD value);

class cPBWnd {
public:
    BOOL Create(HWND hParent);
    void Show();
    void Reload();
    void Clear();
    void LoadContactData(int list);
    void SetContactInMode(int mode);
    void ListUp();
    void ListDown();
    void SetPage(int page);
    LPCWSTR GetTitle(int list) const;
    int GetItemCount(int list) const;
    std::u16string GetFilePath(int list) const;
    void UpdateTabCaptions();
    void EnableButtons(BOOL bOn);
    void OnButtonDown(int i);
    void OnButtonUp(int i);
    void OnListSelect(int row);
    void SelectCurrentPage();  // the current page again (after a show)

    btlink::T_PB_CONTACT m_Item;
    int m_nTab = 0;
    std::u16string m_szPath;
    int m_nPages = 0;
    int m_nPage = 0;
    int m_nViewMode = 0;
    HWND m_hPageBar = nullptr;
    int m_bDownloading = 0;
    int m_nItems = 0;  // records of the list shown

private:
    void SelectTab(int tab);
    void ShowPageText();
    void SetFavImages(bool fav);
};
bool IsFavItem(const btlink::T_PB_CONTACT& record, const std::u16string& path);
void AddFav(const btlink::T_PB_CONTACT& record);
void DelFav(const btlink::T_PB_CONTACT& record);
// The page bar's window class (registered once).
BOOL RegisterPageBarClass();

class cSetupWnd {
public:
    BOOL Create(HWND hParent);
    void Show();
    void OnLanguageChanged();
    void OnButtonDown(int i);
    void OnButtonUp(int i);
    void OnListSelect(int row);
    void SetPairingState(BOOL bPairing);
    void SetDevIndex(int index);
    void GetDevName();
    void ConnectSelected(BYTE profile);
    void Connect();
    void DisconnectAll();
    void Disconnect(BYTE profile);
    void DeleteAllPaired();
    void DeleteDevice();
    void SetAutoConnect(BOOL bOn);
    void ToggleAutoConnect();
    void TogglePairing();
    void RequestCallCondition();
    void EnableButtons(BOOL bOn);
    void SaveConfig();
    void LoadConfig();

    BYTE m_Addr[6] = {};
    WCHAR m_szName[21] = {};
    BYTE m_nSlot = 0;
    int m_nConnIndex = 0;
    int m_bAutoConnect = 0;

private:
    void BuildKeys(T_BROWSER_INFO& info);
    void SetAutoImages(T_BROWSER_INFO& info, int normal, int pressed);
    BOOL m_bPairing = FALSE;
};

class cPopup {
public:
    BOOL Create();
    void Open();
    void Close();
    void ResetButtons();
    void ShowIncomingCall(LPCWSTR caller);
    // `called`: who is called, shown instead of the volume hint when it is known.
    void ShowOutgoingCall(LPCWSTR called = nullptr);
    void ShowActiveCall(int seconds);
    void Error(int code);
    void ConfirmDeleteDevice();
    void SetPBAP(int mode);
    void SetPBAP();
    void ShowPbWait(LPCWSTR text, BOOL bWaiting);
    void ConfirmDeleteList(int mode);
    void ShowPbProgress(BOOL bDownloading, int count);
    // A download the link gave up ("Download Failed") or judged incomplete ("Download
    // incomplete"): the list's title and that text with Close, where the download's popup
    // would open; the stored list is as it was.
    void ShowPbNotStored(const T_BT_TEXT& text);
    void StartPbDownload(BYTE source, int mode);
    void StopPbDownload();
    void DeleteListFile(int mode);
    void OnButtonDown(int i);
    void OnButtonUp(int i);
    void OnLanguageChanged();

    int m_bShown = 0;
    int m_nKind = 0;
    int m_nCount = 0;
    int m_nPbMode = 1;
    int m_bUserClosed = 0;
    int m_bDlStopped = 0;
    HWND m_hWnd = nullptr;
    std::u16string m_strLine[2];  // what the two lines show

private:
    bool MirrorShown();
    void UseKey(int i);
    void SetTexts(LPCWSTR t0, LPCWSTR t1);
};

class cRedialPopup {
public:
    BOOL Create();
    void Open();
    void Close();
    void OnButtonUp(int i);
    void OnLanguageChanged();
    int m_bShown = 0;
    HWND m_hWnd = nullptr;
};

// A top-level popup host window (WS_POPUP) titled `title` at the popups' rectangle.
HWND CreatePopupHost(LPCWSTR title);

// Windows, in the order the program builds its globals.
extern CBrowserWnd g_wndDial, g_wndMain;
extern cHomeWnd g_MainScreen;
extern cPBWnd g_PBWnd;
extern cSetupWnd g_SetupWnd;
extern cPopup g_Popup;
extern cMusicWnd g_MusicWnd;
extern cDialWnd g_DialWnd;
extern cRedialPopup g_RedialPopup;
extern CBrowserWnd g_wndMusic, g_wndPB, g_wndPopup, g_wndRedial, g_wndSetup;

// A button in use with one image per state (focused = normal), hit rectangle = drawing.
void SetKey(T_BROWSER_BUTTON& b, int x, int y, int cx, int cy, int normal, int pressed);
// The three images of a live button.
void SetKeyImages(CBrowserWnd& w, int i, int normal, int pressed, int focused);
// A caption of the screens' style: colour 0xCCCCCC, pressed and focused black for buyer 30.
void SetKeyCaption(T_BROWSER_CAPTION& c, LPCWSTR text, int height, BOOL bold, UINT format, int left,
                   int top, int width, int height2);
// The caption height, `height` at most and 12 at least, at which each line of `text` fits
// `room` pixels: the unit's font runs wider than the one the layout was drawn for, and some
// translations are longer than their box. `cellHeight`: the height is the font's cell, as
// the kit draws it; else its characters' (which leaves a margin).
int FitCaptionHeight(LPCWSTR text, int height, BOOL bold, int room, bool cellHeight = false);
// A text field.
void SetField(T_BROWSER_TEXT& t, int x, int y, int cx, int cy, UINT format, int height,
              BOOL bold = FALSE);
// The phone's lists: shown, five rows 60 apart at (52, 10) over "\phone\bg_list.bmp".
void SetListArea(T_BROWSER_LIST& l, int cy, int rowCX, int z);
// wsprintfW into a string.
std::u16string BtFormat(LPCWSTR fmt, ...);
// Ends a drawing lock; this revision of the kit leaves the list out of that redraw and
// out of a full paint, so the list is drawn after both.
void UnlockRedraw(CBrowserWnd& w);
// Fills a descriptor's common part.
void BaseInfo(T_BROWSER_INFO& info, int bg, UINT down, UINT up);
