// The frame's reaction to the module: call states and caller, link indications, the module's
// start-up settings, the call clock, Bluetooth audio blocking and sleep.
#include <cstring>
#include <string>

#include "BtCore.h"
#include "BtLink.h"
#include "BtScreens.h"
#include "BtTexts.h"
#include "MainFrm.h"
#include "PbFiles.h"
#include "ce/debug.h"
#include "ce/format.h"
#include "ce/message.h"
#include "ce/window.h"
#include "system/UnitProtocol.h"

using namespace btlink;

namespace {

// "NAME ( NUMBER )", or the number alone when no name is known.
std::u16string PartyText(const WCHAR* name, const WCHAR* number) {
    // A party from CalledText has at most 22 name and 20 number characters, so with the five of "
    // ( " and " )" it takes 47 of the 64. A longer name or number field needs a larger buffer
    // here, since wsprintfW is not told the size.
    WCHAR buf[64];
    if (name[0])
        wsprintfW(buf, u"%s ( %s )", name, number);
    else
        wsprintfW(buf, u"%s", number);
    return buf;
}

std::u16string CallerText() {
    return PartyText(call_info.caller_name, call_info.caller_num);
}

// Who an outgoing call goes to: the number the module reported for it, else the number
// dialled, with the name the phone book gives it. Empty for a redial, whose number is the
// phone's own.
std::u16string CalledText() {
    // EndCallDisplay clears caller_num when a call ends, so a number found here belongs to the
    // present call and not to the one before it.
    if (call_info.caller_num[0]) return CallerText();
    std::u16string number = g_MainScreen.m_strNumber.substr(0, 20);  // what was dialled
    if (number.empty()) return {};
    // The name buffer starts zeroed, so a number without a contact leaves it empty and PartyText
    // falls back to the number alone.
    CPhoneBook book;  // the connected phone's contact file, read under its lock
    book.m_device = ConnectedDevice();
    WCHAR name[23] = {};
    book.PB_CheckID(number.c_str(), name, 23);
    return PartyText(name, number.c_str());
}

}  // namespace

// Reports the call to the main menu once, however many states it passes through: ringing, dialling
// and active all come here, and m_nReportedAppId stops the second report. EndCallDisplay sets it
// back to APP_ID_BLUETOOTH, which arms it for the next call.
void CMainFrame::ReportCall() {
    if (m_nReportedAppId == APP_ID_BT_CALL) return;
    SendToMainMenu(UM_APP_ACTIVE_REPORT, APP_ID_BT_CALL, 0);
    m_nReportedAppId = APP_ID_BT_CALL;
}

// Mode 5 is the dial pad. The test for it keeps a second call state from saving 5 over the mode
// the user came from. A hidden window keeps its mode, and m_nSavedMode stays as it was.
void CMainFrame::MoveToDialPad() {
    if (m_bVisible && g_MainScreen.m_nMode != 5) {
        m_nSavedMode = g_MainScreen.m_nMode;
        g_MainScreen.SelectMode(5);
    }
}

// Undoes what ReportCall, MoveToDialPad and the call clock set up. The guards on the reported id
// and the saved mode let it run harmlessly when bt_call_none arrives with no call before it.
void CMainFrame::EndCallDisplay() {
    KillTimer(TIMER_CALL);
    g_DialWnd.ShowIdleControls();
    m_nCallTime = 0;
    if (m_nReportedAppId == APP_ID_BT_CALL) {
        SendToMainMenu(UM_APP_INACTIVE_REPORT, APP_ID_BT_CALL, 0);
        m_nReportedAppId = APP_ID_BLUETOOTH;
    }
    // The phone's name replaces the call text while hands-free is still up. Without hands-free the
    // status line is left alone, as ShowDisconnected writes it.
    if (setup_info.hf) SetStatus(ConnectedDevice().name);
    // The bare number stays on the dial pad after the call. It must be copied to both windows
    // before the memset, and the memset must happen, or CalledText would take this number for the
    // next outgoing call.
    if (call_info.caller_num[0]) {
        g_DialWnd.SetNumber(call_info.caller_num);
        g_MainScreen.SetNumberField(call_info.caller_num);
        std::memset(call_info.caller_num, 0, sizeof(call_info.caller_num));
    } else {
        g_MainScreen.ShowNumber();  // the called party's name goes with the call
    }
    g_Popup.Close();
    // Zero means no mode was saved, so a screen the user was already on is left in place.
    if (m_nSavedMode) {
        g_MainScreen.SelectMode(m_nSavedMode);
        m_nSavedMode = 0;
    }
    g_DialWnd.m_bCallRequested = 0;
    g_Popup.m_bUserClosed = 0;
}

// Number and state come as separate indications, in either order, so each branch shows what
// call_info holds at that moment. Ids other than these two are ignored.
void CMainFrame::OnCallState(WPARAM id, LPARAM value) {
    if (id == BT_CALLER_ID_IND) {
        const std::u16string caller = CallerText();
        // m_strNumber keeps the bare number, because CalledText looks it up as a dialled number;
        // the name goes into the displayed field alone.
        g_MainScreen.m_strNumber = call_info.caller_num;
        g_MainScreen.SetNumberField(caller.c_str());
        if (!m_bVisible || m_bSetupMode) {
            // A number the module reports for an outgoing call names who is called.
            if (call_info.state == bt_call_outgoing_call)
                g_Popup.ShowOutgoingCall(caller.c_str());
            else
                g_Popup.ShowIncomingCall(caller.c_str());
        }
        NKDbgPrintfW(u"[ZAL_BLUETOOTH] (%s)%s", call_info.caller_name, call_info.caller_num);
        return;
    }
    if (id != BT_CALL_STATE_IND) return;
    switch (value) {
        case bt_call_incoming_call: {
            NKDbgPrintfW(u"[ZAL_BLUETOOTH] BT_CALL_STATE_IND::bt_call_incoming_call\n");
            ReportCall();
            MoveToDialPad();
            SetStatus(BtText(bttext::kIncomingCall));
            // With the phone screen in front, the dial pad stands in for the popup, and
            // BT_CALLER_ID_IND fills in the caller. In setup mode the popup is still needed.
            if (m_bVisible && !m_bSetupMode) {
                g_Popup.Close();
                break;
            }
            // The name is preferred to the number. When neither has arrived the popup opens with
            // empty text, and BT_CALLER_ID_IND shows it again with the caller.
            std::u16string caller;
            if (call_info.caller_name[0]) {
                caller = call_info.caller_name;
            } else {
                caller = call_info.caller_num;
                g_MainScreen.m_strNumber = caller;
            }
            g_Popup.ShowIncomingCall(caller.c_str());
            break;
        }
        case bt_call_outgoing_call: {
            ReportCall();
            SetStatus(BtText(bttext::kOutgoingCall));
            MoveToDialPad();
            // The screen and the popup say who is called, as they do for a caller.
            const std::u16string called = CalledText();
            // A redial gives an empty text here, and skipping it keeps what the number field
            // already shows.
            if (!called.empty()) g_MainScreen.SetNumberField(called.c_str());
            if (m_bVisible)
                g_Popup.Close();
            else
                g_Popup.ShowOutgoingCall(called.c_str());
            g_RedialPopup.Close();
            // The acknowledgement goes out just when g_newFirmware is set.
            if (g_newFirmware) BT_SendMsg(BT_CALL_STATE_ACK_REQ, 0, nullptr);
            break;
        }
        case bt_call_active:
            ReportCall();
            NKDbgPrintfW(u"bt_call_active = %d\n", m_nCallTime);
            // The count is not reset here but in EndCallDisplay, so a repeated active indication
            // restarts the one-second period and keeps the time already counted.
            SetTimer(TIMER_CALL, 1000);
            break;
        case bt_call_none:
            EndCallDisplay();
            break;
        default:
            break;
    }
}

// One tick of the call clock. The count goes up at the end, so the first tick shows 00:00. Minutes
// are not split into hours: 125 gives 02:05 and 3725 gives 62:05.
void CMainFrame::OnCallTimer() {
    NKDbgPrintfW(u"TIMER_CALL[%d] \n", m_nCallTime);
    // Stops the clock if the call ended in the meantime; the rest of this last tick still runs.
    if (call_info.state == bt_call_none) KillTimer(TIMER_CALL);
    g_SetupWnd.RequestCallCondition();
    g_DialWnd.ShowCallControls(TRUE);
    WCHAR text[64];
    // The label tells where the sound is: hands-free while the SCO audio link is up, otherwise on
    // the phone itself. It is read again on every tick, so moving the audio changes it within a
    // second.
    const LPCWSTR label = setup_info.state == bt_state_sco_connected ? BtText(bttext::kHandsFree)
                                                                     : BtText(bttext::kPhone);
    wsprintfW(text, u"%s %02d:%02d", label, m_nCallTime / 60, m_nCallTime % 60);
    SetStatus(text);
    if (!m_bVisible)
        g_Popup.ShowActiveCall(m_nCallTime);
    else
        g_Popup.Close();
    // The count is 1 on the second tick, so this runs once per call, about two seconds after the
    // call becomes active.
    if (m_nCallTime == 1) BT_SetMicCvc();
    ++m_nCallTime;
}

// Puts the main window and the menu in the state opposite to the hands-free branch of
// BT_CONNECT_CMLT: image 1 goes to frame 1 and the report carries 0 instead of 1. Images 2 and 3
// are the signal and battery levels, which have no meaning without a phone.
void CMainFrame::ShowDisconnected() {
    g_wndMain.SetImageFrame(1, 1);
    SetStatus(BtText(bttext::kNotConnected));
    SendToMainMenu(UM_BT_CONNECT_REPORT, 0, 0);
    g_wndMain.SetImageFrame(2, 0);
    g_wndMain.SetImageFrame(3, 0);
    g_DialWnd.ClearNumber();
}

// Finds the connected phone's row in the paired list, or -1. It compares all six address bytes
// over the whole table, not just the first count entries.
int FindeConnectDevIndex() {
    int result = -1;
    const T_BT_DEVICE_INFO device = ConnectedDevice();
    for (size_t i = 0; i < BT_PAIRED_MAX; ++i) {
        if (std::memcmp(paired_list.addr[i], device.addr, 6) == 0) {
            NKDbgPrintfW(u"[ZAL_BLUETOOTH] loop FindeConnectDevIndex [%d]\n", static_cast<int>(i));
            // A match whose second and third bytes are both zero gives -1. This keeps an all-zero
            // address, which would match an empty slot, from selecting a row. The search ends at
            // the first match either way.
            if (paired_list.addr[i][1] != 0 || paired_list.addr[i][2] != 0)
                result = static_cast<int>(i);
            break;
        }
    }
    NKDbgPrintfW(u"[ZAL_BLUETOOTH] FindeConnectDevIndex [%d]\n", result);
    return result;
}

// Rebuilds the setup list from paired_list and passes the same count and addresses to the
// mirroring peer. The connected row is chosen after the loop, when the rows exist.
void CMainFrame::OnPairedList() {
    if (g_Popup.m_nKind == 1 && g_Popup.m_bShown) {
        NKDbgPrintfW(u"ERORR!!!!!!!!!!!!!!!\n");
        g_Popup.Close();
    }
    g_wndSetup.SetRedraw(TRUE);
    g_wndSetup.List_RemoveAll();
    WriteRemoteDevNum(paired_list.count);
    g_wndSetup.List_Show(TRUE);
    for (size_t i = 0; i < paired_list.count && i < BT_PAIRED_MAX; ++i) {
        WCHAR text[64];
        const BYTE* a = paired_list.addr[i];
        if (paired_list.name[i][0]) {
            // The whole name field is copied, then cut to 20 characters, so the field must fit in
            // text.
            std::memcpy(text, paired_list.name[i], sizeof(paired_list.name[i]));
            text[20] = 0;
        } else {
            // A phone without a name is shown by its position, counted from 1, and its address.
            // Row 0 with bytes 00 1A 7D 0A 0B 0C reads "1. 00:1A:7D:0A:0B:0C".
            wsprintfW(text, u"%d. %002X:%002X:%002X:%002X:%002X:%002X", static_cast<int>(i + 1),
                      a[0], a[1], a[2], a[3], a[4], a[5]);
        }
        CBrowserListItem item;
        item.strText = text;
        // The row carries its paired_list index, which ties it to the same entry that
        // FindeConnectDevIndex returns.
        item.dwData = static_cast<DWORD>(i);
        g_wndSetup.List_AddItem(item);
        WriteRemoteDevAddr(static_cast<int>(i), bluetooth::AddrText(a).c_str());
    }
    g_SetupWnd.SetDevIndex(FindeConnectDevIndex());
    UnlockRedraw(g_wndSetup);
    NKDbgPrintfW(u"[ZAL_BLUETOOTH] BT_PAIRED_DEVICE_ADDR_RES[%d]\n", paired_list.count);
    g_PBWnd.Reload();
}

// Handles the link's indications other than the call states. The meaning of value depends on id: a
// state, a profile, a count or two packed 16-bit halves.
void CMainFrame::OnBTState(WPARAM id, LPARAM value) {
    const DWORD v = static_cast<DWORD>(value);
    switch (id) {
        case BT_STATE_IND:
            switch (v) {
                case bt_state_init:
                    NKDbgPrintfW(u"[ZAL_BLUETOOTH] bt_state_init\n");
                    g_SetupWnd.SetPairingState(FALSE);
                    SetTimer(TIMER_CVC_WIDE, 5000);
                    break;
                case bt_state_connectable:
                    m_nConnectStep = 0;
                    NKDbgPrintfW(u"[ZAL_BLUETOOTH] bt_state_connectable\n");
                    g_SetupWnd.SetPairingState(FALSE);
                    break;
                case bt_state_pairable:
                    NKDbgPrintfW(u"[ZAL_BLUETOOTH] bt_state_pairable\n");
                    // The pairing animation runs until hands-free connects, which kills this
                    // timer. m_nStep is shared with the phone-book animation and the sleep ticks,
                    // so it has to start again from 0.
                    SetTimer(TIMER_PAIRING, 1000);
                    SetStatus(BtText(bttext::kPairing));
                    g_SetupWnd.SetPairingState(TRUE);
                    m_nStep = 0;
                    break;
                case 4:
                    SetTimer(TIMER_CONNECTING, 500);
                    SetStatus(BtText(bttext::kConnecting));
                    g_SetupWnd.SetPairingState(FALSE);
                    break;
                case bt_state_sco_connected:
                    NKDbgPrintfW(u"[ZAL_BLUETOOTH] bt_state_sco_connected\n");
                    break;
                default:
                    break;
            }
            break;
        case BT_RMT_NAME_RES:
            // The phone's name ends the connecting animation, which would otherwise go on after
            // the name is on the status line.
            KillTimer(TIMER_CONNECTING);
            SetStatus(ConnectedDevice().name);
            if (setup_info.a2dp) g_wndMusic.SetText(0, ConnectedDevice().name);
            break;
        case BT_PAIRED_DEVICE_ADDR_RES:
            OnPairedList();
            break;
        case BT_PAIR_RSLT:
            if (v == bt_pair_failed) {
                SetStatus(BtText(bttext::kPairingFailed));
                NKDbgPrintfW(u"[%s] -- BT_PAIR_RSLT::FAILED\n", u"CMainFrame::OnBTState");
            } else if (v == bt_pair_success) {
                // A pairing made on request goes on to connect a second later, with the try count
                // back at 0. The flag is cleared so that a later pairing by hand does not start
                // the same connection.
                if (m_bPairReq) {
                    m_nConnectTry = 0;
                    SetTimer(TIMER_MIRROR_CONNECT, 1000);
                    m_bPairReq = 0;
                }
                SetStatus(BtText(bttext::kPairingSuccess));
                NKDbgPrintfW(u"[%s] -- BT_PAIR_RSLT::SUCCESS\n", u"CMainFrame::OnBTState");
            } else if (v == bt_pair_timeout) {
                SetStatus(BtText(bttext::kPairingTimeout));
                NKDbgPrintfW(u"[%s] -- BT_PAIR_RSLT::TIMEOUT\n", u"CMainFrame::OnBTState");
            }
            break;
        case BT_CONNECT_CMLT:
            if (v == bt_profile_hf) {
                g_wndMain.SetImageFrame(1, 0);
                SendToMainMenu(UM_BT_CONNECT_REPORT, 0, 1);
                KillTimer(TIMER_PAIRING);
                // Hands-free is up, so a connection still waiting on this timer is no longer
                // needed.
                KillTimer(TIMER_MIRROR_CONNECT);
                g_SetupWnd.SetPairingState(FALSE);
                m_nStep = 0;
                WriteConnectedDevAddr(bluetooth::AddrText(ConnectedDevice().addr).c_str());
            } else if (v == bt_profile_a2dp) {
                g_MusicWnd.SetIdleTexts();
                // Audio that connects during a block is given four seconds before the
                // disconnection timer fires. OnA2dpBlock allows two when the audio was already up.
                if (m_bA2dpBlock) SetTimer(TIMER_A2DP_DISCONNECT, 4000);
            } else if (v == bt_profile_opp) {
                g_PBWnd.Show();
            }
            PostVUzIvadBTStatus(BT_CONNECT_CMLT, value);
            break;
        case BT_DISCONNECT_IND: {
            // The low half of the value is the profile and the high half tells how the link ended.
            // 0xFFFF in the high half marks a lost link, whichever profile it was.
            const DWORD profile = v & 0xFFFF;
            if (profile == bt_profile_hf || profile == bt_profile_hs) {
                if (profile == bt_profile_hs)
                    NKDbgPrintfW(u"[BT_STD] HeadSet Profile Disconnected[%d]\n",
                                 static_cast<int>(v));
                else
                    NKDbgPrintfW(u"[BT_STD] HandFree Profile Disconnected[%d]\n",
                                 static_cast<int>(v));
                ShowDisconnected();
                g_PBWnd.Reload();
                // Voice dialling is switched off with the phone, since the next one has to
                // announce its own support through BT_VOICE_CALL.
                g_DialWnd.SetVoiceRecog(FALSE);
                g_DialWnd.m_bCallRequested = 0;
            } else if (profile == bt_profile_a2dp) {
                NKDbgPrintfW(u"[BT_STD] A2DP & AVRCP Profile Disconnected[%d]\n",
                             static_cast<int>(v));
                // Losing the audio profile does not mean the phone is gone. The disconnected
                // display appears here when hands-free is down as well.
                if (!setup_info.hf) ShowDisconnected();
                g_MusicWnd.SetIdleTexts();
                for (int t = 2; t <= 4; ++t) g_wndMusic.SetText(t, u" ");
            } else if (profile == bt_profile_pbap || profile == bt_profile_opp) {
                NKDbgPrintfW(u"[BT_STD] PBAP & OPP Profile Disconnected[%d]\n",
                             static_cast<int>(v));
            }
            if ((v >> 16) == 0xFFFF) {
                NKDbgPrintfW(u"abNormal Disconnected!!!\n");
                // Automatic connection is turned on after an abnormal loss; an ordinary
                // disconnection leaves the setting as it is.
                g_SetupWnd.SetAutoConnect(TRUE);
            }
            PostVUzIvadBTStatus(BT_DISCONNECT_IND, value);
            break;
        }
        case BT_VOICE_CALL:
            if (v == 1) {
                g_DialWnd.SetVoiceRecog(TRUE);
                NKDbgPrintfW(u"[ZAL_BLUETOOTH] BT_VOICE_CALL::support!!\n");
            }
            break;
        case BT_EXTRA_PARAM_IND: {
            NKDbgPrintfW(u"BT_EXTRA_PARAM_IND -- lp[%d] -- lo(batt)[%d] hi(ant)[%d]\n",
                         static_cast<int>(v), static_cast<int>(v & 0xFFFF),
                         static_cast<int>(v >> 16));
            // Signal and battery come packed in one value. A negative frame means the phone does
            // not give that level, and its image keeps the frame it had.
            const int s = bluetooth::SignalFrame(v), b = bluetooth::BatteryFrame(v);
            if (s < 0)
                NKDbgPrintfW(u"This phone doesn't support this indicator ant \n");
            else
                g_wndMain.SetImageFrame(2, s);
            if (b < 0)
                NKDbgPrintfW(u"This phone doesn't support this indicator batt \n");
            else
                g_wndMain.SetImageFrame(3, b);
            break;
        }
        case BT_INDICATOR_IND:
            g_MainScreen.SetNumberField(call_info.indicator);
            break;
        case PB_STATE_IND:
            if (v == bt_pb_downloading) {
                NKDbgPrintfW(u"::::::::::: bt_pb_downloading[%d]\n", 1);
                m_bPbDownload = 1;
                g_PBWnd.m_bDownloading = 1;
            } else if (v == bt_pb_none) {
                NKDbgPrintfW(u"::::::::::: bt_pb_none[%d][%d]\n", 0, m_nPbCount);
                // The end of a download shows the final count, or 0 when a download began but
                // brought no names. With both fields clear nothing is shown, which is the case
                // after a failure.
                if (m_nPbCount != 0)
                    g_Popup.ShowPbProgress(FALSE, m_nPbCount);
                else if (m_bPbDownload)
                    g_Popup.ShowPbProgress(FALSE, 0);
                g_PBWnd.m_bDownloading = 0;
                m_nPbCount = 0;
                m_bPbDownload = 0;
            }
            break;
        case BT_REPORT_PB_FAILED:
        case BT_REPORT_PB_INCOMPLETE:
            NKDbgPrintfW(id == BT_REPORT_PB_FAILED
                             ? u"::::::::::: phone-book download failed after [%d]\n"
                             : u"::::::::::: phone-book download incomplete after [%d]\n",
                         static_cast<int>(v));
            g_Popup.ShowPbNotStored(id == BT_REPORT_PB_FAILED ? bttext::kDownloadFailed
                                                              : bttext::kDownloadIncomplete);
            // Clearing the count and the flag here keeps a following bt_pb_none from replacing the
            // failure message with a finished one.
            g_PBWnd.m_bDownloading = 0;
            m_nPbCount = 0;
            m_bPbDownload = 0;
            break;
        case BT_PB_NAME_IND:
            // The value is the running total, so it replaces the count instead of adding to it.
            m_nPbCount = static_cast<int>(v);
            m_bPbDownload = 1;
            if (m_bVisible && !m_bSetupMode) g_Popup.ShowPbProgress(TRUE, m_nPbCount);
            break;
        case AV_STATE_IND:
            if (v == bt_av_none || v == bt_av_stop) {
                g_MusicWnd.ShowPlayImages(TRUE);
                g_MusicWnd.m_bPlaying = 0;
                // Just a stop writes the stopped text; bt_av_none changes the images and the flag
                // and leaves the line as it was.
                if (v == bt_av_stop) g_wndMusic.SetText(1, BtText(bttext::kStopStream));
                ::InvalidateRect(g_wndMusic.GetSafeHwnd(), nullptr, FALSE);
            } else if (v == bt_av_streaming) {
                g_MusicWnd.ShowPlayImages(FALSE);
                g_MusicWnd.m_bPlaying = 1;
                g_wndMusic.SetText(1, BtText(bttext::kStreaming));
                ::InvalidateRect(g_wndMusic.GetSafeHwnd(), nullptr, FALSE);
            }
            break;
        case BT_INQ_CMLT:
            SetPair(m_szMirrorAddr);
            break;
        case BT_AVRCP_PLAYBACK_STATUS_CHANGED_IND:
            NKDbgPrintfW(u"BT_AVRCP_PLAYBACK_STATUS_CHANGED_IND [%d]\n", static_cast<int>(v));
            break;
        default:
            break;
    }
}

// Blocks or frees Bluetooth audio. The flag outlasts the present connection: BT_CONNECT_CMLT reads
// it when audio connects later.
void CMainFrame::OnA2dpBlock(WPARAM wp) {
    if (wp) {
        m_bA2dpBlock = 1;
        if (setup_info.a2dp) SetTimer(TIMER_A2DP_DISCONNECT, 2000);
        return;
    }
    m_bA2dpBlock = 0;
    // An unblock stops a pending disconnection: the audio may stream again.
    KillTimer(TIMER_A2DP_DISCONNECT);
    // Audio is brought back if the phone is still connected by hands-free and audio is really
    // down. If the block was lifted before the timer fired, audio is still up and nothing needs
    // connecting.
    if (setup_info.hf && !setup_info.a2dp) g_SetupWnd.ConnectSelected(bt_profile_a2dp);
}

// Runs on each tick of TIMER_OFF_DISCON. While a profile is up it asks for disconnection and
// starts the count again.
void CMainFrame::OnOffDiscon() {
    if (setup_info.hf || setup_info.a2dp) {
        g_SetupWnd.DisconnectAll();
        m_nStep = 0;
    }
    // After enough ticks with nothing connected the timer is set to two seconds. From a count of
    // 1, ten idle ticks bring it to 11, and the next one passes this test and leaves it at 1
    // again.
    if (m_nStep > 10) {
        SetTimer(TIMER_OFF_DISCON, 2000);
        m_nStep = 0;
    }
    NKDbgPrintfW(u"[%s] -- TIMER_OFF_DISCON\n", u"CMainFrame::OnTimer");
    ++m_nStep;
}
