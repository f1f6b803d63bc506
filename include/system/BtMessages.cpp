// The catalogue of the module's ids.
#include "system/BtMessages.h"

namespace btlink {
namespace {

struct Entry {
    BYTE id;
    const char* name;
    IndicationKind kind;  // as received; Undefined for pure commands
};

constexpr IndicationKind H = IndicationKind::Handled;
constexpr IndicationKind I = IndicationKind::Ignored;
constexpr IndicationKind U = IndicationKind::Undefined;

constexpr Entry kEntries[] = {
    {1, "BT_MSG_RES", H},
    {2, "BT_INIT_REQ", U},
    {3, "BT_INIT_RES", H},
    {4, "BT_VERSION_REQ", U},
    {5, "BT_VERSION_RES", H},
    {8, "BT_STATE_IND", H},
    {9, "BT_LOCAL_ADDR_REQ", U},
    {10, "BT_LOCAL_ADDR_RES", H},
    {12, "BT_LOCAL_NAME_SET_REQ", U},
    {13, "BT_LOCAL_NAME_IND", H},
    {15, "BT_RMT_NAME_RES", H},
    {16, "BT_PAIRED_DEVICE_NUM_REQ", U},
    {17, "BT_PAIRED_DEVICE_NUM_RES", H},
    {18, "BT_PAIRED_DEVICE_ADDR_REQ", U},
    {19, "BT_PAIRED_DEVICE_ADDR_RES", H},
    {20, "BT_CONN_DEV_TBL_DEL_REQ", U},
    {21, "BT_PAIRED_DEL_ALL_REQ", U},
    {22, "BT_PAIRING_START_REQ", U},
    {23, "BT_PIN_CODE_IND", H},
    {24, "BT_PIN_CODE_RES", U},
    {25, "BT_PAIRING_STOP_REQ", U},
    {26, "BT_PAIR_RSLT", H},
    {27, "BT_CONNECT_REQ", U},
    {28, "BT_CONNECT_CMLT", H},
    {29, "BT_DISCONNECT_REQ", U},
    {30, "BT_DISCONNECT_IND", H},
    {31, "BT_AUTO_CONNECT_REQ", U},
    {32, "BT_AUTO_CONNECT_OFF_REQ", U},
    {33, "BT_CALL_STATE_IND", H},
    {34, "BT_VOICE_CALL", H},
    {35, "", I},
    {36, "BT_EXTRA_PARAM_IND", H},
    {38, "", I},
    {39, "", I},
    {40, "BT_CALL_STATE_ACK_REQ", U},
    {41, "BT_INDICATOR_IND", H},
    {42, "", I},
    {43, "BT_CALL_REQ", U},
    {44, "BT_VOICE_RECOG_REQ", U},
    {45, "", I},
    {46, "BT_CALLER_ID_IND", H},
    {47, "", I},
    {48, "BT_ACCEPT_CALL_REQ", U},
    {49, "BT_HANGUP_REQ", U},
    {50, "BT_CALL_TRANSFER", U},
    {52, "BT_CALL_WAIT_IND", H},
    {53, "BT_DTMF_REQ", U},
    {54, "BT_VOL_SET_REQ", U},
    {55, "BT_VOL_IND", H},
    {56, "PB_STATE_IND", H},
    {57, "BT_PB_DL_START", U},
    {58, "BT_PB_DL_STOP", U},
    {59, "BT_PB_IND_START", H},
    {60, "BT_PB_NAME_IND", H},
    {61, "BT_PB_NUMBER_IND", H},
    {62, "BT_PB_IND_END", H},
    {63, "AV_STATE_IND", H},
    {64, "BT_AVRCP_KEY_REQ", U},
    {66, "BT_TEST_MODE_REQ", U},
    {68, "BT_CALL_CONDITION_REQ", U},
    {71, "BT_CVC_PARAM_REQ", U},
    {72, "BT_CVC_NORMAL_BAND_REQ", U},
    {73, "BT_GET_CVC_PARAM_INDEX_IND", H},
    {74, "BT_UART_IND", H},
    {79, "", I},
    {81, "BT_CONN_DEV_TBL_DEL_ITEM_REQ", U},
    {82, "BT_CONN_DEV_TBL_DEL_ALL_REQ", U},
    {83, "BT_CONN_DEV_TBL_GET_ITEM_REQ", U},
    {84, "BT_CONN_DEV_TBL_GET_ITEM_IND", H},
    {85, "BT_CONN_DEV_TBL_GET_COUNT_REQ", U},
    {86, "BT_CONN_DEV_TBL_GET_COUNT_IND", H},
    {87, "BT_MIC_MUTE_REQ", U},
    {89, "BT_SMS_NEW_IND", H},
    {90, "BT_SMS_MSG_IND", H},
    {93, "BT_INQ_REQ", U},
    {94, "BT_INQ_RSLT", H},
    {95, "BT_INQ_CMLT", H},
    {97, "BT_PAIR_REQ", U},
    {100, "BT_AVRCP_PLAYBACK_POS_CHANGED_IND", H},
    {101, "BT_AVRCP_PLAYBACK_STATUS_CHANGED_IND", H},
    {102, "BT_AVRCP_NOW_PLAYING_IND", H},
    {103, "BT_AVRCP_NOW_PLAYING_IND", H},
    {117, "BT_PB_TIME_IND", H},
    {121, "BT_RMT_NAME_RES_CMLT", H},
    {128, "BT_CONN_DEV_TBL_GET_ITEM_IND_CMLT", H},
    {130, "BT_AUTO_CON_OPTION_IND", H},
};

const Entry* Find(BYTE id) {
    for (const Entry& e : kEntries)
        if (e.id == id) return &e;
    return nullptr;
}

}  // namespace

IndicationKind BT_IndicationKind(BYTE id) {
    const Entry* e = Find(id);
    return e ? e->kind : IndicationKind::Undefined;
}

const char* BT_MessageName(BYTE id) {
    const Entry* e = Find(id);
    return e ? e->name : "";
}

const char* BT_ResultText(BYTE result) {
    switch (result) {
        case RES_OK:
            return "::RES_OK\n";
        case RES_INVALIED_STATUS:
            return "::RES_INVALIED_STATUS\r\n";
        case RES_INVALIED_PARAM:
            return "::RES_INVALIED_PARAM\r\n";
        case RES_UNKNOW_MSG:
            return "::RES_UNKNOW_MSG\r\n";
        case RES_CAN_NOT_HANDLE_MSG:
            return "::RES_CAN_NOT_HANDLE_MSG\r\n";
        case RES_INVALID_PROFILE:
            return "::RES_INVALID_PROFILE\r\n";
        default:
            return "::ERROR\r\n";
    }
}

}  // namespace btlink
