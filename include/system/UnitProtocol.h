#pragma once
// How the unit's applications meet the main menu, the interface manager and the popup
// screen: window titles, message numbers, application ids, the popup-text record and the
// shared registry values. One definition for every program of the unit.
#include <cstddef>
#include <cstdint>

#include "ce/types.h"

#ifndef WM_USER
#define WM_USER 0x0400
#endif

// Window titles, found by title alone right before each message.
inline constexpr const WCHAR* ZAL_MAINMENU = u"ZAL_MAINMENU";
inline constexpr const WCHAR* ZAL_INTMGR = u"ZAL_INTMGR";
inline constexpr const WCHAR* ZAL_POPUPSCREEN = u"ZAL_POPUPSCREEN";
inline constexpr const WCHAR* ZAL_LOADER = u"ZAL_LOADER";
inline constexpr const WCHAR* ZAL_RADIO = u"ZAL_RADIO";
inline constexpr const WCHAR* RAREZIVED = u"RAREZIVED";  // the update launcher
inline constexpr const WCHAR* ZAL_MULTIMEDIA = u"ZAL_MULTIMEDIA";
inline constexpr const WCHAR* ZAL_BLUETOOTH = u"ZAL_BLUETOOTH";
inline constexpr const WCHAR* ZAL_MANUAL = u"ZAL_MANUAL";

// Registered message the radio posts to the interface manager.
inline constexpr const WCHAR* ZAL_SYSTEM_PROC_NAME = u"ZAL_SYSTEM_PROC";

// Registered message the flash programmer broadcasts while it reprograms the
// micro-controller: wParam below, lParam the progress.
inline constexpr const WCHAR* MICOM_UPDATE_MSG_NAME = u"MICOM_UPDATE";
enum : WPARAM {
    MU_PROGRESS = 0,             // posted: lParam the progress, whenever it changed
    MU_RESULT_SUCCESS = 0x4000,  // sent: the update succeeded (lParam 100)
    MU_RESULT_FAIL = 0x4001,     // sent: the update failed (lParam the progress then)
    MU_STATE_START = 0x8000,     // sent: the update begins (lParam 0)
    MU_STATE_ERASE = 0x8001,     // posted: connected, erase begins (1)
    MU_STATE_WRITE = 0x8002,     // posted: erased, write begins (2)
    MU_STATE_VERIFY = 0x8003,    // posted: written, verify begins (51)
    MU_STATE_DONE = 0x8004,      // posted: verified (100)
};

// Application ids (lParam of the activation reports, appId of T_POPUP_TEXT).
enum : DWORD {
    APP_ID_RADIO = 1,
    APP_ID_MUSIC = 12,
    APP_ID_VIDEO = 13,
    APP_ID_BLUETOOTH = 14,
    APP_ID_BT_CALL = 15,
    APP_ID_VIEWER = 26,
};

// Messages of the unit, one numbering on WM_USER shared by every program. One list: the
// enum below and the names the tools and stand-ins take and log (unit/common/MessageNames)
// both come from it.
#define HU_UNIT_MESSAGES(X)                                                               \
    X(UM_KEY_TOUCH_NOTIFY, 0x590)                                                         \
    X(UM_SHOWWINDOW, 0x592)                                                               \
    X(UM_VIDEO_ALPHABLEND_OFF, 0x593)                                                     \
    X(UM_TUNING_STATE, 0x599)                                                             \
    X(UM_APP_ACTIVE_REPORT, 0x59A)                                                        \
    X(UM_APP_INACTIVE_REPORT, 0x59B)                                                      \
    X(UM_APP_CLOSE_REQ, 0x59C)                                                            \
    X(UM_APP_CLOSE_REPORT, 0x59D)                                                         \
    X(UM_SETUP_VIDEO_SHOW, 0x5B8)                                                         \
    X(UM_SLEEP, 0x5B9)                                                                    \
    X(UM_BT_PAIRED_DEL_ALL, 0x5BB)                                                        \
    X(UM_INSTALL_EXIT, 0x5BD) /* system updater -> its launcher (RAREZIVED): (0, 0) */    \
    X(UM_GUI_LANG_CHANGED, 0x5C2)                                                         \
    X(UM_PHONE_START_REPORT, 0x5C4)                                                       \
    X(UM_MAINMENU_SHOW_REQ, 0x5C6)                                                        \
    X(UM_STATUSBAR_UPDATE, 0x5C7)                                                         \
    X(UM_RDS_EVENT, 0x5C8)                                                                \
    X(UM_RDS_AF_CHANGED, 0x5C9)                                                           \
    X(WM_BT_FAC_SETUP, 0x5F6)                                                             \
    X(UM_VUZIVAD_BT_STATUS, 0x60A)                                                        \
    X(UM_VUZIVAD_CMD, 0x60B)                                                              \
    X(UM_STORAGE_DEVICE_CHANGED, 0x661)                                                   \
    X(UM_BT_CONNECT_REPORT, 0x663)                                                        \
    X(UM_HW_KEY_SEEK, 0x666)                                                              \
    X(UM_SWC_HW_KEY, 0x667)                                                               \
    X(UM_VIDEO_SHOW_REPORT, 0x668)                                                        \
    X(UM_SAFE_DRIVE_MODE, 0x669)                                                          \
    X(UM_SET_TEST_MODE, 0x66A)                                                            \
    X(UM_BT_A2DP_BLOCK, 0x66B)                                                            \
    X(UM_PIP, 0x66C)                                                                      \
    X(UM_VIDEO_FULL_REPORT, 0x66D)                                                        \
    X(UM_NO_MEDIA_REPORT, 0x670)                                                          \
    X(UM_SETUP_MODE, 0x673)                                                               \
    X(UM_PIP_AVAILABLE_CHANGED, 0x680)                                                    \
    X(UM_A2M_PIP_CHANGE_REQ, 0x681)                                                       \
    X(UM_M2A_PIP_MODE_SET, 0x682)                                                         \
    X(UM_A2M_PIP_MODE_REPORT, 0x683)                                                      \
    X(UM_REPEAT_MODE_CHANGE, 0x695)                                                       \
    X(UM_LIST_TOGGLE, 0x69A)                                                              \
    X(UM_KEY_FEEDBACK_REQ, 0x72C) /* to the interface manager: give the touch feedback */ \
    X(UM_TUNER_DEBUG, WM_USER + 1500)

enum : UINT {
#define HU_UNIT_MESSAGE_ENUM(name, value) name = value,
    HU_UNIT_MESSAGES(HU_UNIT_MESSAGE_ENUM)
#undef HU_UNIT_MESSAGE_ENUM
};

// Key event kinds in lParam of UM_SWC_HW_KEY.
enum : LPARAM {
    SWC_KIND_SHORT = 1,
    SWC_KIND_LONG = 2,
    SWC_KIND_STEP = 4,  // a step key (tune or preset up/down): once per press
};

// Steering-wheel and hardware key codes (wParam of UM_SWC_HW_KEY).
enum SWC_KEY_CODE : WPARAM {
    SWC_KEY_0 = 0,
    SWC_KEY_PRESET1 = 1,
    SWC_KEY_PRESET6 = 6,
    SWC_KEY_9 = 9,
    SWC_KEY_BAND = 11,
    SWC_KEY_DELETE = 13,
    SWC_KEY_PRESET_NEXT = 16,
    SWC_KEY_PRESET_PREV = 17,
    SWC_KEY_STEP_DOWN = 18,
    SWC_KEY_STEP_UP = 19,
    SWC_KEY_NUMPAD = 20,
    SWC_KEY_NUMPAD_CLOSE = 21,
    SWC_KEY_PLAY = 23,
    SWC_KEY_PREV_TRACK = 24,
    SWC_KEY_STOP = 25,
    SWC_KEY_NEXT_TRACK = 26,
    SWC_KEY_EJECT = 51,
    SWC_KEY_PRESET_NEXT_ANY = 52,
    SWC_KEY_PRESET_PREV_ANY = 53,
    SWC_KEY_APP = 54,
    SWC_KEY_CALL = 56,
    SWC_KEY_TUNE_UP = 57,
    SWC_KEY_TUNE_DOWN = 58,
    SWC_KEY_HANGUP = 62,
    SWC_KEY_LIST_TOGGLE = 64,
    SWC_KEY_AUTO_STORE = 65,
    SWC_KEY_CLEAR = 78,
};

// The popup screen's record: WM_COPYDATA with dwData CDS_POPUP_TEXT and 524 bytes.
inline constexpr ULONG_PTR CDS_POPUP_TEXT = 2;
inline constexpr size_t POPUP_TEXT_CHARS = 260;
#pragma pack(push, 1)
struct T_POPUP_TEXT {
    uint32_t appId;
    WCHAR text[POPUP_TEXT_CHARS];  // zero-terminated, zero after the terminator
};
#pragma pack(pop)
static_assert(sizeof(T_POPUP_TEXT) == 524);
static_assert(offsetof(T_POPUP_TEXT, text) == 4);

// Fills a popup record: at most 259 characters of `text`, terminated, the rest zero.
void MakePopupText(T_POPUP_TEXT& record, DWORD appId, const WCHAR* text);

// Shared registry values under HKEY_LOCAL_MACHINE.
inline constexpr const WCHAR* REG_KEY_SYSTEMINFO = u"SOFTWARE\\ZAL\\SYSTEM\\SystemInfo";
inline constexpr const WCHAR* REG_KEY_FACTORYINFO = u"SOFTWARE\\ZAL\\SYSTEM\\FactoryInfo";
inline constexpr const WCHAR* REG_APP_SHOW = u"APP_Show";
inline constexpr const WCHAR* REG_VIDEO_MODE = u"Video_Mode";
inline constexpr const WCHAR* REG_PIP_AVAILABLE = u"PIP_Available";
inline constexpr const WCHAR* REG_PIP_MODE = u"Pip_Mode";
inline constexpr const WCHAR* REG_MAIN_PIP_1_4_SUPPORTED = u"MAIN_PIP_1_4_Supported";
inline constexpr const WCHAR* REG_SAFE_DRIVE_MODE = u"Safe_Drive_Mode";
inline constexpr const WCHAR* REG_SYS_MUTE = u"Sys_Mute";
inline constexpr const WCHAR* REG_SYS_DISPLAY_GUI_LANG = u"Sys_Display_GUI_Lang";
inline constexpr const WCHAR* REG_BOARD_QX_PLUS = u"BOARD_QX_PLUS";
inline constexpr const WCHAR* REG_MODULE_KINDS = u"ModuleKinds";
inline constexpr const WCHAR* REG_RADIO = u"Radio";
inline constexpr const WCHAR* REG_RDS = u"Rds";
inline constexpr const WCHAR* REG_BUYER_INFO = u"BuyerInfo";
inline constexpr const WCHAR* REG_FUNC_INFO = u"FuncInfo";
inline constexpr const WCHAR* REG_CODE_PAGE = u"CodePage";
inline constexpr const WCHAR* REG_MICOM_OPTIONS = u"MicomOptions";
inline constexpr const WCHAR* REG_BTCVC = u"BTCVC";
inline constexpr const WCHAR* REG_BT_REMOTE_NAME = u"BtRemoteName";
inline constexpr const WCHAR* REG_KEY_VERSION = u"SOFTWARE\\ZAL\\SYSTEM\\VERSION";
inline constexpr const WCHAR* REG_VERSION_BLUETOOTH = u"BLUETOOTH";
// The Bluetooth program's key, shared with the phone-mirroring side.
inline constexpr const WCHAR* REG_KEY_BLUETOOTH = u"SOFTWARE\\ZAL\\Bluetooth";
inline constexpr const WCHAR* REG_BT_REMOTE_DEV_NUM = u"RemoteDevNum";
inline constexpr const WCHAR* REG_BT_REMOTE_DEV_ADDR_FORMAT = u"RemoteDevAddr_%d";
inline constexpr const WCHAR* REG_BT_CONNECTED_DEV_ADDR = u"ConnectedDevAddr";
inline constexpr const WCHAR* REG_BT_LOCAL_ADDR = u"BtLocalAddr";
inline constexpr const WCHAR* REG_BT_SERVER_ADDR = u"BtServerAddr";
inline constexpr const WCHAR* REG_MIRRORLINK_SHOW = u"MirrorLink_Show";

// Display-language rule: locale id to text index (0 English, 1 Korean, 2 Russian, 3 Spanish).
constexpr int LanguageIndexFromLangId(DWORD langId) {
    switch (langId) {
        case 1042:
            return 1;
        case 1049:
            return 2;
        case 3082:
            return 3;
        default:
            return 0;
    }
}
