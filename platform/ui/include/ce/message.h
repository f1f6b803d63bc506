#pragma once
// Message queues, posting and sending (also between processes of the unit), registered
// messages and timers. Sent messages run on the receiving window's own thread, inside its
// GetMessage/PeekMessage/SendMessage waits; a thread waiting in a send keeps handling what
// is sent to it, so programs sending to each other cannot deadlock.
#include "ce/types.h"
#include "ce/ui_messages.h"
#include "ce/window.h"

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
using LPMSG = MSG*;

struct COPYDATASTRUCT {
    ULONG_PTR dwData;
    DWORD cbData;
    PVOID lpData;
};
using PCOPYDATASTRUCT = COPYDATASTRUCT*;

#define HWND_BROADCAST (reinterpret_cast<HWND>(0xFFFF))

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

#define SMTO_NORMAL 0x0000
#define SMTO_BLOCK 0x0001
#define SMTO_ABORTIFHUNG 0x0002
#define SMTO_NOTIMEOUTIFNOTHUNG 0x0008

#define ERROR_INVALID_THREAD_ID 1444L
#define ERROR_MESSAGE_SYNC_ONLY 1159L

using PDWORD_PTR = DWORD_PTR*;
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max);
BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
void PostQuitMessage(int exit_code);
DWORD GetMessagePos();
LONG GetMessageTime();
BOOL WaitMessage();

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
BOOL PostThreadMessageW(DWORD thread_id, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT flags,
                            UINT timeout_ms, PDWORD_PTR result);
BOOL InSendMessage();
UINT RegisterWindowMessageW(LPCWSTR name);

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

#define GetMessage GetMessageW
#define PeekMessage PeekMessageW
#define DispatchMessage DispatchMessageW
#define PostMessage PostMessageW
#define PostThreadMessage PostThreadMessageW
#define SendMessage SendMessageW
#define SendMessageTimeout SendMessageTimeoutW
#define RegisterWindowMessage RegisterWindowMessageW
