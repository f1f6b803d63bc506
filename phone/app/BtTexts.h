#pragma once
// Every text the phone shows, in English, Korean, Russian and Spanish (the display-language
// index chooses the column); untranslated Spanish texts carry "SPN:".
#include "ce/types.h"

struct T_BT_TEXT {
    const WCHAR* text[4];
};

// The text of the current display language.
LPCWSTR BtText(const T_BT_TEXT& t);
// The text of language index `lang` (0 for an index outside 0-3).
LPCWSTR BtTextIn(const T_BT_TEXT& t, int lang);

namespace bttext {
// The frame's texts.
extern const T_BT_TEXT kPairing, kNotConnected, kConnecting, kStreaming, kStopStream,
    kConnectedDevice, kHandsFree, kPhone, kIncomingCall, kOutgoingCall, kPairingFailed,
    kPairingTimeout, kPairingSuccess;
// The main screen's menu and the dial pad's delete key.
extern const T_BT_TEXT kMenuDial, kMenuContact, kMenuPairing, kMenuMusic, kDelete;
// The popups.
extern const T_BT_TEXT kCancel, kClose, kPhoneKey, kSim, kCalling, kCallingVolume, kNotice,
    kNoMoreBluetooth, kConfirmDelete, kDownload, kItems, kComplete, kNotFound, kDownloadFailed,
    kDownloadIncomplete, kNotSupportPbap, kCheckSetting, kOk, kRedialCancel, kRedialTitle, kRedial;
// The setup screen.
extern const T_BT_TEXT kPairingStart, kPairingStop, kConnect, kDisconnect, kAutoConnect;
// The phone-book list titles (lists 1-5).
extern const T_BT_TEXT kListTitle[5];
}  // namespace bttext
