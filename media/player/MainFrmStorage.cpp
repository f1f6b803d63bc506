// The frame's storage states: the scan, the first storage check, and the cards and sticks
// that come and go.
#include "MainFrm.h"

#include "ListWnd.h"
#include "MainFrmReport.h"
#include "MainScreen.h"
#include "MsgPopup.h"
#include "PlayerLayouts.h"
#include "PlayerSettings.h"
#include "skinkit/SharedSettings.h"
#include "StorageMap.h"
#include "ce/debug.h"

using clipdeck_frame::Report;

// Keeps one state byte for each storage and uses them to choose what to play at the first check
// and when a card or stick comes or goes. Scan rebuilds the bytes from what is present, MarkInUse,
// MarkRemoved and Check adjust single ones, and LastUsed and FirstPresent search them. A change
// message passes through OnStorageChanged to DeviceInsert or DeviceRemove. The bytes are mirrored
// in the main screen's config, from which RestoreStorageStates reads them back.
void CMainFrame::SaveStorageStates() {
    std::copy(std::begin(m_byStorage), std::end(m_byStorage), g_MainScreen.Config().byStorage);
}

void CMainFrame::RestoreStorageStates() {
    const BYTE* saved = g_MainScreen.Config().byStorage;
    std::copy(saved, saved + STORAGE_COUNT, m_byStorage);
}

void CMainFrame::Scan() {
    // Every byte becomes present or absent, so a scan also wipes an in-use mark.
    for (int id = 0; id < STORAGE_COUNT; ++id)
        m_byStorage[id] = StoragePresent(id) ? STORAGE_PRESENT : STORAGE_ABSENT;
    SaveStorageStates();
}

void CMainFrame::MarkInUse(int id) {
    // Scanning first removes an older mark, so at most one storage is in use afterwards. If stick
    // 1 was in use and stick 2 comes in, stick 1 goes back to present and stick 2 is marked.
    Scan();
    if (id >= 0 && id < STORAGE_COUNT) m_byStorage[id] = STORAGE_IN_USE;
}

void CMainFrame::MarkRemoved(int id) {
    Scan();
    // Written after the scan, so the byte says absent even if StoragePresent still finds the
    // storage.
    if (id >= 0 && id < STORAGE_COUNT) m_byStorage[id] = STORAGE_ABSENT;
}

// USB 4 counts like USB 1-3: its files write the USB resume records as theirs do.
int CMainFrame::LastUsed() const {
    for (int id = 0; id < STORAGE_COUNT; ++id)
        if (m_byStorage[id] == STORAGE_IN_USE) return id;
    return -1;
}

int CMainFrame::FirstPresent() const {
    for (int id = 0; id < STORAGE_COUNT; ++id) {
        if (id == STORAGE_SDCARD && !g_Player.bSdCard) continue;
        if (id == STORAGE_MULTICARD && !g_Player.bMultiCard) continue;
        // The lowest id wins. An in-use byte does not match, which is why callers scan first to
        // turn it back into present.
        if (m_byStorage[id] == STORAGE_PRESENT) return id;
    }
    return -1;
}

int CMainFrame::Check(int id) {
    // Takes the -1 that LastUsed returns when nothing was in use, so FirstDeviceCheck can pass
    // that result straight in.
    if (id < 0 || id >= STORAGE_COUNT) return -1;
    bool ok = StoragePresent(id);
    if (id == STORAGE_SDCARD && !g_Player.bSdCard) ok = false;
    if (id == STORAGE_MULTICARD && !g_Player.bMultiCard) ok = false;
    m_byStorage[id] = ok ? STORAGE_PRESENT : STORAGE_ABSENT;
    return ok ? id : -1;
}

void CMainFrame::FirstDeviceCheck() {
    // Runs before the test for rows, so the byte of the last used storage is refreshed even when
    // the list is already filled.
    const int found = Check(LastUsed());
    if (g_ListWnd.HasRows()) return;
    if (found == -1) {
        Scan();
        const int first = FirstPresent();
        if (first == -1) {
            m_bNoMedia = 1;
            // Only the full window shows the popup itself; in other PIP modes the main menu is
            // told instead.
            if (g_MainScreen.GetPipMode() == 3) {
                g_MsgPopup.ShowMessage(POPUP_NO_MEDIA, u"");
                g_MainScreen.ModeChange(MODE_VIDEO_NULL);
                g_MainScreen.ClearList();
            } else {
                Report(UM_NO_MEDIA_REPORT, 0, 0);
            }
        } else {
            m_bNoMedia = 0;
            // A storage that was not the last used one is played from its root, while the last
            // used one is resumed.
            g_ListWnd.AutoPlay(StorageRoot(first));
        }
    } else {
        g_ListWnd.Resume(found);
    }
}

void CMainFrame::OnStorageChanged(WPARAM wp, LPARAM lp) {
    const int id = LOWORD(wp);
    // LOWORD cannot be negative, so the upper bound is the only check the array index needs.
    if (id >= STORAGE_COUNT) {
        NKDbgPrintfW(u"[ZAL_MULTIMEDIA] UM_STORAGE_DEVICE_CHANGED :: unknown storage %d\n", id);
        return;
    }
    if (lp)
        DeviceInsert(id);
    else
        DeviceRemove(id);
    // Saved again here because the scan inside the handlers stores its copy before the single byte
    // is marked.
    SaveStorageStates();
    g_ListWnd.UpdateStorageButtons();
}

void CMainFrame::DeviceInsert(int id) {
    m_bNoMedia = 0;
    g_MsgPopup.ShowMessage(POPUP_INSERTED, StorageDisplayName(id));
    MarkInUse(id);
    m_nCurStorage = id;
    // A card keeps a file of the SD card playing, a stick a file of any stick.
    const int playing = StorageOfPath(g_MainScreen.GetPlayPath().c_str());
    // With a file of stick 2 playing, inserting stick 3 leaves it alone, but inserting a card
    // clears the list and resumes from the card.
    const bool stays = IsCardStorage(id) ? playing == STORAGE_SDCARD
                                         : (playing >= STORAGE_USB1 && playing <= STORAGE_USB4);
    if (!stays) {
        if (g_ListWnd.IsShown()) g_ListWnd.ListHide();
        g_MainScreen.ClearList();
        g_ListWnd.Resume(id);
    }
    // A hidden player comes forward for new media, unless a PIP state is active.
    if (!g_Player.bPlayerShown && GetPIPState() == 0) OnShowWindowMsg(1);
}

void CMainFrame::DeviceRemove(int id) {
    MarkRemoved(id);
    g_MsgPopup.ShowMessage(POPUP_REMOVED, StorageDisplayName(id));
    const int playing = StorageOfPath(g_MainScreen.GetPlayPath().c_str());
    // The removal concerns the player if its file lies on that storage, or if no file is chosen
    // and that storage was the current one.
    if (playing == id || (g_MainScreen.GetPlayPath().empty() && m_nCurStorage == id)) {
        if (g_MainScreen.GetPlayStatus() != PLAY_STATUS_STOP) g_MainScreen.Stop();
        g_ListWnd.ClearList();
        g_MainScreen.ClearList();
        g_MainScreen.InitTexts();
        g_MainScreen.Wnd().SetText(0, u" ");
        g_ListWnd.Wnd().SetText(0, u" ");
        Scan();
        const int next = FirstPresent();
        if (next == -1) {
            g_MainScreen.ModeChange(MODE_VIDEO_NULL);
            g_MainScreen.PipMode(3);
            g_MsgPopup.ShowMessage(POPUP_NO_MEDIA, u"");
            return;
        }
        if (g_ListWnd.IsShown()) g_ListWnd.ListHide();
        m_nCurStorage = next;
        g_ListWnd.Resume(next);
    } else {
        Scan();
        if (FirstPresent() == -1) {
            g_MainScreen.ModeChange(MODE_AUDIO);
            g_MsgPopup.ShowMessage(POPUP_NO_MEDIA, u"");
            return;
        }
    }
    // Reached when some storage is left. A player that is stopped and idle moves to the first one
    // present.
    if (g_MainScreen.GetPlayStatus() == PLAY_STATUS_STOP && !g_MainScreen.IsBusy()) {
        Scan();
        const int next = FirstPresent();
        if (g_ListWnd.IsShown()) g_ListWnd.ListHide();
        if (next == -1) {
            g_MainScreen.ModeChange(MODE_AUDIO);
            g_MsgPopup.ShowMessage(POPUP_NO_MEDIA, u"");
            return;
        }
        // Skipped when the chosen file already lies there: with a stopped file on stick 1 and
        // stick 2 removed, stick 1 is not resumed again.
        if (StorageOfPath(g_MainScreen.GetPlayPath().c_str()) != next) g_ListWnd.Resume(next);
    }
}
