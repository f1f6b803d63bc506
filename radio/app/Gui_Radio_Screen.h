#pragma once
// Gui_Radio_Screen: the radio's main screen, one 800 x 480 CBrowserWnd over the frame. It
// shows the band, the frequency (large, with the tuning scale and its needle), the six
// presets, the RDS station data (station name, radio text, programme type, TP/TA, EON),
// the stereo or operation status, and switches between the normal mode, the
// programme-type list and the picture-in-picture layouts. The frame and the workers'
// display requests call the Show... operations; what the buttons do is the frame's.
#include <functional>

#include "RadioBands.h"
#include "RadioSettings.h"
#include "ce/types.h"
#include "skinkit/BrowserWnd.h"

class CFreqMem;

// Notifications of the main screen to the frame.
inline constexpr UINT UM_RADIO_SCREEN_BUTTON_UP = 1056;
inline constexpr UINT UM_RADIO_SCREEN_BUTTON_DOWN = 1057;
inline constexpr UINT UM_RADIO_SCREEN_BG_UP = 1058;
inline constexpr UINT UM_RADIO_SCREEN_LIST_SELECT = 1060;

// Skin ids of the radio's table (RadioSkinTable).
enum : int {
    RIMG_BG_APP2 = 0,
    RIMG_BG_APP1 = 1,
    RIMG_ICON_RADIO = 2,
    RIMG_ICON_TUNE = 3,
    RIMG_EXIT_N = 4,
    RIMG_MENU_N = 6,
    RIMG_TUNE_N = 8,
    RIMG_BAND_N = 10,
    RIMG_ASV_N = 12,
    RIMG_SCAN_N = 14,
    RIMG_SEEK_NEXT_N = 16,
    RIMG_SEEK_PRE_N = 18,
    RIMG_STEP_NEXT_N = 20,
    RIMG_STEP_PRE_N = 22,
    RIMG_PIP_ON_N = 24,
    RIMG_PIP_OFF_N = 26,
    RIMG_PRESET_N = 28,
    RIMG_PRESET_S = 29,
    RIMG_RDS_N = 30,
    RIMG_PTY_N = 32,
    RIMG_SCALE_FM = 34,  // FM, AM, OIRT, LW
    RIMG_NEEDLE = 38,
    RIMG_COVER_FM = 39,  // FM, AM, OIRT, LW
    RIMG_NUM_0_N = 43,   // digit d: 43 + 2d normal, 44 + 2d pressed
    RIMG_NUM_ENTER_N = 63,
    RIMG_NUM_DEL_N = 65,
    RIMG_NUM_BS_N = 67,
    RIMG_NUM_PREV_N = 69,
    RIMG_NUM_NEXT_N = 71,
    RIMG_TURN_N = 73,
    RIMG_NUM_WINDOW = 75,
    RIMG_BG_PAD = 76,
    RIMG_BG_RDS_SETUP = 77,
    RIMG_CHECK_ON = 78,
    RIMG_CHECK_OFF = 79,
    RIMG_MINUS_N = 80,
    RIMG_PLUS_N = 82,
    RIMG_TEXTBAR = 84,
    RIMG_PTY_LIST = 85,
    RIMG_PTY_LIST_SEL = 86,
    RIMG_SCR_UP_N = 87,
    RIMG_SCR_DOWN_N = 89,
};

// The radio's skin table, ids 0-90, ended by id -1; paths relative to the radio's image
// root "\ZAL\System\img_0\radio\".
T_SKIN_IMAGE* RadioSkinTable();

// Buttons of the main screen.
enum : int {
    RSB_EXIT = 0,
    RSB_MENU = 1,
    RSB_NUMPAD = 2,
    RSB_BSM = 3,
    RSB_BAND = 4,
    RSB_SEEK_UP = 5,
    RSB_SEEK_DOWN = 6,
    RSB_STEP_UP = 7,
    RSB_STEP_DOWN = 8,
    RSB_SCAN = 9,
    RSB_PIP = 10,
    RSB_PRESET_1 = 11,  // to 16
    RSB_RDS_SETUP = 17,
    RSB_PTY_LIST = 18,
    RSB_LIST_BACK = 19,
    RSB_LIST_NEXT = 21,
    RSB_LIST_PREV = 22,
    RSB_PTY_SEEK_DOWN = 23,
    RSB_PTY_SEEK_UP = 24,
};

// Text items of the main screen.
enum : int {
    RST_TEST_1 = 0,
    RST_TEST_2 = 1,
    RST_FREQ = 2,
    RST_AF_FREQ = 3,
    RST_STATUS = 4,
    RST_PS = 5,
    RST_RT = 6,
    RST_EON = 7,
    RST_TP_TA = 8,
    RST_PTY = 9,
    RST_NO_TP = 10,
    RST_NOT_FOUND = 11,
    RST_PTY_SEARCH = 12,
    RST_PAGE = 13,
};

inline constexpr int PTY_LIST_ROWS = 32;  // 29 names and three empty rows
inline constexpr int PTY_LIST_PAGES = 6;
inline constexpr int PTY_LIST_LAST_ROW = 28;  // "Document", code 29

// Picture-in-picture modes of the frame.
enum : DWORD {
    PIP_MODE_NAVI = 0,
    PIP_MODE_HALF = 1,
    PIP_MODE_QUARTER = 2,
    PIP_MODE_FULL = 3,
};

inline constexpr COLORREF RADIO_PRESET_CAPTION = 0xBAB9B8;

// What the frame read at start-up and the screen needs to lay itself out.
struct T_RADIO_SCREEN_SETUP {
    DWORD dwCustomer = 0;
    BOOL bRdsOn = FALSE;                        // the RDS option of FactoryInfo
    COLORREF crCaptionPressed = RADIO_CAPTION;  // 0 for customer 30 and QX-plus boards
};

// The BSM and SCAN captions, whose texts come per language, are 27 high, and keep 14 pixels
// from each side of their button: a text that would fill the button to its frame
// ("방송검색", "Escanear") is drawn as much smaller as it takes.
inline constexpr int kLanguageCaptionHeight = 27;
inline constexpr int kLanguageCaptionMargin = 14;
// Sets the height of caption `c` for `text`, as above.
void FitLanguageCaption(T_BROWSER_CAPTION& c, const WCHAR* text);

// Fills a zeroed descriptor of the main screen in language `lang`.
void FillRadioScreenInfo(T_BROWSER_INFO& info, CSkinDrawBase* pSkinDraw,
                         const T_RADIO_SCREEN_SETUP& setup, int lang);

class Gui_Radio_Screen {
public:
    explicit Gui_Radio_Screen(CFreqMem& freqMem);
    ~Gui_Radio_Screen();
    Gui_Radio_Screen(const Gui_Radio_Screen&) = delete;
    Gui_Radio_Screen& operator=(const Gui_Radio_Screen&) = delete;

    // Builds the screen over hParent at (0, 0) 800 x 480: descriptor, fixed texts, the 32
    // list rows, window, normal mode, list page 1. FALSE when the window cannot be made.
    BOOL Create(HWND hParent, CSkinDrawBase* pSkinDraw, const T_RADIO_SCREEN_SETUP& setup);
    // Gets ready before the screen exists what its first paint draws (CBrowserWnd::Prepare
    // of its descriptor, and the tuning scale's pictures and labels of every band), on the
    // skin table `pSkinDraw` draws from once its images are loaded. For a worker while the
    // tuner starts; it must end before Create.
    static void Prepare(CSkinDraw* pSkinDraw, const T_RADIO_SCREEN_SETUP& setup, int lang);
    CBrowserWnd& Wnd() { return m_Wnd; }
    HWND GetSafeHwnd() const { return m_Wnd.GetSafeHwnd(); }

    // The popup screen's window for the frequency popups (null: none is sent).
    void SetPopupWnd(HWND hPopup) { m_hPopup = hPopup; }
    // Called by "clear RDS" to clear the RDS poller's display record.
    void SetRdsClearHook(std::function<void()> hook) { m_rdsClear = std::move(hook); }
    // The frame's picture-in-picture mode (3 at start); the layouts follow SetPipLayout.
    void SetPipMode(DWORD dwMode) { m_dwPipMode = dwMode; }
    DWORD GetPipMode() const { return m_dwPipMode; }

    // ---- Display operations --------------------------------------------------------------
    void ShowBand(DWORD dwBand);
    void ShowFreq(DWORD dwFreq, BOOL bPopup);
    void ShowAfFreq(DWORD dwFreq);
    void ShowStationName(const WCHAR* pszPs);
    void ShowRadioText(const WCHAR* pszRt);
    // "EON" while an other-network announcement runs, "TA" or "TP", the programme type.
    void ShowRdsFlags(BOOL bEonTa, BOOL bTaShown, BOOL bTpShown, BYTE byPty,
                      const WCHAR* pszPtyName);
    void ShowTpLost(BOOL bOn);
    void ShowNotFound(BOOL bOn);
    void ClearRds();
    void HighlightPreset(DWORD n);
    void ShowPresetCaption(DWORD i);
    void ShowPresetCaptions();
    void BlankPresetCaptions();
    void ShowStereo(BOOL bStereo);
    // Text 4 with the running operation's status text.
    void ShowStatusText(const WCHAR* pszText);
    void UpdateStatusBar();
    void SetLanguageTexts();
    // The tuner readout of the test mode (texts 0 and 1).
    void ShowTestTexts(BOOL bShow);
    void SetTestReadout(const WCHAR* pszLine1, const WCHAR* pszLine2);
    // PIP_Available changed: the picture-in-picture button follows it.
    void UpdatePipButton();

    // ---- Modes and layouts ---------------------------------------------------------------
    void SetNormalMode();
    void SetListMode();
    void SetFullLayout();
    void SetHalfLayout();
    // The layout for a picture-in-picture mode: full for 0 and 3, half for 1, else none.
    void SetPipLayout(DWORD dwMode);
    void NextListPage();
    void PrevListPage();
    // A programme-type row was chosen; rows past the last name are refused (FALSE).
    BOOL OnItemClick(int nRow);

    // Draws the tuning scale with the needle at dwFreq into hDC (null: the window).
    void DrawScale(HDC hDC, DWORD dwFreq);
    static void PaintBefore(HWND hWnd);

    // ---- State ---------------------------------------------------------------------------
    BOOL IsListMode() const { return m_bListMode; }
    BOOL IsHalfLayout() const { return m_bHalfLayout; }
    int GetListPage() const { return m_nListPage; }
    int GetSelectedRow() const { return m_nSelectedRow; }
    DWORD GetFreqOnDisplay() const { return m_dwFreqOnDisplay; }
    DWORD GetBandOnDisplay() const { return m_dwBandOnDisplay; }
    DWORD GetHighlightedPreset() const { return m_dwHighlighted; }
    BOOL IsStationNameShown() const { return m_bNameShown; }

private:
    void Layout();
    void ApplyVisibility();
    void ApplyPositions();
    bool RdsButtonsWanted() const;
    bool RtSwitchOn() const;
    void Invalidate(const RECT* pRect = nullptr);
    void ShowListPage();

    CFreqMem& m_FreqMem;
    CBrowserWnd m_Wnd;
    T_RADIO_SCREEN_SETUP m_Setup;
    HWND m_hPopup = nullptr;
    std::function<void()> m_rdsClear;

    DWORD m_dwPipMode = PIP_MODE_FULL;
    BOOL m_bListMode = FALSE;
    BOOL m_bHalfLayout = FALSE;
    int m_nListPage = 1;
    int m_nSelectedRow = 0;
    BOOL m_bRowChosen = FALSE;
    DWORD m_dwFreqOnDisplay = 0;
    DWORD m_dwBandOnDisplay = BAND_FM1;
    DWORD m_dwHighlighted = 0;
    BOOL m_bNameShown = FALSE;
    BOOL m_bTpTaShown = FALSE;
    BOOL m_bPtyShown = FALSE;
    BOOL m_bTpLost = FALSE;
    BOOL m_bNotFound = FALSE;
    BOOL m_bTestTexts = FALSE;
    BOOL m_bRtOn = FALSE;  // the RDS text switch, read at each mode and layout change
};
