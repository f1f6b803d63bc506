/*
 * Builds the updater's 800 by 480 screen, keeps its status line and carries the job's reports from
 * the worker thread to the frame's. On the worker, CPostedUpdateScreen queues reports under its
 * lock and wakes the frame with a posted message; the frame collects them with Take. Status texts
 * pass through UpdateSetStatus, which drops repeats, records the change and updates the window.
 * The status variables and the screen object have no lock, so the worker must reach them only
 * through the queue.
 */
#include "UpdateScreen.h"

#include <array>

#include "ce/afxwin.h"
#include "ce/debug.h"
#include "ce/devices.h"
#include "ce/winuser.h"
#include "system/UnitProtocol.h"

namespace {

// One table per image list: each keeps its bitmaps in its table.
std::array<T_SKIN_IMAGE, 4> SkinTable() {
    // The drawers receive a bare pointer without a length, so the row with id -1 has to stay last.
    return {{
        {UIMG_BG, 0, 0, u"sysrefresh_bg.bmp", nullptr},
        {UIMG_BTN_N, 326, 348, u"btn_n.bmp", nullptr},
        {UIMG_BTN_S, 326, 348, u"btn_s.bmp", nullptr},
        {-1, 0, 0, u"", nullptr},
    }};
}
std::array<T_SKIN_IMAGE, 4> g_UpdateSkin = SkinTable();
std::array<T_SKIN_IMAGE, 4> g_UpdateUnitSkin = SkinTable();
constexpr const WCHAR* kUnitSkinRoot = u"\\ZAL\\System\\IMG_0\\Update\\%s";

// What the status line shows now (only the frame's thread touches it).
std::u16string g_strStatus;
COLORREF g_crStatus = 0;
// Tells "nothing shown yet" from an empty text in colour 0, which would otherwise equal the
// initial values and be skipped.
bool g_bStatusShown = false;
std::vector<std::pair<std::u16string, COLORREF>> g_shown;

}  // namespace

T_UPDATE_JOB g_UpdateJob;
CSkinDraw g_UpdateSkinDraw(g_UpdateSkin.data());
CSkinDraw g_UpdateUnitSkinDraw(g_UpdateUnitSkin.data(), kUnitSkinRoot);
CBrowserWnd g_UpdateScreen;

CSkinDraw& UpdateSkinDraw() {
    // The background bitmap stands for the whole set: a card that has it is drawn from the card
    // even if a button image is absent.
    WCHAR background[MAX_PATH];
    wsprintfW(background, SKINKIT_IMAGE_ROOT, g_UpdateSkin[0].szPath);
    if (GetFileAttributesW(background) != INVALID_FILE_ATTRIBUTES) return g_UpdateSkinDraw;
    OutputDebugStringW(u"[SYSREFRESH] the update card has no images: the unit's own are drawn\r\n");
    return g_UpdateUnitSkinDraw;
}

void UpdateFillInfo(T_BROWSER_INFO& info, CSkinDrawBase* pSkinDraw) {
    info = {};
    info.nBgImage = UIMG_BG;

    T_BROWSER_BUTTON& exit = info.button[UPDATE_EXIT_BUTTON];
    SetBrowserButton(exit, 326, 348, 148, 70, UIMG_BTN_N, UIMG_BTN_S, UIMG_BTN_N);
    exit.bUse = 0;  // shown only without a job file

    T_BROWSER_CAPTION& caption = info.caption[UPDATE_EXIT_BUTTON];
    caption.bUse = 1;
    for (int state = 0; state < SKINKIT_BUTTON_STATES; ++state) {
        // Red, as the colour order is 0x00BBGGRR.
        caption.crText[state] = 0x0000FF;
        caption.nHeight[state] = 30;
        caption.bBold[state] = 1;
    }
    caption.nLeft = 0;
    caption.nTop = 0;
    caption.nRight = 148;
    caption.nBottom = 70;
    caption.uFormat = DT_CENTER | DT_VCENTER;  // 5

    T_BROWSER_TEXT& status = info.text[0];
    status.bUse = 1;
    status.nX = 100;
    status.nY = 200;
    status.nCX = 600;
    status.nCY = 46;
    status.uFormat = DT_VCENTER;  // 4
    status.crText = UPDATE_COLOR_READY;
    status.nHeight = 24;
    status.bBold = 1;

    info.pSkinDraw = pSkinDraw;
    info.uMsgButtonUp = UM_UPDATE_BUTTON;
}

BOOL UpdateInitScreen(CBrowserWnd& screen, CSkinDrawBase* pSkinDraw, HWND hParent) {
    T_BROWSER_INFO info;
    UpdateFillInfo(info, pSkinDraw);
    screen.SetInfo(&info);
    // Forgetting the old status makes the first text of a new screen appear even when it equals
    // the last one of the previous screen.
    g_bStatusShown = false;
    g_shown.clear();
    return screen.Create(hParent, 0, 0, 800, 480, UPDATE_SCREEN_ID);
}

void UpdateSetStatus(const std::u16string& text, COLORREF colour) {
    if (g_bStatusShown && text == g_strStatus && colour == g_crStatus) return;
    g_strStatus = text;
    g_crStatus = colour;
    g_bStatusShown = true;
    g_shown.emplace_back(text, colour);
    NKDbgPrintfW(u"[SYSREFRESH] %06X %s\r\n", static_cast<unsigned>(colour), text.c_str());
    // The colour goes in before SetText so that the new text is not drawn in the old colour.
    g_UpdateScreen.m_info.text[0].crText = colour;
    g_UpdateScreen.SetText(0, text.c_str());
}

const std::vector<std::pair<std::u16string, COLORREF>>& UpdateShownStatuses() {
    return g_shown;
}

void UpdateShowStatus(int kind) {
    if (kind == 0) {
        UpdateSetStatus(u"Ready...", UPDATE_COLOR_READY);
        return;
    }
    UpdateShowExitButton();
    // The line keeps its present colour, so straight after "Ready..." the message is yellow.
    UpdateSetStatus(kind == 2 ? u"Cannot read Upgrade.ini." : u"Not Found Upgrade.ini.",
                    g_UpdateScreen.m_info.text[0].crText);
}

void UpdateShowExitButton() {
    g_UpdateScreen.m_info.button[UPDATE_EXIT_BUTTON].bUse = 1;
    g_UpdateScreen.SetCaption(UPDATE_EXIT_BUTTON, u"Exit");
}

void UpdateExit(WPARAM wParam) {
    if (wParam != UPDATE_EXIT_BUTTON) return;
    OutputDebugStringW(u"Exit\r\n");
    // Only this branch closes the updater; after a reboot request its window stays open.
    if (HWND hLauncher = FindWindowW(nullptr, RAREZIVED)) {
        PostMessageW(hLauncher, UM_INSTALL_EXIT, 0, 0);
        if (CWnd* pMain = AfxGetMainWnd()) pMain->PostMessage(WM_CLOSE);
    } else {
        KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, nullptr);
    }
}

void CPostedUpdateScreen::SetText(LPCWSTR text) {
    // The colour is stored with the text, so a later SetTextColor cannot recolour a report still
    // waiting.
    Push({T_UPDATE_STATUS::Text, text ? text : u"", m_crText});
}

void CPostedUpdateScreen::ShowNotFound() {
    Push({T_UPDATE_STATUS::NotFound, {}, m_crText});
}

void CPostedUpdateScreen::ShowUnreadable() {
    Push({T_UPDATE_STATUS::Unreadable, {}, m_crText});
}

void CPostedUpdateScreen::Close() {
    std::lock_guard guard(m_lock);
    // Posts no wake-up; the frame learns of it by asking CloseAsked.
    m_bClose = true;
}

void CPostedUpdateScreen::Push(T_UPDATE_STATUS status) {
    bool wake;
    {
        std::lock_guard guard(m_lock);
        // Three reports before a Take post one message; the first report after it finds the queue
        // empty and posts again.
        wake = m_queue.empty();
        m_queue.push_back(std::move(status));
    }
    // One wake-up per batch: the frame takes everything queued when it wakes.
    if (wake) PostMessageW(m_hFrame, m_uWake, 0, 0);
}

std::vector<T_UPDATE_STATUS> CPostedUpdateScreen::Take() {
    std::lock_guard guard(m_lock);
    // Moving out and clearing under one lock means a concurrent report is either in this batch or
    // wakes the frame itself.
    std::vector<T_UPDATE_STATUS> out(std::make_move_iterator(m_queue.begin()),
                                     std::make_move_iterator(m_queue.end()));
    m_queue.clear();
    return out;
}

bool CPostedUpdateScreen::CloseAsked() const {
    std::lock_guard guard(m_lock);
    return m_bClose;
}
