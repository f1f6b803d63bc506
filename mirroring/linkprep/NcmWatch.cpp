// The network watch: the adapter looked up on every address change, the client started
// and closed with it, the task bar hidden and shown around it.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "LinkPrep.h"
#include "ce/clock.h"
#include "ce/codepage.h"
#include "ce/debug.h"
#include "ce/error.h"
#include "ce/kernel.h"
#include "ce/msgbox.h"
#include "ce/winuser.h"

namespace {

constexpr size_t kFirstAdapterBuffer = 640;
// A wait that fails is tried again after this pause, not at once for ever.
constexpr DWORD kFailedWaitPauseMs = 1000;

DWORD Id() {
    return GetCurrentThreadId();
}

std::u16string widen(const char* text) {
    return ce::widen(text, ce::kLatin1).value_or(u"");
}

// The task bar, looked up when it is needed: the shell may have made it anew meanwhile.
HWND TaskBar() {
    return FindWindowW(kTaskBarClass, nullptr);
}

struct ClientState {
    PROCESS_INFORMATION process{};
    bool started = false;
    bool taskbar_hidden = false;

    bool StillActive() const {
        DWORD code = 0;
        return started && GetExitCodeProcess(process.hProcess, &code) && code == STILL_ACTIVE;
    }
    void Forget() {
        if (process.hProcess) CloseHandle(process.hProcess);
        if (process.hThread) CloseHandle(process.hThread);
        process = PROCESS_INFORMATION{};
        started = false;
    }
};

void StartClient(ClientState& client) {
    client.Forget();  // a client that ended before leaves only its handles
    WCHAR command_line[] = u"lIl|I|lI|";
    static_assert(sizeof command_line == sizeof kMirrorClientToken);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (CreateProcessW(kMirrorClientPath, command_line, nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                       nullptr, nullptr, &startup, &client.process)) {
        client.started = true;
        NKDbgPrintfW(u"NC[%x] VuzIvad Client(%s) launched...\r\n", Id(), kMirrorClientPath);
        return;
    }
    NKDbgPrintfW(u"NC[%x] VuzIvad Client(%s) launching failed with code %d\r\n", Id(),
                 kMirrorClientPath, static_cast<int>(GetLastError()));
    client.process = PROCESS_INFORMATION{};
    std::u16string text = std::u16string(kMirrorClientPath) + u" launching failed";
    MessageBoxW(nullptr, text.c_str(), u"Filename", MB_OK);
}

void OnAdapterReady(ClientState& client, IP_ADAPTER_INDEX_MAP& adapter) {
    // An address removal is told before the link's: the adapter is found again without its
    // address while the client it started still runs. One client at a time.
    if (client.StillActive()) {
        NKDbgPrintfW(u"NC[%x] VuzIvad Client still runs; no second start\r\n", Id());
        return;
    }
    if (DWORD rc = IpRenewAddress(&adapter); rc != NO_ERROR) {
        std::u16string name(adapter.Name);
        NKDbgPrintfW(u"NC[%x] IpRenewAddress(%s,%d) failed with code %d \r\n", Id(), name.c_str(),
                     static_cast<int>(adapter.Index), static_cast<int>(rc));
    }
    HWND taskbar = TaskBar();
    if (taskbar && (static_cast<DWORD>(GetWindowLongW(taskbar, GWL_STYLE)) & WS_VISIBLE)) {
        ShowWindow(taskbar, SW_HIDE);
        client.taskbar_hidden = true;
    }
    StartClient(client);
}

void OnAdapterGone(ClientState& client) {
    if (client.StillActive()) CloseMirrorClient(client.process.hProcess);
    if (client.taskbar_hidden) {
        NKDbgPrintfW(u"Taskbar restore\r\n");
        if (HWND taskbar = TaskBar()) ShowWindow(taskbar, SW_SHOW);
        client.taskbar_hidden = false;
    }
}

}  // namespace

int NcmFindAdapter(WCHAR (&address)[16], IP_ADAPTER_INDEX_MAP* adapter) {
    ULONG size = kFirstAdapterBuffer;
    auto* info = static_cast<PIP_ADAPTER_INFO>(std::malloc(size));
    if (!info) {
        NKDbgPrintfW(u"NC[%x] Out of memory..\r\n", Id());
        return -1;
    }
    DWORD rc = GetAdaptersInfo(info, &size);
    if (rc == ERROR_BUFFER_OVERFLOW) {
        std::free(info);
        info = static_cast<PIP_ADAPTER_INFO>(std::malloc(size));
        if (!info) {
            NKDbgPrintfW(u"NC[%x] Out of memory...\r\n", Id());
            return -1;
        }
        rc = GetAdaptersInfo(info, &size);
    }
    const IP_ADAPTER_INFO* found = nullptr;
    if (rc == NO_ERROR)
        for (const IP_ADAPTER_INFO* a = info; a && !found; a = a->Next)
            if (a->DhcpEnabled && a->Type == MIB_IF_TYPE_ETHERNET &&
                std::strcmp(a->AdapterName, kNcmAdapterName) == 0)
                found = a;
    if (!found) {
        std::free(info);
        NKDbgPrintfW(u"NC[%x] Invalid IP Address\r\n", Id());
        return -2;
    }
    char current[sizeof found->IpAddressList.IpAddress.String] = {};
    if (found->CurrentIpAddress)
        std::memcpy(current, found->CurrentIpAddress->IpAddress.String, sizeof current - 1);
    if (adapter) {
        *adapter = IP_ADAPTER_INDEX_MAP{};
        adapter->Index = found->Index;
        std::u16string name = widen(found->AdapterName);
        name.resize(std::min<size_t>(name.size(), MAX_ADAPTER_NAME - 1));
        std::copy(name.begin(), name.end(), adapter->Name);
    }
    std::free(info);
    if (std::strncmp(current, "192.168.", 8) == 0) {
        std::u16string wide = widen(current);
        std::fill(std::begin(address), std::end(address), u'\0');
        std::copy(wide.begin(), wide.end(), address);
        NKDbgPrintfW(u"NC[%x] IP Address is %s \r\n", Id(), address);
        return 0;
    }
    return 1;
}

void CloseMirrorClient(HANDLE process) {
    if (HWND client = FindWindowW(kMirrorClientClass, kMirrorClientTitle)) {
        NKDbgPrintfW(u"NC[%x] Send Close Message to VuzIvad Client \r\n", Id());
        PostMessageW(client, WM_CLOSE, 0, 0);
    }
    DWORD status = WaitForSingleObject(process, kClientCloseWaitMs);
    NKDbgPrintfW(u"NC[%x] VuzIvad Client process status: %d \r\n", Id(), static_cast<int>(status));
    DWORD code = 0;
    if (GetExitCodeProcess(process, &code) && code == STILL_ACTIVE) {
        TerminateProcess(process, 1);
        NKDbgPrintfW(u"NC[%x] VuzIvad Client Terminated!!! \r\n", Id());
    }
}

void NcmWatchLoop(HWND owner, HANDLE terminate) {
    RegTextApply(g_hLinkInstance, kRegTextBlock1);
    RegTextApply(g_hLinkInstance, kRegTextBlock2);
    RegFlushAll();

    Sleep(1000);
    HANDLE created = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE change = created;
    if (DWORD rc = NotifyAddrChange(&change, nullptr); rc != NO_ERROR)
        NKDbgPrintfW(u"NC[%x] NotifyAddrChange failed with code %d \r\n", Id(),
                     static_cast<int>(rc));
    if (change != created) CloseHandle(created);  // the notification's own handle serves
    Sleep(1000);

    ClientState client;
    for (;;) {
        const HANDLE waits[2] = {change, terminate};
        DWORD result = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        NKDbgPrintfW(u"NC[%x] network monitor recevice %d \r\n", Id(), static_cast<int>(result));
        if (result == WAIT_OBJECT_0 + 1) {
            NKDbgPrintfW(u"NC[%x] Recevie terminate signal \r\n", Id());
            break;
        }
        if (result == WAIT_FAILED) {
            NKDbgPrintfW(u"NC[%x] network monitor wait failed with code %d \r\n", Id(),
                         static_cast<int>(GetLastError()));
            Sleep(kFailedWaitPauseMs);
            continue;
        }
        if (result != WAIT_OBJECT_0) continue;
        WCHAR address[16] = {};
        IP_ADAPTER_INDEX_MAP adapter{};
        switch (NcmFindAdapter(address, &adapter)) {
            case 1:
                OnAdapterReady(client, adapter);
                break;
            case -2:
                OnAdapterGone(client);
                break;
            default:
                break;
        }
    }
    client.Forget();  // the client, if any, keeps running; only its handles go
    CloseHandle(change);
    (void)owner;
}
