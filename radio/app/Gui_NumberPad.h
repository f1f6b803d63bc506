#pragma once
// Gui_NumberPad: the radio's number pad. The user types a frequency digit by digit, steps
// it up and down and tunes to it with Enter. A hidden 800 x 441 CBrowserWnd over the
// main screen (the status strip stays visible); while it is open the steering-wheel keys
// come here. The entry itself is CNumberPadEntry's; tuning is the frame's (TuneHook).
#include <functional>

#include "NumberPadEntry.h"
#include "ce/types.h"
#include "skinkit/BrowserWnd.h"

class CFreqMem;

inline constexpr UINT UM_NUMPAD_BUTTON_UP = 1061;
inline constexpr UINT UM_NUMPAD_BUTTON_DOWN = 1062;

enum : int {
    NPB_DIGIT_0 = 0,  // digits 0-9 are buttons 0-9
    NPB_ENTER = 10,
    NPB_DELETE = 11,
    NPB_BACKSPACE = 12,
    NPB_STEP_DOWN = 13,
    NPB_STEP_UP = 14,
    NPB_BACK = 15,
    NPB_WINDOW = 16,
};

// The frame's timers that repeat a held step button.
inline constexpr UINT_PTR RADIO_TIMER_PAD_UP = 5;
inline constexpr UINT_PTR RADIO_TIMER_PAD_DOWN = 6;
inline constexpr UINT PAD_REPEAT_MS = 200;

inline constexpr int NUMPAD_CX = 800;
inline constexpr int NUMPAD_CY = 441;
inline constexpr const WCHAR* TUNETEST_PROGRAM = u"\\SDMMC Card\\ZALTunetest.exe";

// Fills a zeroed descriptor of the pad in language `lang`.
void FillNumberPadInfo(T_BROWSER_INFO& info, CSkinDrawBase* pSkinDraw, COLORREF crPressed,
                       int lang);

class Gui_NumberPad {
public:
    Gui_NumberPad() = default;
    Gui_NumberPad(const Gui_NumberPad&) = delete;
    Gui_NumberPad& operator=(const Gui_NumberPad&) = delete;

    // Builds the pad hidden over hParent (the main screen's window).
    BOOL Create(HWND hParent, CSkinDrawBase* pSkinDraw, COLORREF crPressed, CFreqMem& freqMem);
    CBrowserWnd& Wnd() { return m_Wnd; }
    const CNumberPadEntry& Entry() const { return m_Entry; }

    // Retune to f with reports (the frame's sequence); called by Enter for a new channel.
    void SetTuneHook(std::function<void(DWORD)> hook) { m_tune = std::move(hook); }
    // The hidden test code was entered: the frame switches to its test mode.
    void SetTestModeHook(std::function<void()> hook) { m_testMode = std::move(hook); }

    void Open(DWORD dwFreq);
    void Close();
    // Hides the pad but keeps the entry (the half layout has no room for it).
    void HideKeepEntry();
    void ShowValue(DWORD v);
    void AddDigit(DWORD d);
    void Step(bool bUp);
    void Enter(bool bCheckTestCode);
    void SetLanguageTexts();

    void OnButtonDown(int nButton);
    void OnButtonUp(int nButton);
    // A steering-wheel key while the pad is open; FALSE when it is not one of the pad's.
    BOOL OnSwcKey(DWORD dwCode, DWORD dwKind);
    // The frame's timers 5 (up) and 6 (down).
    void OnTimer(UINT_PTR nId);

    BYTE bShow = 0;

private:
    T_PAD_BAND Band() const;
    void ShowEntry();
    void Notify() const;
    void KillStepTimers();

    CBrowserWnd m_Wnd;
    CNumberPadEntry m_Entry;
    CFreqMem* m_pFreqMem = nullptr;
    std::function<void(DWORD)> m_tune;
    std::function<void()> m_testMode;
};

extern Gui_NumberPad g_Gui_NumberPad;
