#pragma once
// The messages of the Bluetooth module inside the link's frames: indication and command
// ids, result codes, profile codes and the states they carry, with their names for the
// log and whether the link handles an id it receives.
#include "ce/types.h"

namespace btlink {

// Indications (module to host).
enum : BYTE {
    BT_MSG_RES = 1,
    BT_INIT_RES = 3,
    BT_VERSION_RES = 5,
    BT_STATE_IND = 8,
    BT_LOCAL_ADDR_RES = 10,
    BT_LOCAL_NAME_IND = 13,
    BT_RMT_NAME_RES = 15,
    BT_PAIRED_DEVICE_NUM_RES = 17,
    BT_PAIRED_DEVICE_ADDR_RES = 19,
    BT_PIN_CODE_IND = 23,
    BT_PAIR_RSLT = 26,
    BT_CONNECT_CMLT = 28,
    BT_DISCONNECT_IND = 30,
    BT_CALL_STATE_IND = 33,
    BT_VOICE_CALL = 34,
    BT_EXTRA_PARAM_IND = 36,
    BT_INDICATOR_IND = 41,  // no name of its own on the module's side
    BT_CALLER_ID_IND = 46,
    BT_CALL_WAIT_IND = 52,
    BT_VOL_IND = 55,
    PB_STATE_IND = 56,  // data 0 the state; with downloading, 1-2 the entries announced
                        // (most significant byte first) when the module passes them on
    BT_PB_IND_START = 59,
    BT_PB_NAME_IND = 60,
    BT_PB_NUMBER_IND = 61,  // no name of its own on the module's side
    BT_PB_IND_END = 62,
    AV_STATE_IND = 63,
    BT_GET_CVC_PARAM_INDEX_IND = 73,
    BT_UART_IND = 74,
    BT_CONN_DEV_TBL_GET_ITEM_IND = 84,
    BT_CONN_DEV_TBL_GET_COUNT_IND = 86,
    BT_SMS_NEW_IND = 89,
    BT_SMS_MSG_IND = 90,
    BT_INQ_RSLT = 94,
    BT_INQ_CMLT = 95,
    BT_AVRCP_PLAYBACK_POS_CHANGED_IND = 100,
    BT_AVRCP_PLAYBACK_STATUS_CHANGED_IND = 101,
    BT_AVRCP_NOW_PLAYING_IND = 102,
    BT_AVRCP_NOW_PLAYING_IND2 = 103,
    BT_PB_TIME_IND = 117,
    BT_RMT_NAME_RES_CMLT = 121,
    BT_CONN_DEV_TBL_GET_ITEM_IND_CMLT = 128,
    BT_AUTO_CON_OPTION_IND = 130,
};

// Commands (host to module).
enum : BYTE {
    BT_INIT_REQ = 2,
    BT_VERSION_REQ = 4,
    BT_LOCAL_ADDR_REQ = 9,
    BT_LOCAL_NAME_SET_REQ = 12,
    BT_PAIRED_DEVICE_NUM_REQ = 16,
    BT_PAIRED_DEVICE_ADDR_REQ = 18,
    BT_CONN_DEV_TBL_DEL_REQ = 20,
    BT_PAIRED_DEL_ALL_REQ = 21,
    BT_PAIRING_START_REQ = 22,
    BT_PIN_CODE_RES = 24,
    BT_PAIRING_STOP_REQ = 25,
    BT_CONNECT_REQ = 27,
    BT_DISCONNECT_REQ = 29,
    BT_AUTO_CONNECT_REQ = 31,
    BT_AUTO_CONNECT_OFF_REQ = 32,
    BT_CALL_STATE_ACK_REQ = 40,  // no name of its own on the module's side
    BT_CALL_REQ = 43,
    BT_VOICE_RECOG_REQ = 44,
    BT_ACCEPT_CALL_REQ = 48,
    BT_HANGUP_REQ = 49,
    BT_CALL_TRANSFER = 50,
    BT_DTMF_REQ = 53,
    BT_VOL_SET_REQ = 54,
    BT_PB_DL_START = 57,
    BT_PB_DL_STOP = 58,
    BT_AVRCP_KEY_REQ = 64,
    BT_TEST_MODE_REQ = 66,
    BT_CALL_CONDITION_REQ = 68,
    BT_CVC_PARAM_REQ = 71,
    BT_CVC_NORMAL_BAND_REQ = 72,  // no name of its own on the module's side
    BT_CONN_DEV_TBL_DEL_ITEM_REQ = 81,
    BT_CONN_DEV_TBL_DEL_ALL_REQ = 82,
    BT_CONN_DEV_TBL_GET_ITEM_REQ = 83,
    BT_CONN_DEV_TBL_GET_COUNT_REQ = 85,
    BT_MIC_MUTE_REQ = 87,
    BT_INQ_REQ = 93,
    BT_PAIR_REQ = 97,
};

// Result codes of BT_MSG_RES (data byte 1).
enum : BYTE {
    RES_OK = 0,
    RES_INVALIED_STATUS = 1,
    RES_INVALIED_PARAM = 2,
    RES_UNKNOW_MSG = 3,
    RES_CAN_NOT_HANDLE_MSG = 4,
    RES_INVALID_PROFILE = 5,
};

// Profile codes; 0xFF in a command means all profiles.
enum : BYTE {
    bt_profile_none = 0,
    bt_profile_hf = 1,
    bt_profile_hs = 2,
    bt_profile_a2dp = 3,
    bt_profile_pbap = 4,
    bt_profile_opp = 5,
    bt_profile_6 = 6,
    bt_profile_all = 0xFF,
};

// Module states.
enum : BYTE {
    bt_state_uninit = 0,
    bt_state_init = 1,
    bt_state_connectable = 2,
    bt_state_pairable = 3,
    bt_state_sco_connected = 6,
};

// Call states.
enum : BYTE {
    bt_call_none = 0,
    bt_call_incoming_call = 1,
    bt_call_outgoing_call = 2,
    bt_call_active = 3,
};

// A2DP states.
enum : BYTE {
    bt_av_none = 0,
    bt_av_stop = 1,
    bt_av_streaming = 2,
    bt_av_pause = 3,
};

// Pairing results (BT_PAIR_RSLT).
enum : BYTE {
    bt_pair_failed = 0,
    bt_pair_success = 1,
    bt_pair_timeout = 2,
};

// Phone-book states (PB_STATE_IND).
enum : BYTE {
    bt_pb_none = 0,
    bt_pb_downloading = 1,
};

// How the link treats an id it receives.
enum class IndicationKind {
    Undefined,  // logged as not defined and dropped
    Ignored,    // dropped without a log line
    Handled,
};
IndicationKind BT_IndicationKind(BYTE id);

// The name of an indication or a command for the log; "" for an id neither uses.
const char* BT_MessageName(BYTE id);

// The log text that follows "[BT STD]  BT_MSG_RES::[%002X][%002d]" for a result code.
const char* BT_ResultText(BYTE result);

}  // namespace btlink
