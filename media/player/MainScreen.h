#pragma once
// cMainScreen: the playback screen (the 800 x 480 skinned window, its progress bar, album
// art and video window), the play list, the saved state and the play thread.
//
// The play thread is the one owner of every graph build, teardown and run step: the
// user-interface thread queues requests (open, run, pause, stop, seek) and the thread takes
// them in order under one lock, so a request made while a step runs waits its turn. The
// thread never touches a window: each finished open is handed back by a message to the
// frame (UM_PLAY_DONE), which shows the outcome.
//
// Its parts by concern: MainScreen.cpp (creation, close, the play list, the saved state),
// MainScreenPlay.cpp (the play thread and the play step) and MainScreenViews.cpp (screen
// modes, buttons, PIP layouts and the child windows).
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "MultimediaConfig.h"
#include "PlayerMath.h"
#include "ce/soc_filters.h"
#include "ce/thread.h"
#include "ce/types.h"
#include "ce/window.h"
#include "skinkit/BrowserWnd.h"

class CAlbumArt;

enum SCREEN_MODE : DWORD {
    MODE_AUDIO = 0,
    MODE_VIDEO_WINDOW = 1,
    MODE_VIDEO_FULL = 2,
    MODE_VIDEO_NULL = 3,
};
enum PLAY_STATUS : DWORD { PLAY_STATUS_STOP = 0, PLAY_STATUS_PLAY = 1, PLAY_STATUS_PAUSE = 2 };

// Messages of the player's own windows.
enum : UINT {
    UM_PLAY_DONE = WM_APP + 2,      // the play thread finished an open
    UM_REWIND_FAILED = WM_APP + 3,  // the play thread could not seek a repeated file to 0
                                    // (wParam: the open it was for)
    UM_BAR_THUMB = 0x4C8,           // to the progress bar and the scroll bar
    UM_VIDEO_KEY_COLOR = 0x5FE,     // to the video window: paint the key colour
    UM_VIDEO_BLACK = 0x600,         // to the video window: paint black
};

// The frame's timers.
enum : UINT_PTR {
    TIMER_START = 1,
    TIMER_LIST_UP = 2,
    TIMER_LIST_DOWN = 3,
    TIMER_LOADING = 4,
    TIMER_FIRST_CHECK = 5,
    TIMER_CHILDREN = 6,
    TIMER_TITLE = 11,
    TIMER_TIME = 20,
    TIMER_SKIP = 21,
    TIMER_AUTO_FULL = 22,
    TIMER_REPEAT = 29,
    TIMER_START_FILE = 32,
    TIMER_SOURCE = 33,
    TIMER_POPUP = 40,
    TIMER_FIRST_FRAME = 45,
    TIMER_LIST_CLOSE = 55,
    TIMER_LEAVE_FULL = 77,
    TIMER_PIP_HALF = 101,
    TIMER_PIP_QUARTER = 102,
    TIMER_PIP_FULL = 103,
    TIMER_RESUME = 222,
};

// Buttons of the playback screen.
enum : int {
    MSB_ICON = 0,
    MSB_MENU = 2,
    MSB_EXIT = 3,
    MSB_LIST = 4,
    MSB_PREV = 5,
    MSB_NEXT = 6,
    MSB_PLAY = 7,
    MSB_SOURCE = 8,
    MSB_RANDOM = 9,
    MSB_REPEAT = 10,
    MSB_PIP = 14,
};

// Notifications of the playback screen to the frame.
enum : UINT {
    UM_MAIN_BUTTON_UP = 0x428,
    UM_MAIN_BUTTON_DOWN = 0x429,
    UM_MAIN_BG_DOWN = 0x42A,
    UM_MAIN_BG_UP = 0x42B,
};

struct T_OPEN_RESULT {
    unsigned serial;  // the open request it answers
    bool video;
    int r;  // the video build's result, or the music build's 1 / 0
    BOOL nullDecoder;
    BOOL audioRenderer;
    T_VIDEO_STREAM_INFO vinfo;
    T_AUDIO_STREAM_INFO ainfo;
    std::u16string title, artist, album;  // music only; empty: not tagged
    bool hasArt;
    bool runFailed;  // built, but the graph would not run
};

class cMainScreen {
public:
    cMainScreen();
    virtual ~cMainScreen();

    BOOL Create(HWND hFrame, CSkinDrawBase* pSkinDraw);
    // The screen's descriptor as Create hands it to its window, also for a worker that gets
    // the first paint ready before the screen exists; and the other pictures it shows at
    // rest (the play bar's and the album art's, the source button's other one).
    static void Describe(T_BROWSER_INFO& info, CSkinDrawBase* pSkinDraw);
    static std::span<const int> ViewImages();
    void Close();

    void ModeChange(DWORD mode);
    void OnButtonDown(int button);
    void OnButtonUp(int button);
    void CancelAutoFull();
    void EnableButtons(int level);
    void ShowPipButton(BOOL available);
    void InitTexts();
    void RedrawStatusStrip();
    void SetAllButtonsCheck(BOOL on);
    void ResetPlayBarDrag();

    // Playing.
    void PlayCurrent();
    void OnOpenDone();  // UM_PLAY_DONE on the frame
    void Stop();
    void Pause();
    void Next();
    void Prev();
    int ToggleRandom();
    int ToggleRepeat();
    // `rewind`: the repeat of a file; when the graph cannot seek back to 0, the play
    // thread says so (UM_REWIND_FAILED) and the file is opened again.
    void Seek(DWORD seconds, bool rewind = false);
    void OnRewindFailed(unsigned serial);
    void RepeatPlay();
    // The playing file ended, seen by the time bar or by the graph's EC_COMPLETE: the
    // next file or the repeat, once per pass however many of the two tell it.
    void FileEnded();
    // The graph gave up on the playing file (EC_ERRORABORT): it is stopped and passed over
    // as a file that does not open is.
    void OnGraphAbort();
    void UpdatePlayTime();
    void DrawTimeBar(DWORD play, DWORD total);
    void SetCaptionArea();

    // The play list and resume points.
    void AddFile(const std::u16string& path);
    void ResetList();
    void ClearList();
    void SelectIndex(int i);
    void PlayIndex(int i);
    std::u16string GetCurrentPath();
    std::u16string GetPlayPath() const { return m_szPlayPath2; }
    std::u16string GetPlayFileName() const;
    void SaveResumePoint();
    void SrcChange();

    // Picture in picture.
    void PipMode(int mode);
    void VideoSize(int mode);
    void LayoutHalf();
    void LayoutFullAudio();
    void LayoutFullIdle();

    // The saved state.
    void LoadInitVariable();
    void SaveInitVariable();
    T_MULTIMEDIA_CONFIG& Config() { return m_Config; }

    // The video window's messages and paint.
    void FillChromakey(HWND hWnd, COLORREF color);
    void OnVideoTouchDown(int x);
    void OnVideoTouchUp();
    void SetAlbumArt(bool hasArt);

    DWORD GetPlayStatus() const { return m_dwPlayStatus; }
    static LPCWSTR GetPlayStatusName(DWORD status);
    DWORD GetListCount() const { return static_cast<DWORD>(m_List.size()); }
    DWORD GetScreenMode() const { return m_dwScreenMode; }
    int GetPipMode() const { return m_nPipMode; }
    DWORD GetSource() const { return m_Modes.source; }
    const T_PLAY_MODES& Modes() const { return m_Modes; }
    BOOL IsBusy() const { return m_bBusy; }
    BOOL IsVideoLocked() const { return m_bVideoLocked; }
    void SetVideoLocked(BOOL on) { m_bVideoLocked = on; }
    BOOL IsPictureShown() const { return m_bPictureShown; }
    void SetPictureShown(BOOL on) { m_bPictureShown = on; }
    int GetCurrentIndex() const { return m_nCurIndex; }
    int GetPlayIndexValue() const { return m_nPlayIndex; }
    DWORD GetContainer() const { return m_Stream.vinfo.container; }
    double GetDuration() const { return m_dDuration; }
    void SetInnerCaptions(DWORD n) { m_dwInnerCaptions = n; }
    void SetSeekableDuration(double d) { m_dSeekable = d; }
    BOOL IsSeekPending() const { return m_bSeekPending; }
    BOOL IsPlayBarDragging() const;
    CBrowserWnd& Wnd() { return m_Wnd; }
    HWND VideoWnd() const { return m_hVideoWnd; }
    HWND PlayBarWnd() const { return m_hPlayBarWnd; }
    HWND AlbumArtWnd() const { return m_hAlbumArtWnd; }
    CAlbumArt* AlbumArt() const { return m_pAlbumArt; }
    void SetRand(RandFn rnd) { m_Rand = std::move(rnd); }

    // The play thread's requests (also used by the frame's timers).
    enum REQUEST {
        REQ_OPEN_VIDEO,
        REQ_OPEN_MUSIC,
        REQ_RUN,
        REQ_PAUSE,
        REQ_STOP,
        REQ_SEEK,
        REQ_REWIND,
        REQ_QUIT
    };
    void Request(REQUEST kind, const std::u16string& path = {}, DWORD seconds = 0);

private:
    struct T_REQUEST {
        REQUEST kind;
        std::u16string path;
        DWORD seconds;
        unsigned serial;
        RECT rect;
        bool repeatOne;  // a seek's: repeat-one was on when it was asked for
    };
    static DWORD WINAPI ThreadPlay(LPVOID self);
    void ThreadLoop();
    T_OPEN_RESULT OpenOnThread(const T_REQUEST& req);
    void TearDownOnThread();
    void SeekOnThread(DWORD seconds, bool repeatOne);
    // Repeat's first step: a full-screen video goes back to its window for a while.
    void LeaveFullForRepeat();
    void ApplyOpenResult(const T_OPEN_RESULT& res);
    // A file that does not play: the popup, the next file 3 s later when `skipLater`, the
    // stopped looks and the file's name.
    void ShowNotPlayed(int popup, int word, bool skipLater, const std::u16string& name);
    void SetButtonImages(int button, int normal, int pressed, int focused);
    void SetButtonHit(int button, int cx, int cy);
    void SetPlayLooks(bool playing);
    void ShowFileName();
    void SetDShowThreadPriorityReg(BOOL set);
    void UpdateModeLooks();
    void CreateChildWindows();
    void SetFrameTimer(UINT_PTR id, UINT ms);
    void KillFrameTimer(UINT_PTR id);
    void SetVideoRectForState(const RECT& rc);
    void SetScreenTextPlace(int t, int x, int y, int cx, int cy, UINT format, int height,
                            BOOL noEllipsis);
    void LayoutFull(bool audio);
    void PlaceTransport(int prevX, int pipX, bool pipOn, int totalX, int timeCx);

    int m_nCurIndex = -1;
    T_MULTIMEDIA_CONFIG m_Config{};
    std::vector<std::u16string> m_List;
    int m_nCurPos = -1;  // node of the play index, -1 none
    BOOL m_bSeekDelayed = FALSE;
    DWORD m_dwListSize = 0;
    int m_nPlayIndex = -1;
    DWORD m_dwScreenMode = MODE_VIDEO_NULL;
    int m_nPipMode = 3;
    BOOL m_bVideoLocked = FALSE;
    T_PLAY_MODES m_Modes;
    DWORD m_dwPlayStatus = PLAY_STATUS_STOP;
    BOOL m_bBusy = FALSE;
    HWND m_hFrame = nullptr;
    HWND m_hAlbumArtWnd = nullptr, m_hPlayBarWnd = nullptr, m_hVideoWnd = nullptr;
    BOOL m_bPictureShown = FALSE;
    bool m_bEnded = false;  // this pass of the file has ended; a seek or an open starts another
    RECT m_rcVideo{0, 0, 800, 480};
    std::u16string m_szPlayPath, m_szPlayPath2;
    std::u16string m_strTitle, m_strArtist, m_strAlbum;
    DWORD m_dwReportedApp = 0;
    double m_dPlayTime = 0, m_dDuration = 0;
    T_OPEN_RESULT m_Stream{};
    DWORD m_dwInnerCaptions = 0;
    double m_dSeekable = 0;
    BOOL m_bSeekPending = FALSE;
    CBrowserWnd m_Wnd;
    CAlbumArt* m_pAlbumArt = nullptr;
    RandFn m_Rand;

    // The play thread.
    HANDLE m_hThread = nullptr;
    HANDLE m_hWake = nullptr;
    std::mutex m_reqLock;
    std::deque<T_REQUEST> m_Requests;
    std::deque<T_OPEN_RESULT> m_Results;
    unsigned m_nOpenSerial = 0;  // the last open asked for; older answers are dropped
};

extern cMainScreen g_MainScreen;

class CSkinDraw;
// The skin whose bitmaps the child windows draw.
void SetPlayerSkin(CSkinDraw* skin);
void SetListSkin(CSkinDraw* skin);

// Process-wide state beside the frame.
struct T_PLAYER_STATE {
    DWORD dwCodePage = 0;
    BOOL bMultiCard = FALSE;
    BOOL bSdCard = FALSE;
    BOOL b3DMap = FALSE;
    BOOL bPlayerShown = TRUE;
    int nTitleScroll = 0;
    HWND hMainWnd = nullptr;
};
extern T_PLAYER_STATE g_Player;

// A player word (PLAYER_TEXT) in the display language.
LPCWSTR PlayerWord(int id);

// The key colour of the video window.
COLORREF PlayerKeyColor();
// Thread-priority values the player writes for the graph's threads.
inline constexpr const WCHAR* REG_KEY_DSHOW_PRIORITY =
    u"SOFTWARE\\Microsoft\\DirectShow\\ThreadPriority";
