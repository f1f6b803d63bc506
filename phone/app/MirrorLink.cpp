// The phone-mirroring client: the shared key "SOFTWARE\ZAL\Bluetooth", the status posts to
// its window, its commands, and pairing and connecting its phone.
#include <cstring>

#include "BtCore.h"
#include "BtLink.h"
#include "BtScreens.h"
#include "MainFrm.h"
#include "ce/clock.h"
#include "ce/debug.h"
#include "ce/format.h"
#include "ce/registry.h"
#include "ce/message.h"
#include "ce/window.h"
#include "system/UnitProtocol.h"

namespace {

// Trades registry values and window messages with the mirroring client and turns its commands into
// Bluetooth requests. The write helpers open the key, set one value and close it again. They do
// not create the key, so it has to exist before a write can succeed, which is what
// CreateMirrorLinkReg is for. A command enters at OnVuzIvadCmd, which refreshes m_szMirrorAddr
// from the registry and then starts an inquiry, a connection or a disconnection. Address text
// passes through TranslateAddr before it goes into a request, so text that does not parse sends
// nothing.
BOOL WriteValue(LPCWSTR name, DWORD type, const void* data, DWORD size) {
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, REG_KEY_BLUETOOTH, 0, 0, &hKey) != ERROR_SUCCESS)
        return FALSE;
    const LONG rc = RegSetValueExW(hKey, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(hKey);
    return rc == ERROR_SUCCESS;
}

BOOL WriteText(LPCWSTR name, LPCWSTR text) {
    // The size counts bytes and includes the terminating zero: a 12-digit address gives (12 + 1) *
    // 2 = 26.
    const DWORD size =
        static_cast<DWORD>((std::char_traits<char16_t>::length(text) + 1) * sizeof(WCHAR));
    return WriteValue(name, REG_SZ, text, size);
}

// BtServerAddr into `out` (30 units); FALSE when the value cannot be read, TRUE also when the
// key is missing (out unchanged).
BOOL ReadServerAddr(WCHAR* out, LPCWSTR who) {
    NKDbgPrintfW(u"[%s] ---- OKOKOKOKOKOKay\n", who);
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, REG_KEY_BLUETOOTH, 0, 0, &hKey) != ERROR_SUCCESS)
        return TRUE;
    WCHAR buf[30] = {};
    // One unit less than the buffer is offered, so the zeroed last unit still ends the text when
    // the stored string has no terminator of its own.
    DWORD type = 0, size = sizeof(buf) - sizeof(WCHAR);
    const LONG rc = RegQueryValueExW(hKey, REG_BT_SERVER_ADDR, nullptr, &type,
                                     reinterpret_cast<LPBYTE>(buf), &size);
    RegCloseKey(hKey);
    if (rc != ERROR_SUCCESS || type != REG_SZ) {
        NKDbgPrintfW(u"[MirrorLinkConnect] m_szMirrorAddr == FALSE \n");
        return FALSE;
    }
    // The whole buffer is copied, zeros included, so no tail of a longer earlier address is left
    // behind.
    std::memcpy(out, buf, sizeof(buf));
    NKDbgPrintfW(u"[MirrorLinkConnect] m_szMirrorAddr == TRUE [%s] \n", out);
    return TRUE;
}

// The six bytes of an address text; FALSE, logged, for anything but 12 hex digits.
BOOL TranslateAddr(LPCWSTR text, BYTE out[6]) {
    const auto bytes = bluetooth::TranslateAddr(text ? text : u"");
    if (!bytes) {
        NKDbgPrintfW(u"[%s]over value!!!!!!!!!!!!\n", u"CMainFrame::TranslateAddr");
        return FALSE;
    }
    for (int i = 0; i < 6; ++i) {
        out[i] = (*bytes)[i];
        NKDbgPrintfW(u"addr [%002X]\n", out[i]);
    }
    return TRUE;
}

BOOL SendConnect(LPCWSTR text, BYTE profile) {
    // Byte 0 is the profile and bytes 1 to 6 are the address, which TranslateAddr writes from data
    // + 1 on.
    BYTE data[7] = {profile};
    if (!TranslateAddr(text, data + 1)) return FALSE;
    BT_SendMsg(btlink::BT_CONNECT_REQ, 7, data);
    NKDbgPrintfW(u"[%s] TCHAR addr ~~~~~~~~~~~~~~~~~\n", u"CMainFrame::SetConnect");
    return TRUE;
}

}  // namespace

// Tries to open the key first, so one that already exists is left as it is and gives 0.
BOOL CreateMirrorLinkReg() {
    HKEY hKey = nullptr;
    BOOL created = 0;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, REG_KEY_BLUETOOTH, 0, 0, &hKey) == ERROR_SUCCESS) {
        RegCloseKey(hKey);
    } else {
        DWORD disposition = 0;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, REG_KEY_BLUETOOTH, 0, nullptr, 0, 0, nullptr, &hKey,
                            &disposition) == ERROR_SUCCESS)
            RegCloseKey(hKey);
        created = 1;
    }
    NKDbgPrintfW(u"[Bluetooth] CreateMirrorLinkReg bRet : %d\r\n", created);
    return created;
}

// The window is looked up on each call and no handle is kept, so the client may close and start
// again between posts. Posting does not wait for the client to handle the message.
void PostVUzIvadBTStatus(WPARAM code, LPARAM value) {
    HWND h = ::FindWindowW(BT_MIRROR_CLASS, nullptr);
    if (!h) {
        NKDbgPrintfW(u"[BT] Can't Find WND::PostVUzIvadBTStatus\n");
        return;
    }
    ::PostMessageW(h, UM_VUZIVAD_BT_STATUS, code, value);
    NKDbgPrintfW(u"[BT] OK::PostVUzIvadBTStatus[%d][%d]\n", static_cast<int>(code),
                 static_cast<int>(value));
}

// Gives the stored value only while the client's window can be found, so a value left behind after
// the client has gone counts as 0.
DWORD GetMirrorLinkState() {
    DWORD value = 0;
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, REG_KEY_BLUETOOTH, 0, 0, &hKey) == ERROR_SUCCESS) {
        DWORD type = 0, size = sizeof(value);
        // A value of another type may already have put its bytes into the variable, so it is
        // cleared for a wrong type as well as for a failed read.
        if (RegQueryValueExW(hKey, REG_MIRRORLINK_SHOW, nullptr, &type,
                             reinterpret_cast<LPBYTE>(&value), &size) != ERROR_SUCCESS ||
            type != REG_DWORD)
            value = 0;
        RegCloseKey(hKey);
    } else {
        NKDbgPrintfW(u"----------------- [%s] ERRROR: MirrorLink_Show value [%d]\n",
                     u"GetMirrorLinkState", 0);
    }
    NKDbgPrintfW(u"----------------- [%s] MirrorLink_Show value [%d]\n", u"GetMirrorLinkState",
                 static_cast<int>(value));
    HWND h = ::FindWindowW(nullptr, BT_MIRROR_TITLE);
    if (!h) {
        NKDbgPrintfW(u"----------------- [%s] Can't Find VuzIvad[%x] \n", u"GetMirrorLinkState", 0);
        return 0;
    }
    NKDbgPrintfW(u"----------------- [%s] Find VuzIvad Windows[%x] \n", u"GetMirrorLinkState",
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(h)));
    return value;
}

BOOL CMainFrame::WriteRemoteDevNum(DWORD count) {
    return WriteValue(REG_BT_REMOTE_DEV_NUM, REG_DWORD, &count, sizeof(count));
}

BOOL CMainFrame::WriteRemoteDevAddr(int index, LPCWSTR text) {
    // The finished name, with its terminator, must fit in these 40 units.
    WCHAR name[40];
    wsprintfW(name, REG_BT_REMOTE_DEV_ADDR_FORMAT, index);
    return WriteText(name, text);
}

BOOL CMainFrame::WriteConnectedDevAddr(LPCWSTR text) {
    return WriteText(REG_BT_CONNECTED_DEV_ADDR, text);
}

BOOL CMainFrame::GetMirrorLinkAddr() {
    return ReadServerAddr(m_szMirrorAddr, u"CMainFrame::GetMirrorLinkAddr");
}

// Sends no connect request: it refreshes the address and starts a 10-second inquiry. A missing key
// does not stop the inquiry, because ReadServerAddr returns TRUE for it.
BOOL CMainFrame::MirrorLinkConnect() {
    if (!ReadServerAddr(m_szMirrorAddr, u"CMainFrame::MirrorLinkConnect")) return FALSE;
    const BYTE seconds = 10;
    BT_SendMsg(btlink::BT_INQ_REQ, 1, &seconds);
    NKDbgPrintfW(u"[BT STD] BT_INQ_REQ -- %d \n", static_cast<int>(GetTickCount() / 1000));
    return TRUE;
}

// wp selects the action (2 inquiry, 1 connect, 0 disconnect) and lp the profile: 1 is hands-free,
// any other value A2DP. Other wp values do no more than refresh the address.
void CMainFrame::OnVuzIvadCmd(WPARAM wp, LPARAM lp) {
    NKDbgPrintfW(u"[%s]-- CMD::", u"CMainFrame::OnVuzIvadCmd");
    GetMirrorLinkAddr();
    if (wp == 2) {
        NKDbgPrintfW(u"PAIR!!!!!!!!!!!!!!!!!!!!!!!!!!\n");
        MirrorLinkConnect();
    } else if (wp == 1) {
        NKDbgPrintfW(lp == 1 ? u"CONNECT HFP\n" : u"CONNECT A2DP/AVRCT\n");
        SetConnect(m_szMirrorAddr, lp == 1 ? btlink::bt_profile_hf : btlink::bt_profile_a2dp);
    } else if (wp == 0) {
        NKDbgPrintfW(lp == 1 ? u"DISCONNECT HFP\n" : u"DISCONNECT A2DP/AVRCT\n");
        g_SetupWnd.Disconnect(lp == 1 ? btlink::bt_profile_hf : btlink::bt_profile_a2dp);
    }
}

BOOL CMainFrame::SetPair(LPCWSTR text) {
    BYTE addr[6] = {};
    m_bPairReq = 1;
    if (!TranslateAddr(text, addr)) return TRUE;
    BT_SendMsg(btlink::BT_PAIR_REQ, 6, addr);
    NKDbgPrintfW(u"[%s] TCHAR addr ~~~~~~~~~~~~~~~~~~\n", u"CMainFrame::SetPair");
    return TRUE;
}

// Leaves m_nConnectTry alone, so connections asked for by the client do not use up the tries
// counted in the other overload.
BOOL CMainFrame::SetConnect(LPCWSTR text, BYTE profile) {
    SendConnect(text, profile);
    return TRUE;
}

// Counts only requests that were really sent. Starting from 0, 21 requests go out, and the next
// call is refused because the counter has reached 21.
BOOL CMainFrame::SetConnect(LPCWSTR text) {
    if (m_nConnectTry > 20) return FALSE;
    if (!SendConnect(text, btlink::bt_profile_all)) return FALSE;
    ++m_nConnectTry;
    return TRUE;
}
