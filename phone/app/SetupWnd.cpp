// The setup and pairing screen: the paired phones, pairing, connect, disconnect, delete and
// the automatic reconnection switch, and the settings file "\NAND Flash\Bluetooth.cfg".
#include <cstdio>
#include <cstring>
#include <string>

#include "BtCore.h"
#include "BtLink.h"
#include "BtScreens.h"
#include "BtSkin.h"
#include "BtTexts.h"
#include "MainFrm.h"
#include "ce/debug.h"
#include "ce/state_file.h"
#include "ce/storage.h"
#include "ce/message.h"
#include "ce/window.h"
#include "skinkit/SharedSettings.h"

using namespace bluetooth;

namespace {

// Fills the skin window g_wndSetup and turns its key and list events into commands for the
// Bluetooth module. BuildKeys derives the keys' places, images, captions and colours from the
// language, m_bPairing and m_bAutoConnect, and writes them into the window's info; once the window
// exists, a Redraw must follow for the change to show. A list choice copies the phone's address,
// name and slot into members, and connecting, deleting and saving work from those copies. Timers
// are set on g_hFrameWnd, so their ticks go to the frame and not to this class.
const WCHAR* const kConfigPath = u"\\NAND Flash\\Bluetooth.cfg";

void Send(BYTE id, BYTE len = 0, const BYTE* data = nullptr) {
    BT_SendMsg(id, len, data);
}

bool NewFirmware() {
    return btlink::g_newFirmware != 0;
}

void Redraw() {
    ::InvalidateRect(g_wndSetup.GetSafeHwnd(), nullptr, FALSE);
}

// The module's automatic reconnection on or off, in its firmware's form.
void SendAutoConnect(BOOL bOn) {
    if (NewFirmware()) {
        // Newer firmware has one command for both directions: on is FF 01, off is FF 00.
        const BYTE d[2] = {0xFF, static_cast<BYTE>(bOn ? 1 : 0)};
        Send(btlink::BT_AUTO_CONNECT_REQ, 2, d);
    } else if (bOn) {
        // Older firmware takes a lone FF for on; off is a command id of its own without data.
        const BYTE d = 0xFF;
        Send(btlink::BT_AUTO_CONNECT_REQ, 1, &d);
    } else {
        Send(btlink::BT_AUTO_CONNECT_OFF_REQ);
    }
}

}  // namespace

// The callers pass the same image for normal and pressed, so key 5 changes its look only when this
// is called again and the window redrawn.
void cSetupWnd::SetAutoImages(T_BROWSER_INFO& info, int normal, int pressed) {
    T_BROWSER_BUTTON& b = info.button[5];
    for (int sub = 0; sub < SKINKIT_BUTTON_SUBSTATES; ++sub) {
        b.nImage[0][sub] = b.nImage[2][sub] = normal;
        b.nImage[1][sub] = pressed;
    }
}

void cSetupWnd::BuildKeys(T_BROWSER_INFO& info) {
    const int lang = GetGuiLanguage();
    // The index is the key number. Key 0 has no caption, which is why the loop starts at 1.
    const T_BT_TEXT* captions[6] = {
        nullptr,           m_bPairing ? &bttext::kPairingStop : &bttext::kPairingStart,
        &bttext::kConnect, &bttext::kDisconnect,
        &bttext::kDelete,  &bttext::kAutoConnect};
    const int height = lang == 1 ? 26 : 25;
    const bool twoLines = lang == 2 || lang == 3;
    for (int i = 1; i <= 5; ++i) {
        // Five keys of 73 pixels stand on each other: key 1 at 0, key 5 at 292, ending at 365, the
        // height of the line drawn as key 7.
        SetKey(info.button[i], 432, 73 * (i - 1), 198, 73, IMG_SETUP_N, IMG_SETUP_S);
        // EnableButtons restores this same 183, so the two places must change together.
        info.button[i].nHitCX = 183;
        info.button[i].nZOrder = i;
        const bool multi = (i == 1 || i == 5) && twoLines;
        // Key 5 keeps 20 pixels free on the left, so its text gets 198 - 20 - 4 = 174 pixels; the
        // other keys get 194.
        const int left = i == 5 ? 20 : 0;
        const LPCWSTR text = BtTextIn(*captions[i], lang);
        SetKeyCaption(info.caption[i], text,
                      FitCaptionHeight(text, height, FALSE, 198 - left - 4, true), FALSE,
                      multi ? 1 : 5, left, multi ? 10 : 0, 198 - left, 73);
    }
    const int autoImg = m_bAutoConnect ? IMG_AUTO_ON_N : IMG_AUTO_OFF_N;
    // Has to come after the loop, which gave key 5 the plain key images.
    SetAutoImages(info, autoImg, autoImg);
    SetKey(info.button[7], 430, 0, 2, 365, IMG_LINE, IMG_LIST_SEL_CLEAR);
    info.button[7].nHitCX = 0;
    info.button[7].nZOrder = 7;
    // Key 1's own colours: red while pairing.
    const DWORD buyer = GetBuyerInfo();
    const COLORREF idle = buyer == 4 ? 0x00D7BE : 0x4E142;
    // A COLORREF holds blue, green, red from the high byte down: 0x1717C7 is red C7 with 17 of
    // green and blue.
    const COLORREF c = m_bPairing ? 0x1717C7 : idle;
    info.caption[1].crText[0] = c;
    info.caption[1].crText[1] = c;
}

BOOL cSetupWnd::Create(HWND hParent) {
    T_BROWSER_INFO info;
    BaseInfo(info, IMG_BG_SUB, BT_SETUP_DOWN, BT_SETUP_UP);
    info.uMsgListSelect = BT_SETUP_LIST;
    info.pfnPaintAfter = [](HWND) { g_wndSetup.List_Redraw(); };
    T_BROWSER_LIST& l = info.list;
    SetListArea(l, 293, 293, 6);
    l.nTextRight = 293;
    l.nTextBottom = 60;
    l.uFormat = 0x805;
    l.crTransparent = RGB(0xFF, 0x00, 0xFF);
    const COLORREF sel = GetBuyerInfo() == 30 ? 0 : RGB(0xCC, 0xCC, 0xCC);
    for (int s = 0; s < 3; ++s) {
        l.style[s].nImage = s == 0 ? -1 : IMG_LIST_SEL;
        l.style[s].crText = s == 0 ? RGB(0xCC, 0xCC, 0xCC) : sel;
        l.style[s].nHeight = 28;
    }
    // States from 3 on repeat the look of the one two before: 3 copies 1, 4 copies 2. Going
    // upwards, each source is already filled.
    for (int s = 3; s < SKINKIT_ROW_STATES; ++s) l.style[s] = l.style[s - 2];
    // Must run before BuildKeys, which picks key 5's image from the m_bAutoConnect loaded here.
    LoadConfig();
    m_bPairing = btlink::setup_info.state == btlink::bt_state_pairable;
    BuildKeys(info);
    g_wndSetup.SetInfo(&info);
    const RECT& r = BT_SUB_RECT;
    return g_wndSetup.Create(hParent, r.left, r.top, r.right, r.bottom, 3002);
}

void cSetupWnd::Show() {
    m_bPairing = FALSE;
    BuildKeys(g_wndSetup.m_info);
    // An index that is negative or past the end of the list leaves the selection as it is.
    if (m_nConnIndex >= 0 && m_nConnIndex < g_wndSetup.List_GetCount())
        g_wndSetup.List_SetCurSel(m_nConnIndex);
    ::ShowWindow(g_wndSetup.GetSafeHwnd(), SW_SHOW);
    g_wndSetup.BringToTop();
    Redraw();
}

void cSetupWnd::OnLanguageChanged() {
    BuildKeys(g_wndSetup.m_info);
    Redraw();
}

// The caption and colour of key 1 change here; TogglePairing only sends the request.
void cSetupWnd::SetPairingState(BOOL bPairing) {
    m_bPairing = bPairing;
    BuildKeys(g_wndSetup.m_info);
    Redraw();
}

void cSetupWnd::OnButtonDown(int i) {
    KeyTouchNotify();
    if (i == 5) {
        SetAutoImages(g_wndSetup.m_info, IMG_AUTO_ON_S, IMG_AUTO_ON_S);
        Redraw();
    } else if (i == 2 && btlink::setup_info.a2dp && !btlink::setup_info.hf) {
        // Audio is connected but hands-free is not: everything is dropped on the press, so the
        // disconnect is sent ahead of the connect request that follows on release.
        DisconnectAll();
    }
}

void cSetupWnd::OnButtonUp(int i) {
    switch (i) {
        case 1:
            NKDbgPrintfW(u"[%s] -- pair\n", u"cSetupWnd::OnButtonUp");
            if (btlink::paired_list.count >= 5)
                g_Popup.Error(1);
            else
                TogglePairing();
            break;
        case 2:
            ::KillTimer(g_hFrameWnd, TIMER_PAIRING);
            if (g_wndSetup.List_GetCount() > 0) ConnectSelected(btlink::bt_profile_all);
            break;
        case 3:
            DisconnectAll();
            break;
        case 4:
            // The key only opens the question; DeleteDevice is not called from here.
            if (g_wndSetup.List_GetCount() > 0) g_Popup.ConfirmDeleteDevice();
            NKDbgPrintfW(u"SETUP_ITEM : %d\n", g_wndSetup.List_GetCount());
            break;
        case 5:
            ToggleAutoConnect();
            break;
        default:
            break;
    }
}

// Keeps copies of the row's data, which later commands use. A row outside the table changes
// nothing. The name is cut at 20 characters, with the terminator at index 20.
void cSetupWnd::OnListSelect(int row) {
    if (row < 0 || row >= static_cast<int>(btlink::BT_PAIRED_MAX)) return;
    std::memcpy(m_Addr, btlink::paired_list.addr[row], 6);
    std::memcpy(m_szName, btlink::paired_list.name[row], sizeof(WCHAR) * 20);
    m_szName[20] = 0;
    m_nSlot = static_cast<BYTE>(row);
    KeyTouchNotify();
    NKDbgPrintfW(u"[ZAL_BLUETOOTH] SETUP::LIST %d\n", row);
}

void cSetupWnd::SetDevIndex(int index) {
    // The given index counts only while hands-free is connected; otherwise the slot chosen last is
    // taken.
    const int i = btlink::setup_info.hf ? index : m_nSlot;
    m_nConnIndex = i;
    // An index outside the table is still kept in m_nConnIndex, but m_Addr stays the previous one.
    if (i >= 0 && i < static_cast<int>(btlink::BT_PAIRED_MAX)) {
        std::memcpy(m_Addr, btlink::paired_list.addr[i], 6);
        if (i < g_wndSetup.List_GetCount()) g_wndSetup.List_SetCurSel(i);
    }
    NKDbgPrintfW(u"[ZAL_BLUETOOTH] SetDevIndex[%d]-MAC[%X%X%X%X%X%X]\n", i, m_Addr[0], m_Addr[1],
                 m_Addr[2], m_Addr[3], m_Addr[4], m_Addr[5]);
}

void cSetupWnd::GetDevName() {
    int row = g_wndSetup.List_GetCurSel();
    // With no row selected the first one is taken, so the copies below stay inside the table.
    if (row < 0 || row >= static_cast<int>(btlink::BT_PAIRED_MAX)) row = 0;
    m_nSlot = static_cast<BYTE>(row);
    std::memcpy(m_Addr, btlink::paired_list.addr[row], 6);
    std::memcpy(m_szName, btlink::paired_list.name[row], sizeof(WCHAR) * 20);
    m_szName[20] = 0;
    NKDbgPrintfW(u"[ZAL_BLUETOOTH] SETUP::GetDevName = %d [ %s ]\n", row, m_szName);
}

void cSetupWnd::ConnectSelected(BYTE profile) {
    GetDevName();
    BYTE data[7] = {profile};
    // Held in a local because addr may point into it until the copy below is done.
    const btlink::T_BT_DEVICE_INFO device = btlink::ConnectedDevice();
    const BYTE* addr = profile == btlink::bt_profile_pbap ? device.addr : m_Addr;
    // The request is the profile and then the six address bytes: all profiles of 0A1B00FF0120 go
    // out as 255, 10, 27, 0, 255, 1, 32.
    std::memcpy(data + 1, addr, 6);
    Send(btlink::BT_CONNECT_REQ, 7, data);
    NKDbgPrintfW(u"[ZAL_BLUETOOTH]  ID_CONNECT -- profile [%02X%02X%02X%02X%02X%02X]\n", data[1],
                 data[2], data[3], data[4], data[5], data[6]);
    if (!btlink::setup_info.hf) ::SetTimer(g_hFrameWnd, TIMER_CONNECTING, 1000, nullptr);
}

// Unlike ConnectSelected, asks for hands-free alone, uses m_Addr as it stands without reading the
// list, and starts no timer.
void cSetupWnd::Connect() {
    BYTE data[7] = {btlink::bt_profile_hf};
    std::memcpy(data + 1, m_Addr, 6);
    Send(btlink::BT_CONNECT_REQ, 7, data);
    NKDbgPrintfW(u"[ZAL_BLUETOOTH]  ID_CONNECT\n");
}

void cSetupWnd::DisconnectAll() {
    Disconnect(0xFF);
}

void cSetupWnd::Disconnect(BYTE profile) {
    Send(btlink::BT_DISCONNECT_REQ, 1, &profile);
}

void cSetupWnd::DeleteAllPaired() {
    Send(NewFirmware() ? btlink::BT_CONN_DEV_TBL_DEL_ALL_REQ : btlink::BT_PAIRED_DEL_ALL_REQ);
    NKDbgPrintfW(u"[ZAL_BLUETOOTH]  ID_PAIRED_DEL_ALL\n");
}

void cSetupWnd::DeleteDevice() {
    if (NewFirmware()) {
        // Newer firmware counts its items from 1, so slot 0 is sent as 1; older firmware is given
        // the address instead.
        const BYTE item = static_cast<BYTE>(m_nSlot + 1);
        Send(btlink::BT_CONN_DEV_TBL_DEL_ITEM_REQ, 1, &item);
        NKDbgPrintfW(u"[ZAL_BLUETOOTH]  BT_CONN_DEV_TBL_DEL_REQ--[%d]\n", item);
    } else {
        Send(btlink::BT_CONN_DEV_TBL_DEL_REQ, 6, m_Addr);
        NKDbgPrintfW(u"[ZAL_BLUETOOTH]  BT_CONN_DEV_TBL_DEL_REQ--[%d]\n", m_Addr[0]);
    }
    // When the deleted phone is the connected one, the frame gets a tick after 300 ms.
    if (std::memcmp(m_Addr, btlink::ConnectedDevice().addr, 6) == 0)
        ::SetTimer(g_hFrameWnd, TIMER_DEL_DISCONNECT, 300, nullptr);
    // The phone's own files: "[0A1B00FF0120]" and what follows it, nothing else.
    const std::u16string prefix = u"[" + AddrText(m_Addr) + u"]";
    const std::u16string pattern = u"\\NAND Flash\\" + prefix + u"*.*";
    WIN32_FIND_DATAW fd{};
    HANDLE h = FindFirstFileW(pattern.c_str(), &fd);
    // No files for this phone is a normal end; the module has its request by now.
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        const std::u16string name = fd.cFileName;
        // The name itself is compared as well as the pattern: "x[0A1B00FF0120].lst" differs at its
        // first character and stays.
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::u16string path = u"\\NAND Flash\\" + name;
        NKDbgPrintfW(u"[ZAL_BLUETOOTH] Delete Files[%s]\n", path.c_str());
        // Taken for each file and released at the end of its round, so a deletion does not overlap
        // other work under the same file's lock.
        std::lock_guard lock(btlink::PB_FileLock(path));
        DeleteFileW(path.c_str());
    } while (FindNextFileW(h, &fd));
    FindClose(h);
}

// Sends the setting without touching m_bAutoConnect or the key's image, and sends nothing while no
// phone is paired.
void cSetupWnd::SetAutoConnect(BOOL bOn) {
    if (btlink::paired_list.count == 0) {
        NKDbgPrintfW(u"[ZAL_BLUETOOTH] AutoConnect::NO DEVICE\n");
        return;
    }
    SendAutoConnect(bOn);
}

// Flips the switch, its image and the module's setting together. The settings file is not written
// here; that is SaveConfig's work.
void cSetupWnd::ToggleAutoConnect() {
    const BOOL on = m_bAutoConnect ? FALSE : TRUE;
    const int img = on ? IMG_AUTO_ON_N : IMG_AUTO_OFF_N;
    SetAutoImages(g_wndSetup.m_info, img, img);
    SendAutoConnect(on);
    m_bAutoConnect = on ? 1 : 0;
    Redraw();
}

void cSetupWnd::TogglePairing() {
    // The module's reported state decides, not m_bPairing, which serves the caption and colour.
    if (btlink::setup_info.state != btlink::bt_state_pairable) {
        Send(btlink::BT_PAIRING_START_REQ);
        ::SetTimer(g_hFrameWnd, TIMER_PAIRING, 1000, nullptr);
        NKDbgPrintfW(u"[ZAL_BLUETOOTH]  ID_PAIRING\n");
    } else {
        Send(btlink::BT_PAIRING_STOP_REQ);
        NKDbgPrintfW(u"[ZAL_BLUETOOTH]  ID_PAIRING::STOP\n");
    }
}

void cSetupWnd::RequestCallCondition() {
    Send(btlink::BT_CALL_CONDITION_REQ);
}

// Works through the touch width alone: 0 leaves a key visible but without a touch area. BuildKeys
// writes 183 too, so calling it turns the keys on again.
void cSetupWnd::EnableButtons(BOOL bOn) {
    for (int i = 1; i <= 5; ++i) g_wndSetup.m_info.button[i].nHitCX = bOn ? 183 : 0;
}

void cSetupWnd::SaveConfig() {
    T_BT_CONFIG_VALUES v;
    v.autoConnect = static_cast<DWORD>(m_bAutoConnect);
    std::memcpy(v.addr, m_Addr, 6);
    v.slot = m_nSlot;
    const auto record = BuildConfig(v);
    if (ce::storage::save_file_atomic(kConfigPath, record))
        NKDbgPrintfW(u"Saved Success Config Bluetooth\n");
    else
        NKDbgPrintfW(u"Create Config File Failed\n");
}

void cSetupWnd::LoadConfig() {
    std::optional<std::vector<uint8_t>> bytes = ce::storage::load_file(kConfigPath, 4096);
    std::optional<T_BT_CONFIG_VALUES> v;
    // A file that cannot be loaded and a record that ParseConfig refuses both leave v empty and
    // end in the first-start path below.
    if (bytes) v = ParseConfig(*bytes);
    if (v) {
        m_bAutoConnect = v->autoConnect ? 1 : 0;
        m_nSlot = v->slot;
        NKDbgPrintfW(u"Last Connected Device [%d]  = [%s]\n", m_nSlot,
                     ConfigAddrText(m_Addr).c_str());
        return;
    }
    SaveConfig();
    m_bAutoConnect = 1;
    NKDbgPrintfW(u"Save File Load Failed\n");
}
