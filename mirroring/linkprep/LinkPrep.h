#pragma once
// linkprep: prepares the USB network link to a mirrored phone. It writes the NCM driver's
// registry settings from the text it carries, then watches address changes: when the
// adapter ZADUDUZU1 is there without a 192.168 address it renews the address, hides the
// task bar and starts the mirroring client; when the adapter goes it closes the client and
// shows the task bar again. Diagnostics go to the debug output only.
#include "ce/iphlpapi.h"
#include "ce/types.h"

inline constexpr char16_t kLinkMutexName[] = u"\\VuzIvad\\Mutex\\Configure";
inline constexpr char16_t kLinkTermEventName[] = u"\\VuzIvad\\Mutex\\Configure\\Term.";
inline constexpr char16_t kMirrorClientPath[] = u"\\ZAL\\System\\VuzIvad.exe";
inline constexpr char16_t kMirrorClientToken[] = u"lIl|I|lI|";
inline constexpr char16_t kMirrorClientClass[] = u"MirrorLink";
inline constexpr char16_t kMirrorClientTitle[] = u"MirrorLink Client";
inline constexpr char16_t kTaskBarClass[] = u"HHTaskBar";
inline constexpr char kNcmAdapterName[] = "ZADUDUZU1";
// How long a client has to end after WM_CLOSE before it is terminated.
inline constexpr DWORD kClientCloseWaitMs = 2000;

// The NCM driver's settings, applied in this order: the first block alone, then the second.
extern const char kRegTextBlock1[];
extern const char kRegTextBlock2[];

// The instance WinMain keeps: its program's folder holds the files the settings name.
extern HINSTANCE g_hLinkInstance;

// Applies one block of registry text: 1, or 0 when the text cannot be parsed.
int RegTextApply(HINSTANCE instance, const char* text);
// Flushes HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER and HKEY_CLASSES_ROOT with 500 ms between,
// stopping at the first failure.
BOOL RegFlushAll();

// 1: the adapter is there without a 192.168 address; 0: with one (in `address`); -1: no
// memory; -2: no such adapter. `adapter` gets its index and name.
int NcmFindAdapter(WCHAR (&address)[16], IP_ADAPTER_INDEX_MAP* adapter);
// Writes the settings, then watches until `terminate` is set.
void NcmWatchLoop(HWND owner, HANDLE terminate);
// WM_CLOSE to the client's window, then at most kClientCloseWaitMs before it is ended.
void CloseMirrorClient(HANDLE process);

int WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR command_line, int show);
