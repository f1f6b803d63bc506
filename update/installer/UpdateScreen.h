#pragma once
// The updater's screen: one CBrowserWnd with the status line (text field 0) and the Exit
// button (button 0), its descriptor and skin, and the IUpdateScreen through which the
// job, on its own thread, hands its texts to the frame.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "UpdateJob.h"
#include "ce/ui_messages.h"
#include "skinkit/BrowserWnd.h"
#include "skinkit/SkinDraw.h"

// Screen to main window: a screen button was released on it; wParam its index.
inline constexpr UINT UM_UPDATE_BUTTON = WM_USER + 10;  // 1034
inline constexpr UINT UPDATE_SCREEN_ID = 1001;
inline constexpr UINT UPDATE_EXIT_BUTTON = 0;

// Skin ids.
enum : int { UIMG_BG = 0, UIMG_BTN_N = 1, UIMG_BTN_S = 2 };

// Program globals: the job, the draw interface and the screen.
extern T_UPDATE_JOB g_UpdateJob;
extern CSkinDraw g_UpdateSkinDraw;
extern CBrowserWnd g_UpdateScreen;
// The unit's own copy of the updater's images, "\ZAL\System\IMG_0\Update\".
extern CSkinDraw g_UpdateUnitSkinDraw;
// The images the screen is drawn with: the update card's, or, on a card that carries none
// (a card made by hand), the unit's own copy.
CSkinDraw& UpdateSkinDraw();

// Fills the descriptor of the screen into `info` (cleared first).
void UpdateFillInfo(T_BROWSER_INFO& info, CSkinDrawBase* pSkinDraw);
// Hands the descriptor to `screen` and creates it as a child of `hParent`.
BOOL UpdateInitScreen(CBrowserWnd& screen, CSkinDrawBase* pSkinDraw, HWND hParent);
// 0: "Ready..."; 1: "Not Found Upgrade.ini." with the Exit button; 2: "Cannot read
// Upgrade.ini." with the Exit button.
void UpdateShowStatus(int kind);
// Puts the Exit button in use, its caption drawn; the status line is left as it is.
void UpdateShowExitButton();
// Sets the status line in `colour` unless it already shows exactly that.
void UpdateSetStatus(const std::u16string& text, COLORREF colour);
// Every status line shown since the screen was built, in order (also in the debug output).
const std::vector<std::pair<std::u16string, COLORREF>>& UpdateShownStatuses();
// The screen's button message: Exit hands over to the launcher, or reboots without one.
void UpdateExit(WPARAM wParam);

// What the job reports, in order, as the frame is to show it.
struct T_UPDATE_STATUS {
    enum Kind { Text, NotFound, Unreadable } kind;
    std::u16string text;
    COLORREF colour;
};

// The job's screen while the job runs on a worker thread: every report is queued for the
// frame, which is woken by one posted `wake` message per batch; nothing is drawn or
// dispatched on the worker. The close request is kept until the job has ended.
class CPostedUpdateScreen : public IUpdateScreen {
public:
    CPostedUpdateScreen(HWND hFrame, UINT wake) : m_hFrame(hFrame), m_uWake(wake) {}

    void SetTextColor(COLORREF colour) override { m_crText = colour; }
    void SetText(LPCWSTR text) override;
    void ShowNotFound() override;
    void ShowUnreadable() override;
    void DispatchWaiting() override {}
    void Close() override;

    // On the frame's thread: the reports queued so far.
    std::vector<T_UPDATE_STATUS> Take();
    bool CloseAsked() const;

private:
    void Push(T_UPDATE_STATUS status);

    HWND m_hFrame;
    UINT m_uWake;
    COLORREF m_crText = UPDATE_COLOR_READY;  // worker only
    mutable std::mutex m_lock;
    std::deque<T_UPDATE_STATUS> m_queue;
    bool m_bClose = false;
};
