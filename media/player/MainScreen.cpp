/*
 * Creates and closes the playback screen, keeps its play list and moves its modes and resume
 * points to and from the saved configuration. Create describes the window, makes it and its
 * children, then starts the play thread; Close stops playback and waits for that thread before it
 * frees what the thread uses. Choosing a file sets m_nPlayIndex and m_nCurPos, and GetCurrentPath
 * turns the position into the path that PlayCurrent opens. Delayed steps go through timers on the
 * frame window, whose handler calls back into this class.
 */
#include "MainScreen.h"

#include <cstdlib>
#include <cstring>

#include "albumart/AlbumArt.h"
#include "ClipdeckSkin.h"
#include "MsgPopup.h"
#include "PlayerLayouts.h"
#include "PlayerSettings.h"
#include "PlayerTexts.h"
#include "StorageMap.h"
#include "Topstrip.h"
#include "ce/debug.h"
#include "ce/registry.h"
#include "ce/storage.h"
#include "ce/storage_path.h"
#include "ce/sync.h"
#include "ce/thread.h"
#include "system/UnitProtocol.h"

cMainScreen g_MainScreen;
T_PLAYER_STATE g_Player;

namespace {

struct PriorityValue {
    LPCWSTR name;
    DWORD value;
};
// On Windows CE a lower number is a higher priority, so 247 outranks 250. Video shares its number
// with AboveNormal, and AsyncVideoRenderer shares its with Highest.
constexpr PriorityValue kPriorities[] = {{u"Highest", 247}, {u"AboveNormal", 248},
                                         {u"Normal", 249},  {u"BelowNormal", 250},
                                         {u"Video", 248},   {u"AsyncVideoRenderer", 247}};

}  // namespace

LPCWSTR PlayerWord(int id) {
    return PlayerText(static_cast<PLAYER_TEXT>(id), GetGuiLanguage());
}

// OpenOnThread gives the renderer the matching byte, 0xF8 or 0x10, from the same b3DMap test.
// Change both together, or the painted colour and the renderer's key no longer agree.
COLORREF PlayerKeyColor() {
    return g_Player.b3DMap ? 0xF800F8 : 0x100010;
}

cMainScreen::cMainScreen() : m_Rand([] { return rand(); }) {}

cMainScreen::~cMainScreen() = default;

// Without a frame window this does nothing. Setting an id that is already running restarts it with
// the new interval, which callers use to put a pending step off.
void cMainScreen::SetFrameTimer(UINT_PTR id, UINT ms) {
    if (m_hFrame) ::SetTimer(m_hFrame, id, ms, nullptr);
}
void cMainScreen::KillFrameTimer(UINT_PTR id) {
    if (m_hFrame) ::KillTimer(m_hFrame, id);
}

LPCWSTR cMainScreen::GetPlayStatusName(DWORD status) {
    switch (status) {
        case PLAY_STATUS_STOP:
            return u"PLAY_STATUS_STOP";
        case PLAY_STATUS_PLAY:
            return u"PLAY_STATUS_PLAY";
        case PLAY_STATUS_PAUSE:
            return u"PLAY_STATUS_PAUSE";
        default:
            return u"PLAY_STATUS_ERROR";
    }
}

// The first index is the button's state: 0 normal, 1 pressed, 2 focused. Only the description
// changes, so the new pictures wait for the next paint.
void cMainScreen::SetButtonImages(int button, int normal, int pressed, int focused) {
    T_BROWSER_BUTTON& b = m_Wnd.m_info.button[button];
    b.nImage[0][0] = normal;
    b.nImage[1][0] = pressed;
    b.nImage[2][0] = focused;
}

// A negative size leaves that side as it is: SetPlayLooks passes -1 and 60 to change the height
// alone.
void cMainScreen::SetButtonHit(int button, int cx, int cy) {
    T_BROWSER_BUTTON& b = m_Wnd.m_info.button[button];
    if (cx >= 0) b.nHitCX = cx;
    if (cy >= 0) b.nHitCY = cy;
}

// Slot 1 is the total time and slot 2 the time played, as DrawTimeBar fills them; slots 3 to 5
// hold title, artist and album, or these words when a tag is missing.
void cMainScreen::InitTexts() {
    m_Wnd.SetText(1, u"0:00:00");
    m_Wnd.SetText(2, u"0:00:00");
    m_Wnd.SetText(3, PlayerWord(PTX_TITLE));
    m_Wnd.SetText(4, PlayerWord(PTX_ARTIST));
    m_Wnd.SetText(5, PlayerWord(PTX_ALBUM));
}

namespace {

void SetScreenButton(T_BROWSER_BUTTON& b, int index, int x, int y, int cx, int cy, int normal,
                     int pressed, int focused) {
    b.bUse = 1;
    // The touch area starts out equal to the picture; Describe narrows it afterwards where needed.
    b.nX = b.nHitX = x;
    b.nY = b.nHitY = y;
    b.nCX = b.nHitCX = cx;
    b.nCY = b.nHitCY = cy;
    b.nImage[0][0] = normal;
    b.nImage[1][0] = pressed;
    b.nImage[2][0] = focused;
    b.nType = 0;
    b.nZOrder = index;
    b.crTransparent = 0xFF00FF;
}

void SetScreenText(T_BROWSER_TEXT& t, BYTE use, int x, int y, int cx, int cy, UINT format,
                   int height) {
    t.bUse = use;
    t.nX = x;
    t.nY = y;
    t.nCX = cx;
    t.nCY = cy;
    t.uFormat = format;
    t.crText = 0xCCCCCC;
    t.nHeight = height;
    t.bNoEllipsis = 1;
    std::u16string_view face = u"Tahoma";
    // Copies the six letters without a terminator, so the descriptor has to be zeroed beforehand,
    // as Create's is.
    std::copy(face.begin(), face.end(), t.szFace);
}

void DrawStatusBarToBuffer(HWND) {
    StatusBar_UpdateALL(CBrowserWnd::GetBufferDC());
}

}  // namespace

// Writes to the descriptor alone and to no member, so it can run before the screen exists.
// Coordinates are for the 800 x 480 window.
void cMainScreen::Describe(T_BROWSER_INFO& info, CSkinDrawBase* pSkinDraw) {
    info.uMsgButtonDown = UM_MAIN_BUTTON_DOWN;
    info.uMsgButtonUp = UM_MAIN_BUTTON_UP;
    info.uMsgBgDown = UM_MAIN_BG_DOWN;
    info.uMsgBgUp = UM_MAIN_BG_UP;
    info.nBgImage = CIMG_BG_APP;
    T_BROWSER_BUTTON* b = info.button;
    SetScreenButton(b[MSB_ICON], 0, 0, 0, 150, 0, CIMG_ICON, CIMG_PIP_OFF_N, CIMG_ICON);
    SetScreenButton(b[MSB_MENU], 2, 631, 11, 71, 51, CIMG_MENU_N, CIMG_MENU_S, CIMG_MENU_N);
    SetScreenButton(b[MSB_EXIT], 3, 717, 11, 71, 51, CIMG_EXIT_N, CIMG_EXIT_S, CIMG_EXIT_N);
    // The touch area ends at 717 + 61 = 778, ten pixels before the picture does.
    b[MSB_EXIT].nHitCX = 61;
    SetScreenButton(b[MSB_LIST], 4, 300, 381, 100, 60, CIMG_LIST_DIS, CIMG_LIST_S, CIMG_LIST_DIS);
    // The transport buttons start with the disabled picture in each state; SetPlayLooks puts in
    // the live ones.
    SetScreenButton(b[MSB_PREV], 5, 0, 381, 100, 60, CIMG_PREV_DIS, CIMG_PREV_DIS, CIMG_PREV_DIS);
    SetScreenButton(b[MSB_NEXT], 6, 200, 381, 100, 60, CIMG_NEXT_DIS, CIMG_NEXT_DIS, CIMG_NEXT_DIS);
    SetScreenButton(b[MSB_PLAY], 7, 100, 381, 100, 60, CIMG_PLAY_DIS, CIMG_PLAY_DIS, CIMG_PLAY_DIS);
    SetScreenButton(b[MSB_SOURCE], 8, 700, 381, 100, 60, CIMG_MUSIC_N, CIMG_MUSIC_S, CIMG_MUSIC_N);
    b[MSB_SOURCE].nHitCX = 80;
    SetScreenButton(b[MSB_RANDOM], 9, 600, 381, 100, 60, CIMG_RANDOM_N, CIMG_RANDOM_S,
                    CIMG_RANDOM_N);
    SetScreenButton(b[MSB_REPEAT], 10, 500, 381, 100, 60, CIMG_REPEAT_N, CIMG_REPEAT_S,
                    CIMG_REPEAT_N);
    SetScreenButton(b[MSB_PIP], 14, 550, 11, 78, 57, CIMG_PIP_ON_N, CIMG_PIP_ON_S, CIMG_PIP_ON_N);
    b[MSB_PIP].bUse = 0;  // shown once a file plays and picture in picture is possible
    const BOOL pip = GetPIPAvailable() && !GetSafeDriveMode();
    // The title stops short of its right neighbour: 150 + 399 = 549 before the PIP button at 550,
    // or 150 + 469 = 619 before the menu button at 631.
    SetScreenText(info.text[0], 1, 150, 24, pip ? 399 : 469, 22, 0x804, 24);
    SetScreenText(info.text[1], 1, 720, 355, 68, 15, 5, 23);
    SetScreenText(info.text[2], 1, 12, 355, 68, 15, 5, 23);
    // Unused at first; PlayCurrent turns the three tag lines on for music and off for video.
    SetScreenText(info.text[3], 0, 328, 153, 350, 30, 0x804, 30);
    SetScreenText(info.text[4], 0, 328, 210, 350, 20, 0x804, 20);
    SetScreenText(info.text[5], 0, 328, 235, 350, 20, 0x804, 20);
    info.pSkinDraw = pSkinDraw;
    info.pfnPaintBefore = &DrawStatusBarToBuffer;
}

BOOL cMainScreen::Create(HWND hFrame, CSkinDrawBase* pSkinDraw) {
    CoInitializeEx(nullptr, 0);
    m_hFrame = hFrame;
    m_bPictureShown = FALSE;
    m_dPlayTime = m_dDuration = 0;
    m_dwPlayStatus = PLAY_STATUS_STOP;
    m_bVideoLocked = FALSE;
    T_BROWSER_INFO info{};
    Describe(info, pSkinDraw);
    m_dwScreenMode = MODE_VIDEO_NULL;
    m_Wnd.SetInfo(&info);
    InitTexts();
    // A failure returns before the event and the thread are made; Close skips whichever of its
    // handles are null.
    if (!m_Wnd.Create(hFrame, 0, 0, 800, 480, 2000)) return FALSE;
    m_Wnd.SetRedraw(FALSE);
    CreateChildWindows();
    m_nPipMode = 3;
    // An auto-reset event, made before the thread because the thread waits on it. One signal may
    // stand for several requests, which the thread then takes until the queue is empty.
    m_hWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_hThread = CreateThread(nullptr, 0, &cMainScreen::ThreadPlay, this, 0, nullptr);
    if (m_hThread) SetThreadPriority(m_hThread, 2);
    return TRUE;
}

// The play thread writes the values when it starts, and Close removes them after that thread has
// ended. Removal deletes the values but leaves the key itself.
void cMainScreen::SetDShowThreadPriorityReg(BOOL set) {
    HKEY hKey = nullptr;
    if (set) {
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, REG_KEY_DSHOW_PRIORITY, 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &hKey, nullptr) != ERROR_SUCCESS) {
            NKDbgPrintfW(
                u"[ZAL_MULTIMEDIA] SetDShowThreadPriorityReg::Couldn't create registry key\r\n");
            return;
        }
        for (const PriorityValue& v : kPriorities)
            RegSetValueExW(hKey, v.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v.value), 4);
    } else {
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, REG_KEY_DSHOW_PRIORITY, 0, KEY_ALL_ACCESS, &hKey) !=
            ERROR_SUCCESS)
            return;
        for (const PriorityValue& v : kPriorities) RegDeleteValueW(hKey, v.name);
    }
    RegCloseKey(hKey);
}

// The order matters: the child windows go first, then playback, then the thread, and last what the
// thread was using.
void cMainScreen::Close() {
    for (HWND h : {m_hVideoWnd, m_hAlbumArtWnd, m_hPlayBarWnd})
        if (h) ::SendMessageW(h, WM_CLOSE, 0, 0);
    Stop();
    // The play thread finishes what it was given and ends.
    if (m_hThread) {
        // Queued behind the stop request that Stop may just have added, so the graph is torn down
        // first.
        Request(REQ_QUIT);
        // The wait has no time limit and handles no messages. The play thread must therefore post
        // to this thread's windows and not send, or both would wait for each other.
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
    // Only now: the play thread reads a track's cover into it while it opens the track.
    delete m_pAlbumArt;
    m_pAlbumArt = nullptr;
    if (m_hWake) {
        CloseHandle(m_hWake);
        m_hWake = nullptr;
    }
    SetDShowThreadPriorityReg(FALSE);
    CoUninitialize();
    SaveInitVariable();
    NKDbgPrintfW(u"[ZAL_MULTIMEDIA] cMainScreen::Close!!!\n");
}

// ---- The play list ----------------------------------------------------------------------

void cMainScreen::AddFile(const std::u16string& path) {
    // 259 characters and a terminator fill a Windows path of 260.
    m_List.push_back(path.substr(0, 259));
    m_dwListSize = static_cast<DWORD>(m_List.size());
    // Each add puts the position back on the first file with no index chosen, so fill the list
    // before selecting from it.
    m_nCurPos = 0;
    m_nPlayIndex = -1;
}

// The playing paths and m_nCurIndex stay, so a file still playing keeps its name and resume point
// while the list is refilled.
void cMainScreen::ResetList() {
    m_List.clear();
    m_nCurPos = -1;
}

void cMainScreen::ClearList() {
    ResetList();
    m_nCurIndex = -1;
    m_nPlayIndex = 0;
    m_szPlayPath.clear();
    m_szPlayPath2.clear();
    ShowPipButton(FALSE);
}

void cMainScreen::SelectIndex(int i) {
    if (i < 0 || i >= static_cast<int>(m_List.size())) return;
    // As with Next: the file chosen takes the place of an unplayable file's pending skip.
    KillFrameTimer(TIMER_SKIP);
    m_nPlayIndex = i;
    m_nCurPos = i;
    // A further choice within 300 ms restarts the timer, so just the last one is opened. The
    // timer's case stops the old file.
    SetFrameTimer(TIMER_START_FILE, 300);
}

// Unlike SelectIndex this starts at once. From pause, PlayCurrent resumes the open graph, so stop
// first when file i has to be opened.
void cMainScreen::PlayIndex(int i) {
    if (i < 0 || static_cast<size_t>(i) >= m_List.size()) return;
    KillFrameTimer(TIMER_SKIP);
    m_nPlayIndex = i;
    m_nCurPos = i;
    PlayCurrent();
}

std::u16string cMainScreen::GetCurrentPath() {
    if (m_List.empty() || m_nCurPos < 0 || m_nCurPos >= static_cast<int>(m_List.size())) return {};
    // Not a plain getter: it also sets both playing paths, which Stop had cleared. With a position
    // outside the list they stay as they are.
    m_szPlayPath = m_szPlayPath2 = m_List[m_nCurPos];
    return m_szPlayPath2;
}

std::u16string cMainScreen::GetPlayFileName() const {
    // Next and Prev set m_szPlayPath ahead to the file they choose, so this can name a file not
    // opened yet; m_szPlayPath2 still holds the open one.
    return std::u16string(ce::storage::file_name(m_szPlayPath));
}

// Updates the record in memory; SaveInitVariable writes it out. A negative record number means
// that there is nowhere to keep this path.
void cMainScreen::SaveResumePoint() {
    const int k = ResumeRecordOfPath(m_szPlayPath2.c_str(), m_Modes.source);
    if (k < 0) return;
    T_RESUME_POINT& r = m_Config.resume[k];
    // Cleared first so that a shorter path keeps no tail of the former one.
    std::memset(r.szPath, 0, sizeof(r.szPath));
    const size_t n = std::min<size_t>(m_szPlayPath2.size(), 259);
    std::memcpy(r.szPath, m_szPlayPath2.data(), n * sizeof(WCHAR));
    // Whole seconds, the unit Seek takes: 83.7 is kept as 83.
    r.dwPosition = static_cast<DWORD>(m_dPlayTime);
    r.nIndex = m_nCurIndex;
}

void cMainScreen::SrcChange() {
    NKDbgPrintfW(u"[%s] ------------------- [%d] \n", u"cMainScreen::SrcChange", 728);
    KillFrameTimer(TIMER_SOURCE);
    if (m_dwPlayStatus != PLAY_STATUS_STOP) Stop();
    // The button shows the source the next press leads to, while the popup names the one just
    // chosen: going from 0 to 1 shows the music picture and the movie word.
    if (m_Modes.source == 0) {
        SetButtonImages(MSB_SOURCE, CIMG_MUSIC_N, CIMG_MUSIC_S, CIMG_MUSIC_N);
        g_MsgPopup.ShowMessage(POPUP_SOURCE, PlayerWord(PTX_MOVIE));
        m_Modes.source = 1;
    } else if (m_Modes.source == 1) {
        SetButtonImages(MSB_SOURCE, CIMG_MOVIE_N, CIMG_MOVIE_S, CIMG_MOVIE_N);
        g_MsgPopup.ShowMessage(POPUP_SOURCE, PlayerWord(PTX_MUSIC));
        m_Modes.source = 0;
    } else if (m_Modes.source == 2) {
        m_Modes.source = 0;
    }
    // The list work is left to TIMER_SOURCE, which resumes the folder's storage or reports that
    // there is no media.
    SetFrameTimer(TIMER_SOURCE, 20);
    NKDbgPrintfW(u"[%s] ------------------- [%d] \n", u"cMainScreen::SrcChange", 757);
}

// ---- The saved state --------------------------------------------------------------------

void cMainScreen::LoadInitVariable() {
    NKDbgPrintfW(u"LoadInitVariable!!! %d START\n", GetLastError());
    // When nothing can be loaded the modes keep their present values.
    if (!LoadMultimediaConfig(&m_Config)) {
        NKDbgPrintfW(u"LoadInitVariable!!! %d END \n", GetLastError());
        return;
    }
    m_Modes = PlayModesFromConfig(m_Config);
    UpdateModeLooks();
    if (m_Modes.source == 0)
        SetButtonImages(MSB_SOURCE, CIMG_MOVIE_N, CIMG_MOVIE_S, CIMG_MOVIE_N);
    else if (m_Modes.source == 1)
        SetButtonImages(MSB_SOURCE, CIMG_MUSIC_N, CIMG_MUSIC_S, CIMG_MUSIC_N);
}

void cMainScreen::SaveInitVariable() {
    // The resume points are already in m_Config; only the modes live apart and are copied in here.
    m_Config.dwRepeat = m_Modes.repeat;
    m_Config.dwRandom = m_Modes.random;
    m_Config.dwSource = m_Modes.source;
    NKDbgPrintfW(u"[ZAL_MULTIMEDIA]  SaveInitVariable\n");
    // Fails harmlessly when the directory is already there, so the result is not looked at.
    CreateDirectoryW(u"\\NAND FLASH", nullptr);
    SaveMultimediaConfig(m_Config);
}
