// cMainScreen's playing: the play thread, which alone builds, runs and tears down graphs
// from its ordered request queue and hands each open back by UM_PLAY_DONE, and the play
// step on the frame's thread (play, stop, pause, next and previous, seeking, the time bar).
#include "MainScreen.h"

#include <cstdlib>

#include "albumart/AlbumArt.h"
#include "ClipdeckSkin.h"
#include "FilterControl.h"
#include "ListWnd.h"
#include "MediaInfo.h"
#include "MsgPopup.h"
#include "PlayerLayouts.h"
#include "PlayerSettings.h"
#include "ce/clock.h"
#include "ce/debug.h"
#include "ce/sync.h"
#include "ce/window.h"
#include "system/UnitProtocol.h"
#include "system/UnitReports.h"

namespace {

constexpr LPCWSTR kAlbumArtFile = u"\\TPEGDATA\\ID3Tag.jpg";

void Report(UINT msg, WPARAM wp, LPARAM lp) {
    SendToWindow(ZAL_MAINMENU, msg, wp, lp);
}

}  // namespace

// ---- The play thread --------------------------------------------------------------------

void cMainScreen::Request(REQUEST kind, const std::u16string& path, DWORD seconds) {
    {
        // Queues a step for the play thread and returns without waiting for it. The lock covers
        // the queue and the serial together, so serials follow queue order.
        std::lock_guard<std::mutex> lock(m_reqLock);
        // The video rectangle and the repeat-one mode are copied as they are now, because they may
        // change before the thread gets to this request.
        T_REQUEST r{kind, path, seconds, m_nOpenSerial, m_rcVideo, m_Modes.repeat == 1};
        // An open takes a new serial, while other requests carry the one now in force. If the last
        // open was 5, a rewind goes out with 5 and the next open with 6.
        if (kind == REQ_OPEN_VIDEO || kind == REQ_OPEN_MUSIC) r.serial = ++m_nOpenSerial;
        m_Requests.push_back(std::move(r));
    }
    // Without the event, before Create has made it, the request simply stays queued.
    if (m_hWake) SetEvent(m_hWake);
}

DWORD WINAPI cMainScreen::ThreadPlay(LPVOID self) {
    static_cast<cMainScreen*>(self)->ThreadLoop();
    return 0;
}

void cMainScreen::ThreadLoop() {
    // The graphs this thread builds take their threads' priorities from these values; they
    // are written here, off the way to the first frame, before any request is handled.
    SetDShowThreadPriorityReg(TRUE);
    for (;;) {
        // The event resets itself on waking and does not count its signals, so the inner loop
        // empties the queue before the next wait.
        WaitForMultipleObjects(1, &m_hWake, FALSE, INFINITE);
        for (;;) {
            T_REQUEST req;
            {
                // Held just long enough to take one request, so the frame's thread can go on
                // queueing while a graph is being built.
                std::lock_guard<std::mutex> lock(m_reqLock);
                // A request added after this test sets the event again, so the next wait returns
                // at once and nothing is left lying.
                if (m_Requests.empty()) break;
                req = std::move(m_Requests.front());
                m_Requests.pop_front();
            }
            switch (req.kind) {
                // Ends the thread with no graph left. Requests queued behind this one are not
                // handled, so it has to be the last.
                case REQ_QUIT:
                    TearDownOnThread();
                    return;
                case REQ_OPEN_VIDEO:
                case REQ_OPEN_MUSIC: {
                    NKDbgPrintfW(
                        u"Thread play ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~ "
                        u"start!!!!\n");
                    T_OPEN_RESULT res = OpenOnThread(req);
                    {
                        // The answer is stored before the message is posted, so the frame finds it
                        // when the message arrives.
                        std::lock_guard<std::mutex> lock(m_reqLock);
                        m_Results.push_back(std::move(res));
                    }
                    NKDbgPrintfW(
                        u"Thread play ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~ "
                        u"end!!!!\n");
                    // The message carries no data. One message may collect several answers, and a
                    // later one then finds the queue empty and does nothing.
                    if (m_hFrame) ::PostMessageW(m_hFrame, UM_PLAY_DONE, 0, 0);
                    break;
                }
                case REQ_RUN:
                    cNewFilterCtrl.RunGraph();
                    break;
                case REQ_PAUSE:
                    cNewFilterCtrl.PauseGraph();
                    break;
                case REQ_STOP:
                    TearDownOnThread();
                    break;
                case REQ_SEEK:
                    SeekOnThread(req.seconds, req.repeatOne);
                    break;
                // The reply carries the request's serial, by which OnRewindFailed tells whether
                // that file is still the open one.
                case REQ_REWIND:
                    // A graph that stays at the end would end the file again at every
                    // tick: the frame opens it anew instead.
                    if (!cNewFilterCtrl.SetPlayPosition(0) && m_hFrame)
                        ::PostMessageW(m_hFrame, UM_REWIND_FAILED, req.serial, 0);
                    break;
            }
        }
    }
}

// The filters are stopped before they are removed, and the graph goes last. It also runs when no
// graph is up, as before the first open, so these calls have to accept that.
void cMainScreen::TearDownOnThread() {
    cNewFilterCtrl.StopGraph();
    cNewFilterCtrl.DeleteFilters();
    cNewFilterCtrl.DestroyFilterGraph();
}

// The position and duration are read back after the seek because the graph may land elsewhere than
// asked. With a duration of 185.4 under repeat-one, a seek to 185 equals the duration cut to whole
// seconds, so the file starts over; a seek to 60 that lands on 0 does the same.
void cMainScreen::SeekOnThread(DWORD seconds, bool repeatOne) {
    cNewFilterCtrl.SetPlayPosition(seconds);
    double position = 0, duration = 0;
    cNewFilterCtrl.GetCurrentPlayTime(&position);
    cNewFilterCtrl.GetPlayDuration(&duration);
    NKDbgPrintfW(u"[ZAL_MULTI] Seek :: at %d of %d\n", static_cast<int>(position),
                 static_cast<int>(duration));
    // Under repeat-one, a seek to the very end, or one that landed at the start, plays the
    // file from its start.
    if (repeatOne && ((seconds != 0 && position == 0.0) || seconds == static_cast<DWORD>(duration)))
        cNewFilterCtrl.SetPlayPosition(0);
}

namespace {

// What the playback screen makes of an open: the build's verdict, unless the graph then
// would not run.
T_OPEN_OUTCOME OutcomeOf(const T_OPEN_RESULT& res) {
    // A failed run overrides a good build, with the popup and the later skip that OnGraphAbort
    // uses. The play thread asks this to decide whether to keep the graph and the frame asks it to
    // decide what to show, so it must depend on the result alone.
    if (res.runFailed) return {POPUP_BAD_FILE, WORD_NONE, true, false};
    return res.video
               ? VideoOpenOutcome(res.r, res.nullDecoder, res.audioRenderer, res.vinfo.video != 0)
               : MusicOpenOutcome(res.r == 1);
}

// The log's account of a video build.
void LogVideoBuild(const T_OPEN_RESULT& res) {
    // Log lines only; the verdict is OutcomeOf's. A result of -3 gets its track line and then goes
    // on to the tests below.
    if (res.r == -1) {
        NKDbgPrintfW(u"[ZAL_MULTIMEIA] Video CreateFilterForPlaying failed...\n");
        return;
    }
    if (res.r == -3)
        NKDbgPrintfW(u"[ZAL_MULTIMEDIA] Video_Play_Error::Audio %dth Track Select Failed!\n",
                     cNewFilterCtrl.CurrentAudioStream() + 1);
    if (res.nullDecoder) {
        NKDbgPrintfW(res.audioRenderer
                         ? u"[ZAL_MULTIMEDIA] Is Video Not Support!!!\n"
                         : u"[ZAL_MULTIMEDIA] Is Failed can't support Video & Audio..\n");
    } else if (res.r == 1) {
        const DWORD seekable = cNewFilterCtrl.IsSeekable();
        NKDbgPrintfW(u"[ZAL_MULTIMEDIA] Seekablility!![%d]\n", seekable);
        if (!seekable) NKDbgPrintfW(u"[ZAL_MULTIMEDIA] Can't Seekablility\n");
        if (res.vinfo.container == TC_CONTAINER_AVI)
            NKDbgPrintfW(
                u"[ZAL_MULTIMEDIA]  This AVI File isn't support Seek, so Seeking will be "
                u"delayed\n");
    } else if (res.r != -2) {
        NKDbgPrintfW(u"[ZAL_MULTIMEDIA]Can't Play This File\n");
    }
}

}  // namespace

// Builds and starts one file on the play thread and returns what the frame needs to show it. It
// passes three gates: the build, the verdict of OutcomeOf, and the run. A file that fails at the
// second or third has its graph torn down before the answer goes back, so a refused file leaves
// none behind.
T_OPEN_RESULT cMainScreen::OpenOnThread(const T_REQUEST& req) {
    T_OPEN_RESULT res{};
    res.serial = req.serial;
    res.video = req.kind == REQ_OPEN_VIDEO;
    TearDownOnThread();  // one graph at a time
    if (res.video) {
        res.r = cNewFilterCtrl.CreateFilterForPlaying(req.path.c_str(), req.rect.left, req.rect.top,
                                                      req.rect.right, req.rect.bottom, m_hFrame);
    } else {
        res.r = cNewFilterCtrl.CreateFilterForPlaying(req.path.c_str(), m_hFrame) ? 1 : 0;
    }
    // Copied into the result so that the frame can judge and show this open later, when the thread
    // may already be working on another file.
    res.ainfo = cNewFilterCtrl.GetAudioStreamInfo();
    res.vinfo = cNewFilterCtrl.GetVideoStreamInfo();
    cNewFilterCtrl.GetVideoStreamExtra();
    res.nullDecoder = cNewFilterCtrl.HasNullVideoDecoder();
    res.audioRenderer = cNewFilterCtrl.HasAudioRenderer();
    NKDbgPrintfW(u"[ZAL_MULTIMEDIA] Stream :: container [%s] audio codec [%s]\n",
                 GetContainerName(res.vinfo.container), GetAudioCodecName(res.ainfo.codec));
    if (res.video) LogVideoBuild(res);
    if (res.video && (res.r == 1 || res.nullDecoder) && !res.audioRenderer)
        NKDbgPrintfW(u"[ZAL_MULTIMEDIA] This File is not support Audio. [Audio Codec: %s?]\n",
                     GetAudioCodecName(res.ainfo.codec));
    if (!OutcomeOf(res).plays) {
        // The render error is fetched before the teardown below.
        if (res.r == -1) {
            HRESULT hr = S_OK;
            cNewFilterCtrl.GetRenderError(&hr);
            PrintRenderError(hr);
        }
        TearDownOnThread();
        return res;
    }
    HRESULT hr = S_OK;
    if (res.video) {
        // The caption key stays the renderer's until the frame has seen the first picture:
        // the frame sets it (OnFirstVideoFrame, ApplyOpenResult), in whichever order the
        // first frame and this open's answer reach it.
        if (res.r == 1) {
            SetCaptionArea();
            cNewFilterCtrl.SetCaptionWindow(m_hVideoWnd);
        }
        if (res.nullDecoder) cNewFilterCtrl.PauseGraph();
        // The setup after this goes on even if the run failed; the shared test further down deals
        // with the failure for video and music alike.
        hr = cNewFilterCtrl.RunGraph();
        if (FAILED(hr)) PrintRenderError(hr);
        cNewFilterCtrl.SelectAudioClock();
        // The rectangle is the one copied when the open was asked for, the same as the build was
        // given.
        cNewFilterCtrl.SetVideoRect(req.rect.left, req.rect.top, req.rect.right, req.rect.bottom);
        cNewFilterCtrl.EnableRendererChromakey(!g_Player.bPlayerShown && GetPIPState() == 3);
        // The byte that PlayerKeyColor repeats in red and blue: 0xF8 for 0xF800F8, 0x10 for
        // 0x100010.
        cNewFilterCtrl.SetRendererChromakeyValue(g_Player.b3DMap ? 0xF8 : 0x10, 0);
    } else {
        CMediaInfo info;
        // If the tags cannot be read the strings stay empty, and ApplyOpenResult falls back to the
        // default words. The music plays all the same.
        if (SUCCEEDED(info.Open(req.path.c_str()))) {
            if (info.m_info.tagInfo.hasSongTitle) res.title = info.m_info.tagInfo.SongTitle;
            if (info.m_info.tagInfo.hasArtist) res.artist = info.m_info.tagInfo.Artist;
            if (info.m_info.tagInfo.hasAlbum) res.album = info.m_info.tagInfo.Album;
        }
        if (m_pAlbumArt) {
            res.hasArt = m_pAlbumArt->LoadFromId3(req.path.c_str(), kAlbumArtFile) != 0;
            // The object is shared by all tracks, so a file without a cover resets it.
            if (!res.hasArt) m_pAlbumArt->Reset();
        }
        hr = cNewFilterCtrl.RunGraph();
    }
    if (FAILED(hr)) {
        // A graph that will not run plays nothing: the file is passed over.
        NKDbgPrintfW(u"[ZAL_MULTIMEDIA]Can't Play This File\n");
        // Makes OutcomeOf refuse the file although its build succeeded.
        res.runFailed = true;
        TearDownOnThread();
    }
    return res;
}

// ---- The play step ----------------------------------------------------------------------

void cMainScreen::PlayCurrent() {
    // What happens depends on the state: a playing file is stopped and the chosen one opened, a
    // stopped player opens the chosen one, and a paused player just runs its graph again. An open
    // only gets queued here; the playing state and looks follow in ApplyOpenResult.
    m_bBusy = TRUE;
    m_bEnded = false;
    if (m_dwPlayStatus == PLAY_STATUS_PLAY) Stop();
    if (m_dwPlayStatus == PLAY_STATUS_STOP) {
        // m_nPlayIndex is the file chosen and m_nCurIndex the one being opened. Next and Prev move
        // the first alone, so the two differ until this line.
        m_nCurIndex = m_nPlayIndex;
        const std::u16string path = GetCurrentPath();
        if (path.empty()) {
            // No open was queued, so no answer will come to clear the flag.
            m_bBusy = FALSE;
            return;
        }
        NKDbgPrintfW(u"[ZAL_MULTIMEDIA] PlayCurrent :: %s\n", path.c_str());
        g_ListWnd.SetListIndex(m_nCurIndex);
        g_ListWnd.MarkCurrentStorage();
        if (g_MsgPopup.Kind() >= 7) g_MsgPopup.ShowMessage(POPUP_LOADING, u"");
        // The file decides the source mode, whatever was set before; a type not known as video is
        // opened as music.
        if (GetVideoFileType(path.c_str()) != MEDIA_NONE) {
            m_Modes.source = 1;
            SetButtonImages(MSB_SOURCE, CIMG_MUSIC_N, CIMG_MUSIC_S, CIMG_MUSIC_N);
            // A video that follows another in full screen stays in full screen.
            if (m_dwScreenMode != MODE_VIDEO_FULL) ModeChange(MODE_VIDEO_WINDOW);
            for (int t = 3; t <= 5; ++t) {
                m_Wnd.m_info.text[t].bUse = 0;
                m_Wnd.SetText(t, u" ");
            }
            // The application is reported when it changes, not for every file.
            if (m_dwReportedApp != APP_ID_VIDEO) Report(UM_APP_ACTIVE_REPORT, 0, APP_ID_VIDEO);
            m_dwReportedApp = APP_ID_VIDEO;
            SetVideoMode(1);
            m_bPictureShown = FALSE;  // until this file's first frame
            // Queued after the mode change, since Request copies the video rectangle at this
            // moment.
            Request(REQ_OPEN_VIDEO, path);
        } else {
            m_Modes.source = 0;
            SetButtonImages(MSB_SOURCE, CIMG_MOVIE_N, CIMG_MOVIE_S, CIMG_MOVIE_N);
            // In PIP mode 1 the use flags of the tag lines are left as they are.
            if (m_nPipMode != 1)
                for (int t = 3; t <= 5; ++t) m_Wnd.m_info.text[t].bUse = 1;
            ModeChange(MODE_AUDIO);
            if (m_dwReportedApp != APP_ID_MUSIC) Report(UM_APP_ACTIVE_REPORT, 0, APP_ID_MUSIC);
            m_dwReportedApp = APP_ID_MUSIC;
            SetVideoMode(0);
            Request(REQ_OPEN_MUSIC, path);
        }
        if (m_nPlayIndex == -1) m_nPlayIndex = m_nCurIndex;
        return;  // busy until the thread reports the open (OnOpenDone)
    }
    if (m_dwPlayStatus == PLAY_STATUS_PAUSE) {
        // The graph is still there, so it goes on from where it paused. The state and the button
        // change at once, without waiting for the thread.
        Request(REQ_RUN);
        m_dwPlayStatus = PLAY_STATUS_PLAY;
        SetPlayLooks(true);
    }
    m_bBusy = FALSE;
    m_Wnd.SetRedraw(FALSE, BROWSER_REDRAW_ALL);
}

void cMainScreen::OnOpenDone() {
    std::deque<T_OPEN_RESULT> results;
    {
        std::lock_guard<std::mutex> lock(m_reqLock);
        // The answers are moved out under the lock and applied without it. The mutex is not
        // recursive, so a step that came to Request while holding it would block itself.
        results.swap(m_Results);
    }
    // With opens 7 and 8 asked for in quick succession, the answer to 7 is dropped. Stop raises
    // the serial too, so after it no earlier answer matches.
    for (const T_OPEN_RESULT& r : results)
        if (r.serial == m_nOpenSerial) ApplyOpenResult(r);  // older answers were overtaken
}

// A negative popup shows none, and a negative word leaves the popup's text empty. The name is a
// parameter because Stop clears the paths, and OnGraphAbort calls Stop before it comes here.
void cMainScreen::ShowNotPlayed(int popup, int word, bool skipLater, const std::u16string& name) {
    if (popup >= 0) g_MsgPopup.ShowMessage(popup, word >= 0 ? PlayerWord(word) : u"");
    if (skipLater) SetFrameTimer(TIMER_SKIP, 3000);
    m_bBusy = FALSE;
    m_dwPlayStatus = PLAY_STATUS_STOP;
    SetPlayLooks(false);
    m_Wnd.SetText(0, name.c_str());  // the name says which file it was
    m_Wnd.SetRedraw(FALSE, BROWSER_REDRAW_ALL);
}

void cMainScreen::ApplyOpenResult(const T_OPEN_RESULT& res) {
    // Kept for a refused file as well, so GetContainer speaks of the last open that was answered.
    m_Stream = res;
    m_bSeekDelayed = res.video && res.vinfo.container == TC_CONTAINER_AVI;
    const T_OPEN_OUTCOME out = OutcomeOf(res);
    if (!out.plays) {
        ShowNotPlayed(out.popup, out.word, out.skipLater, GetPlayFileName());
        return;
    }
    // A file that plays can still bring a message, and can still be passed over 3 s later.
    if (out.popup >= 0)
        g_MsgPopup.ShowMessage(out.popup, out.word >= 0 ? PlayerWord(out.word) : u"");
    if (out.skipLater) SetFrameTimer(TIMER_SKIP, 3000);
    m_bBusy = FALSE;
    if (res.video) {
        // The first picture may have come while the graph was still being built.
        cNewFilterCtrl.SetCaptionKeyColor(m_bPictureShown && !m_bVideoLocked ? PlayerKeyColor()
                                                                             : 0);
    }
    // Set here and not when the open is queued: until now Pause and FileEnded find no playing file
    // to act on.
    m_dwPlayStatus = PLAY_STATUS_PLAY;
    if (res.video) {
        VideoSize(m_nPipMode);
    } else {
        const std::u16string name = GetPlayFileName();
        m_strTitle = res.title.empty() ? PlayerWord(PTX_TITLE) : res.title;
        m_strArtist = res.artist.empty() ? PlayerWord(PTX_ARTIST) : res.artist;
        m_strAlbum = res.album.empty() ? PlayerWord(PTX_ALBUM) : res.album;
        // Outside PIP mode 3 a missing title is replaced by the file's name; in mode 3 the default
        // word stays.
        if (m_nPipMode != 3 && (m_strTitle == PlayerWord(PTX_TITLE) || m_strTitle.empty()))
            m_strTitle = name;
        std::u16string conv;
        // Text that ConvertTagText turns out from the code page comes first, otherwise the
        // fallback chosen above is shown. Artist and album go the same way.
        m_Wnd.SetText(
            3, (ConvertTagText(res.title, g_Player.dwCodePage, &conv) ? conv : m_strTitle).c_str());
        m_Wnd.SetText(
            4,
            (ConvertTagText(res.artist, g_Player.dwCodePage, &conv) ? conv : m_strArtist).c_str());
        m_Wnd.SetText(
            5, (ConvertTagText(res.album, g_Player.dwCodePage, &conv) ? conv : m_strAlbum).c_str());
        SetAlbumArt(res.hasArt);
    }
    ShowPipButton(GetPIPAvailable());
    // The title scrolls in PIP mode 3 alone, while the time tick runs in each mode.
    if (m_nPipMode == 3) SetFrameTimer(TIMER_TITLE, 1000);
    SetFrameTimer(TIMER_TIME, 1000);
    SetPlayLooks(true);
    ShowFileName();
    m_Wnd.SetRedraw(FALSE, BROWSER_REDRAW_ALL);
}

void cMainScreen::SetPlayLooks(bool playing) {
    if (playing)
        SetButtonImages(MSB_PLAY, CIMG_PAUSE_N, CIMG_PAUSE_S, CIMG_PAUSE_N);
    else
        SetButtonImages(MSB_PLAY, CIMG_PLAY_N, CIMG_PLAY_S, CIMG_PLAY_N);
    // Next and previous do not depend on the state, but they are set here as well because Describe
    // gave them the disabled pictures.
    SetButtonImages(MSB_NEXT, CIMG_NEXT_N, CIMG_NEXT_S, CIMG_NEXT_N);
    SetButtonImages(MSB_PREV, CIMG_PREV_N, CIMG_PREV_S, CIMG_PREV_N);
    for (int b : {MSB_PLAY, MSB_NEXT, MSB_PREV}) SetButtonHit(b, -1, 60);
}

void cMainScreen::ShowFileName() {
    const std::u16string name = GetPlayFileName();
    m_Wnd.SetText(0, name.c_str());
    g_ListWnd.Wnd().SetText(0, name.c_str());
}

void cMainScreen::SetAlbumArt(bool hasArt) {
    // The play thread has already loaded or reset the cover, so a repaint is enough; the flag
    // serves the log.
    if (m_hAlbumArtWnd) ::InvalidateRect(m_hAlbumArtWnd, nullptr, FALSE);
    NKDbgPrintfW(u"[ZAL_MULTIMEDIA] SetAlbumArt [%s]\n", hasArt ? u"EXIST" : u"NOTHING");
}

// Ends what is playing or being opened and leaves the list position and m_nCurIndex alone, so the
// same file can be opened again. The video reports and the clearing of the paths happen even when
// nothing is open.
void cMainScreen::Stop() {
    m_bPictureShown = FALSE;
    SetVideoMode(0);
    Report(UM_VIDEO_SHOW_REPORT, 0, 0);
    Report(UM_VIDEO_FULL_REPORT, 0, 0);
    // While an open is under way the state may still be stopped, so the busy flag counts as well.
    if (m_dwPlayStatus != PLAY_STATUS_STOP || m_bBusy) {
        if (m_dwScreenMode == MODE_VIDEO_WINDOW || m_dwScreenMode == MODE_VIDEO_FULL) {
            cNewFilterCtrl.SetCaptionKeyColor(0);
            if (m_hVideoWnd) FillChromakey(m_hVideoWnd, 0);
            cNewFilterCtrl.SetAlphaBlend(FALSE);
        }
        m_dPlayTime = m_dDuration = 0;
        // The total of 0 keeps DrawTimeBar from testing for the end of the file, which could
        // otherwise start the next one.
        if (m_nPipMode == 3) DrawTimeBar(0, 0);
        // Runs after an open still in progress, so a graph which that open finishes is torn down
        // too.
        Request(REQ_STOP);
        ++m_nOpenSerial;  // an open still under way is not shown when it ends
        m_bBusy = FALSE;
        // Pending starts and skips are cancelled with the rest, so a caller that wants one must
        // set it after Stop.
        for (UINT_PTR t : {TIMER_START_FILE, TIMER_SKIP, TIMER_AUTO_FULL, TIMER_TITLE, TIMER_TIME})
            KillFrameTimer(t);
        m_dwPlayStatus = PLAY_STATUS_STOP;
        if (m_hAlbumArtWnd) ::InvalidateRect(m_hAlbumArtWnd, nullptr, FALSE);
    }
    // Whoever still needs the file's name has to read it before calling Stop.
    m_szPlayPath.clear();
    m_szPlayPath2.clear();
}

void cMainScreen::Pause() {
    for (UINT_PTR t : {TIMER_AUTO_FULL, TIMER_TITLE, TIMER_TIME}) KillFrameTimer(t);
    // The case of this timer goes to full screen only while playing, so it has an effect if
    // playback has resumed when the 5 s are over.
    if (m_dwScreenMode == MODE_VIDEO_WINDOW) SetFrameTimer(TIMER_AUTO_FULL, 5000);
    if (m_dwPlayStatus == PLAY_STATUS_PLAY) {
        Request(REQ_PAUSE);
        SetButtonImages(MSB_PLAY, CIMG_PLAY_N, CIMG_PLAY_S, CIMG_PLAY_N);
        m_dwPlayStatus = PLAY_STATUS_PAUSE;
        NKDbgPrintfW(u"[ZAL_MULTIMEDIA] Pause!!\n");
    }
    m_Wnd.SetRedraw(FALSE, BROWSER_REDRAW_ALL);
}

// Chooses the next file and shows its name but does not open it: the caller follows with
// PlayCurrent or TIMER_START_FILE. While an open is marked as under way the press is dropped.
void cMainScreen::Next() {
    if (m_bBusy || m_List.empty()) return;
    KillFrameTimer(TIMER_TITLE);
    KillFrameTimer(TIMER_AUTO_FULL);
    // The file chosen now takes the place of an unplayable file's pending skip, which
    // would move on a second time from it.
    KillFrameTimer(TIMER_SKIP);
    const int before = m_nPlayIndex;
    if (m_Modes.random) srand(GetTickCount());  // another order at every start
    m_nPlayIndex = NextPlayIndex(m_nPlayIndex, static_cast<int>(m_dwListSize), m_Modes.random,
                                 m_nCurIndex, m_Rand);
    // Brings an index past the end back to the first file before the list is read with it: in a
    // list of 5, index 5 becomes 0.
    if (m_nPlayIndex >= static_cast<int>(m_List.size())) m_nPlayIndex = 0;
    m_nCurPos = m_nPlayIndex;
    // Only the shown path moves on. m_szPlayPath2 stays with the file still open, so its resume
    // point is not saved under the new name.
    m_szPlayPath = m_List[m_nPlayIndex];
    NKDbgPrintfW(u"[ZAL_MULTIMEDIA] NEXT::cur[%d]->next[%d] total[%d]!!!!!!\n", before,
                 m_nPlayIndex, m_dwListSize);
    const std::u16string name = GetPlayFileName();
    // In PIP mode 1 the name goes to the title line, slot 3, otherwise to the caption, slot 0.
    m_Wnd.SetText(m_nPipMode == 1 ? 3 : 0, name.c_str());
    if (!(g_ListWnd.IsPlayFolder() && g_ListWnd.IsSameSource()))
        g_ListWnd.Wnd().SetText(0, name.c_str());
    if (g_ListWnd.IsShown()) g_ListWnd.SetListIndex(m_nPlayIndex);
}

// The counterpart of Next, with the same early returns, timers and path rules; only the index
// comes from PrevPlayIndex.
void cMainScreen::Prev() {
    if (m_bBusy) {
        NKDbgPrintfW(u"   skip~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n");
        return;
    }
    if (m_List.empty()) return;
    KillFrameTimer(TIMER_TITLE);
    KillFrameTimer(TIMER_AUTO_FULL);
    KillFrameTimer(TIMER_SKIP);
    const int before = m_nPlayIndex;
    if (m_Modes.random) srand(GetTickCount());
    m_nPlayIndex = PrevPlayIndex(m_nPlayIndex, static_cast<int>(m_dwListSize), m_Modes.random,
                                 m_nCurIndex, m_Rand);
    if (m_nPlayIndex >= static_cast<int>(m_List.size())) m_nPlayIndex = 0;
    m_nCurPos = m_nPlayIndex;
    m_szPlayPath = m_List[m_nPlayIndex];
    NKDbgPrintfW(u"[ZAL_MULTIMEDIA] PREV NEXT[%d]->[%d] [%d]!!!!!!\n", before, m_nPlayIndex,
                 m_dwListSize);
    const std::u16string name = GetPlayFileName();
    m_Wnd.SetText(m_nPipMode == 1 ? 3 : 0, name.c_str());
    if (!(g_ListWnd.IsPlayFolder() && g_ListWnd.IsSameSource()))
        g_ListWnd.Wnd().SetText(0, name.c_str());
    if (g_ListWnd.IsShown()) g_ListWnd.SetListIndex(m_nPlayIndex);
}

// A mode that is on shows the pressed picture at rest. The repaint is left out while there is no
// window, so this can run before Create.
void cMainScreen::UpdateModeLooks() {
    if (m_Modes.random)
        SetButtonImages(MSB_RANDOM, CIMG_RANDOM_S, CIMG_RANDOM_S, CIMG_RANDOM_N);
    else
        SetButtonImages(MSB_RANDOM, CIMG_RANDOM_N, CIMG_RANDOM_S, CIMG_RANDOM_N);
    if (m_Modes.repeat)
        SetButtonImages(MSB_REPEAT, CIMG_REPEAT_S, CIMG_REPEAT_S, CIMG_REPEAT_N);
    else
        SetButtonImages(MSB_REPEAT, CIMG_REPEAT_N, CIMG_REPEAT_S, CIMG_REPEAT_N);
    if (m_Wnd.GetSafeHwnd()) ::InvalidateRect(m_Wnd.GetSafeHwnd(), nullptr, FALSE);
}

int cMainScreen::ToggleRandom() {
    // Random on ends repeat-one as a press of Repeat does, its leaving full screen too.
    const bool endsRepeatOne = m_Modes.random == 0 && m_Modes.repeat == 1;
    // This can change both modes, which is why endsRepeatOne is worked out beforehand. A negative
    // result leaves the looks and the log untouched.
    const int v = ToggleRandomMode(m_Modes);
    if (v >= 0) {
        NKDbgPrintfW(v ? u"CHANGE_RANDOM_MODE_ON\n" : u"CHANGE_RANDOM_MODE_OFF\n");
        if (endsRepeatOne) {
            LeaveFullForRepeat();
            NKDbgPrintfW(u"CHANGE_REPEAT_MODE_ALL\n");
        }
        UpdateModeLooks();
    }
    return v;
}

void cMainScreen::LeaveFullForRepeat() {
    if (m_dwScreenMode != MODE_VIDEO_FULL) return;
    ModeChange(MODE_VIDEO_WINDOW);
    // Full screen comes back after 5.5 s through TIMER_AUTO_FULL, if its conditions hold by then.
    SetFrameTimer(TIMER_AUTO_FULL, 5500);
}

int cMainScreen::ToggleRepeat() {
    // Done before the toggle, so a full-screen video goes to its window even when the toggle
    // returns a negative value.
    LeaveFullForRepeat();
    const bool endsRandom = m_Modes.repeat == 0 && m_Modes.random == 1;
    const int v = ToggleRepeatMode(m_Modes);
    if (v >= 0) {
        NKDbgPrintfW(v ? u"CHANGE_REPEAT_MODE_ONE\n" : u"CHANGE_REPEAT_MODE_ALL\n");
        if (endsRandom) NKDbgPrintfW(u"CHANGE_RANDOM_MODE_OFF\n");
        UpdateModeLooks();
    }
    return v;
}

void cMainScreen::Seek(DWORD seconds, bool rewind) {
    NKDbgPrintfW(u"[ZAL_MULTI] Seek :: %d \n", seconds);
    // The seek starts a new pass, whose end has to count again.
    m_bEnded = false;
    // Ordered after any open or run still waiting on the play thread.
    Request(rewind ? REQ_REWIND : REQ_SEEK, {}, seconds);
    if (m_dwPlayStatus == PLAY_STATUS_PLAY) {
        // FileEnded and RepeatPlay kill the time tick; without arming it here a rewound file would
        // play on with a still time bar.
        SetFrameTimer(TIMER_TIME, 500);
        SetFrameTimer(TIMER_AUTO_FULL, 5000);
    }
}

void cMainScreen::OnRewindFailed(unsigned serial) {
    // Only for the file still open: a later open or a stop has overtaken it.
    if (serial != m_nOpenSerial || m_dwPlayStatus == PLAY_STATUS_STOP) return;
    NKDbgPrintfW(u"[ZAL_MULTIMEDIA] Repeat :: the file is opened again\n");
    // From pause, PlayIndex would just resume the graph that could not rewind. Stop keeps
    // m_nCurIndex, so the same file is opened.
    Stop();
    PlayIndex(m_nCurIndex);
}

void cMainScreen::RepeatPlay() {
    // No tick may see the end again during the 100 ms before TIMER_REPEAT rewinds or reopens the
    // file.
    KillFrameTimer(TIMER_TIME);
    SetFrameTimer(TIMER_REPEAT, 100);
}

void cMainScreen::FileEnded() {
    // The time bar and the graph can both report the same end. The first sets m_bEnded and the
    // second returns here, so the list moves on by one file and not two.
    if (m_dwPlayStatus != PLAY_STATUS_PLAY || m_bEnded) return;
    m_bEnded = true;
    KillFrameTimer(TIMER_TIME);
    if (EndOfFileAction(m_Modes.repeat, m_dwListSize) == END_PLAY_NEXT) {
        NKDbgPrintfW(u"[MULTIMEDIA] PLAY END :: Play Next[%d / %d]!!!\n", m_nCurIndex,
                     m_dwListSize);
        // Next only chooses; the old file counts as playing until TIMER_START_FILE stops it half a
        // second later.
        Next();
        SetFrameTimer(TIMER_START_FILE, 500);
    } else {
        NKDbgPrintfW(u"[MULTIMEDIA] END :: Play Repeat[%d / %d]!!!\n", m_nCurIndex, m_dwListSize);
        RepeatPlay();
    }
}

void cMainScreen::OnGraphAbort() {
    if (m_dwPlayStatus == PLAY_STATUS_STOP && !m_bBusy) return;  // nothing open any more
    NKDbgPrintfW(u"[ZAL_MULTIMEDIA]Can't Play This File\n");
    // The order matters twice: Stop clears the name, so it is read first, and Stop kills
    // TIMER_SKIP, so ShowNotPlayed has to arm it afterwards.
    const std::u16string name = GetPlayFileName();
    Stop();
    ShowNotPlayed(POPUP_BAD_FILE, WORD_NONE, true, name);
}

// The body of the one-second tick. If the position cannot be read the last one stays on show.
void cMainScreen::UpdatePlayTime() {
    double t = 0;
    if (cNewFilterCtrl.GetCurrentPlayTime(&t))
        m_dPlayTime = t;
    else
        NKDbgPrintfW(u"cNewFilterCtrl.GetCurrentPlayTime :: Error \n");
    // The duration is asked for until it is known and then kept; Stop sets it back to 0 for the
    // next file.
    if (m_dDuration == 0.0) {
        double d = 0;
        if (cNewFilterCtrl.GetPlayDuration(&d)) {
            m_dDuration = d;
        } else {
            NKDbgPrintfW(u"cNewFilterCtrl.GetPlayDuration :: Error \n");
        }
    }
    DrawTimeBar(static_cast<DWORD>(m_dPlayTime), static_cast<DWORD>(m_dDuration));
    // Saved after the bar is drawn, which may already have chosen the next file. The record still
    // goes under m_szPlayPath2, the open file.
    if (m_dwPlayStatus == PLAY_STATUS_PLAY) SaveResumePoint();
}

// Drawing also detects the end of the file, so a call with a real total can set off the next file
// or the repeat. A total of 0 skips that test and puts the thumb at 0.
void cMainScreen::DrawTimeBar(DWORD play, DWORD total) {
    RECT rc{};
    if (m_hPlayBarWnd) ::GetClientRect(m_hPlayBarWnd, &rc);
    const int w = PlayBarRange(rc.right - rc.left);
    int thumb = 0;
    if (total != 0) {
        thumb = PlayBarThumb(w, play, total);
        if (IsEndOfFile(play, total)) FileEnded();
    } else {
        NKDbgPrintfW(u"[DrawTimeBar] Warning Total Time Zero!!!\n");
    }
    m_Wnd.SetText(2, FormatPlayTime(play).c_str());
    m_Wnd.SetText(1, FormatPlayTime(total).c_str());
    if (m_hPlayBarWnd) ::SendMessageW(m_hPlayBarWnd, UM_BAR_THUMB, 0, static_cast<LPARAM>(thumb));
}

// Fits the captions to the video window's client area; without that window the area is 0 by 0. The
// play thread calls this during an open, before the graph runs.
void cMainScreen::SetCaptionArea() {
    cNewFilterCtrl.SetCaptionCodePage(GetCodePage());
    RECT rc{};
    if (m_hVideoWnd) ::GetClientRect(m_hVideoWnd, &rc);
    cNewFilterCtrl.SetCaptionLayout(TRUE, 0, 0, rc.right - rc.left, rc.bottom - rc.top, 28, 0);
}
