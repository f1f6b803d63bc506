// The dial pad: twelve character keys, call and hang-up, backspace and delete, microphone
// mute during a call and voice recognition without one; the number lives in the main
// screen's m_strNumber.
#include <cstdio>
#include <string>

#include "BtCore.h"
#include "BtLink.h"
#include "BtScreens.h"
#include "BtSkin.h"
#include "BtTexts.h"
#include "MainFrm.h"
#include "ce/clock.h"
#include "ce/debug.h"
#include "ce/storage.h"
#include "ce/message.h"
#include "ce/window.h"
#include "skinkit/SharedSettings.h"

using namespace bluetooth;

namespace {

// Entry i is what button i types, and it pairs with kKeyPos[i] and with the images at
// IMG_NUM_FIRST + 2 * i. Zero comes tenth, so button 9 types "0", 10 types "*" and 11 types "#".
const WCHAR* const kChars[12] = {u"1", u"2", u"3", u"4", u"5", u"6",
                                 u"7", u"8", u"9", u"0", u"*", u"#"};
// The x and y of each key. The last row is not stored from left to right: "0" stands in the middle
// at x 127, "*" left of it at 26 and "#" at 228.
const int kKeyPos[12][2] = {{26, 8},   {127, 8},   {228, 8},   {26, 94},   {127, 94}, {228, 94},
                            {26, 180}, {127, 180}, {228, 180}, {127, 266}, {26, 266}, {228, 266}};

// The loop stops at BT_DATA_MAX, but the record carries len as given, so callers must keep len
// within that limit. data may be null only when len is 0.
void Send(BYTE id, BYTE len = 0, const BYTE* data = nullptr) {
    btlink::T_BT_SEND_RECORD r;
    r.id = id;
    r.len = len;
    for (BYTE i = 0; i < len && i < btlink::BT_DATA_MAX; ++i) r.data[i] = data[i];
    BT_SendRecord(r);
}

void Redraw() {
    ::InvalidateRect(g_wndDial.GetSafeHwnd(), nullptr, FALSE);
}

}  // namespace

// Writes the value lowest byte first, whatever the byte order of the processor: 2 becomes 02 00 00
// 00. An existing file is replaced. FALSE means that the file did not open or took fewer than four
// bytes.
BOOL WriteCvcFile(DWORD value) {
    FILE* f = _wfopen(u"\\NAND Flash\\BT.cvc", u"wb");
    if (!f) return FALSE;
    BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                     static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
    const bool ok = std::fwrite(bytes, 1, 4, f) == 4;
    std::fclose(f);
    return ok;
}

// The button numbers set here are what OnButtonDown and OnButtonUp switch on: 0-11 characters, 12
// call, 13 hang-up, 14 mute, 15 voice recognition, 16 backspace, 17 delete. Changing a number here
// means changing it there and in the image and caption calls below.
BOOL cDialWnd::Create(HWND hParent) {
    T_BROWSER_INFO info;
    BaseInfo(info, IMG_BG_SUB, BT_DIAL_DOWN, BT_DIAL_UP);
    for (int i = 0; i < 12; ++i)
        SetKey(info.button[i], kKeyPos[i][0], kKeyPos[i][1], 101, 86, IMG_NUM_FIRST + 2 * i,
               IMG_NUM_FIRST + 2 * i + 1);
    SetKey(info.button[12], 329, 8, 138, 86, IMG_DIAL_CALL_N, IMG_DIAL_CALL_S);
    SetKey(info.button[13], 329, 94, 138, 86, IMG_DIAL_HANGUP_N, IMG_DIAL_HANGUP_S);
    SetKey(info.button[14], 537, 266, 66, 86, IMG_MIC_MUTE_N, IMG_MIC_MUTE_S);
    SetKey(info.button[15], 537, 266, 66, 86, IMG_VOICE_N, IMG_VOICE_S);
    // Mute and voice recognition have the same rectangle, so both start switched off;
    // ShowCallControls, ShowIdleControls and SetVoiceRecog decide later which one is in use.
    info.button[14].bUse = 0;
    info.button[15].bUse = 0;
    SetKey(info.button[16], 329, 180, 138, 86, IMG_NUM_BS_N, IMG_NUM_BS_S);
    SetKey(info.button[17], 329, 266, 138, 86, IMG_NUM_DEL_N, IMG_NUM_DEL_S);
    for (int i = 0; i <= 17; ++i) info.button[i].nZOrder = i;
    // The number keys are the unit's shared images, keyed at their corners.
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 16, 17}) info.button[i].bTransparent = 1;
    SetKeyCaption(info.caption[17], BtText(bttext::kDelete), 25, FALSE, 5, 0, 0, 138, 86);
    m_bCallRequested = 0;
    g_wndDial.SetInfo(&info);
    const RECT& r = BT_SUB_RECT;
    return g_wndDial.Create(hParent, r.left, r.top, r.right, r.bottom, 3005);
}

void cDialWnd::Show() {
    g_wndDial.BringToTop();
}

// More than a getter: it rewrites the key's caption in the live window in the current language,
// and the frame calls it on a language change for that effect. It does not repaint; the caller
// invalidates the window.
LPCWSTR cDialWnd::GetDeleteCaption() {
    T_BROWSER_CAPTION& c = g_wndDial.m_info.caption[17];
    SetKeyCaption(c, BtText(bttext::kDelete), 25, FALSE, 5, 0, 0, 138, 86);
    return c.szText;
}

// Characters, mute, backspace and delete act on the press; call, hang-up and voice recognition
// wait for the release in OnButtonUp.
void cDialWnd::OnButtonDown(int i) {
    KeyTouchNotify();
    if (i >= 0 && i < 12) {
        OnDigit(kChars[i]);
    } else if (i == 14) {
        ToggleMicMute();
    } else if (i == 16) {
        Backspace();
    } else if (i == 17) {
        ClearNumber();
    }
}

// The release of a dial-pad key stops the one-second timer from OnDigit, so the change of "0" to
// "+" needs a key that is held down.
void cDialWnd::OnButtonUp(int i) {
    ::KillTimer(g_hFrameWnd, TIMER_ZERO_PLUS);
    if (i == 12)
        OnCallButton();
    else if (i == 13)
        HangUp();
    else if (i == 15)
        VoiceRecognition();
}

// Uses just the first character and ignores null or empty text. The timer starts for each
// character, not only for zero, because CMainFrame::OnZeroHeld checks the number itself. During an
// active call the character is also sent as a tone; its low byte is enough, since the keys are
// plain ASCII ("5" is 0x35).
void cDialWnd::OnDigit(LPCWSTR ch) {
    if (!ch || !ch[0]) return;
    g_MainScreen.m_strNumber += ch[0];
    ::SetTimer(g_hFrameWnd, TIMER_ZERO_PLUS, 1000, nullptr);
    g_MainScreen.ShowNumber();
    if (btlink::call_info.state == btlink::bt_call_active) {
        const BYTE c = static_cast<BYTE>(ch[0] & 0xFF);
        Send(btlink::BT_DTMF_REQ, 1, &c);
    }
}

// A prompt result replaces the stored number with kMicPrompt, so digits typed next are added
// behind it. A microphone choice is written to the file and its name goes to the number field
// only, leaving m_strNumber as it was. A negative micChoice means no choice, and kSet limits it to
// 3.
void cDialWnd::ServiceCodes() {
    std::u16string& number = g_MainScreen.m_strNumber;
    const ServiceCode code = ParseServiceCode(number);
    if (code.hidden)
        NKDbgPrintfW(u"HIDDEN MODE!!!!\n");
    else
        NKDbgPrintfW(u"[%s]\n", number.c_str());
    if (code.prompt) {
        number = kMicPrompt;
        g_MainScreen.ShowNumber();
    } else if (code.micChoice >= 0) {
        static const WCHAR* const kSet[4] = {u"ZAL_INTERNAL_MIC_SET", u"MERAVIN_EXTERNAL_MIC_SET",
                                             u"ZAL_EXTERNAL_MIC_SET", u"TEST SETTING!!!!!!!!!!!!!"};
        WriteCvcFile(static_cast<DWORD>(code.micChoice));
        g_MainScreen.SetNumberField(kSet[code.micChoice]);
    }
}

// ChooseCallAction picks the meaning of the key from the link, the call state, a pending request
// and the typed number. The cases that break have sent a call request and reach the last line,
// which marks it as pending; those that return skip that mark, and DropPending clears it.
void cDialWnd::OnCallButton() {
    std::u16string& number = g_MainScreen.m_strNumber;
    const CallAction action = ChooseCallAction(btlink::setup_info.hf != 0, btlink::call_info.state,
                                               m_bCallRequested != 0, number);
    switch (action) {
        case CallAction::ServiceCodes:
            ServiceCodes();
            return;
        case CallAction::Transfer:
            Send(btlink::BT_CALL_TRANSFER);
            return;
        case CallAction::Accept:
            Send(btlink::BT_ACCEPT_CALL_REQ);
            return;
        case CallAction::DropPending:
            NKDbgPrintfW(u"[ZAL_BLUETOOTH] cal_reg_over!!!!!!!!!!!!!!!!!!!!!!!!\n");
            m_bCallRequested = 0;
            return;
        // The first byte of BT_CALL_REQ tells the kind of call: 0 redials and has nothing after
        // it, 1 is followed by the digits, 2 by a single memory character.
        case CallAction::Redial: {
            const BYTE d = 0;
            Send(btlink::BT_CALL_REQ, 1, &d);
            break;
        }
        case CallAction::MemoryDial: {
            const BYTE d[2] = {2, static_cast<BYTE>(number[0] & 0xFF)};
            Send(btlink::BT_CALL_REQ, 2, d);
            break;
        }
        case CallAction::MicTest:
            g_MainScreen.SetStatus(u"MIC TEST MODE");
            NKDbgPrintfW(u"HIDDEN MODE!!!!\n");
            return;
        case CallAction::Dial: {
            // The stored number itself is cut, since d has room for the kind byte and kDialMax
            // digits. For "112" the payload is 1, "1", "1", "2" and the length 4.
            if (number.size() > kDialMax) {
                NKDbgPrintfW(u"[ZAL_BLUETOOTH] ERROR Over Num!!![%s]\n", number.c_str());
                number.resize(kDialMax);
            }
            BYTE d[1 + kDialMax] = {1};
            for (size_t i = 0; i < number.size(); ++i)
                d[1 + i] = static_cast<BYTE>(number[i] & 0xFF);
            Send(btlink::BT_CALL_REQ, static_cast<BYTE>(1 + number.size()), d);
            break;
        }
    }
    m_bCallRequested = 1;
}

// Without the hands-free link nothing is sent and a pending request stays marked.
void cDialWnd::HangUp() {
    if (!btlink::setup_info.hf) return;
    Send(btlink::BT_HANGUP_REQ);
    m_bCallRequested = 0;
}

// Sends the redial request directly, without ChooseCallAction and without marking a pending
// request. The steering-wheel key uses it while the redial popup is open.
void cDialWnd::Redial() {
    const BYTE d = 0;
    Send(btlink::BT_CALL_REQ, 1, &d);
}

void cDialWnd::Backspace() {
    std::u16string& number = g_MainScreen.m_strNumber;
    // Covers the empty number too, on which pop_back would be undefined.
    if (number.size() < 2) {
        ClearNumber();
        return;
    }
    number.pop_back();
    g_MainScreen.ShowNumber();
}

void cDialWnd::ClearNumber() {
    g_MainScreen.m_strNumber.clear();
    g_MainScreen.ShowNumber();
}

int cDialWnd::ToggleMicMute() {
    const int img = m_bMicMute ? IMG_MIC_MUTE_N : IMG_MIC_MUTE_S;
    // One image fills all three slots, so the key's picture shows the mute state and does not
    // change while it is pressed.
    SetKeyImages(g_wndDial, 14, img, img, img);
    const BYTE on = static_cast<BYTE>(m_bMicMute);
    Send(btlink::BT_MIC_MUTE_REQ, 1, &on);
    m_bMicMute = m_bMicMute ? 0 : 1;
    Sleep(20);
    BT_SetMicCvc();
    Redraw();
    return m_bMicMute;
}

void cDialWnd::VoiceRecognition() {
    Send(btlink::BT_VOICE_RECOG_REQ);
}

// m_bVoiceRecog remembers that the key is wanted even while a call hides it; ShowIdleControls
// needs it to bring the key back.
void cDialWnd::SetVoiceRecog(BOOL bOn) {
    m_bVoiceRecog = bOn ? 1 : 0;
    g_wndDial.m_info.button[15].bUse = bOn ? 1 : 0;
    Redraw();
}

// Changes only the look of the call key; what a press does is still chosen in OnCallButton. With
// bWithMute FALSE the mute key stays as it is.
void cDialWnd::ShowCallControls(BOOL bWithMute) {
    SetKeyImages(g_wndDial, 12, IMG_DIAL_TRANSFER_N, IMG_DIAL_TRANSFER_S, IMG_DIAL_TRANSFER_N);
    if (m_bVoiceRecog) g_wndDial.m_info.button[15].bUse = 0;
    if (bWithMute) {
        g_wndDial.m_info.button[14].bUse = 1;
        // An already muted microphone keeps its picture when this runs again during the same call.
        if (!m_bMicMute)
            SetKeyImages(g_wndDial, 14, IMG_MIC_MUTE_N, IMG_MIC_MUTE_N, IMG_MIC_MUTE_N);
    }
    Redraw();
}

// Resets the mute flag as well as hiding the key, so ShowCallControls starts the next call with
// the normal picture. No request is sent from here.
void cDialWnd::ShowIdleControls() {
    SetKeyImages(g_wndDial, 12, IMG_DIAL_CALL_N, IMG_DIAL_CALL_S, IMG_DIAL_CALL_N);
    if (m_bVoiceRecog) g_wndDial.m_info.button[15].bUse = 1;
    m_bMicMute = 0;
    g_wndDial.m_info.button[14].bUse = 0;
    Redraw();
}

void cDialWnd::SetNumber(LPCWSTR text) {
    g_MainScreen.m_strNumber = text ? text : u"";
    g_MainScreen.ShowNumber();
}
