#pragma once
// The link to the Bluetooth module on "COM2:": the port, the module's reset, a receive
// thread that cuts the line into frames and dispatches each one, and a send thread that
// writes the queued command frames whole, once and in order. The link keeps the records
// the screens read and reports to the frame window with WM_BT_CALL_STATE (sent) and
// WM_BT_STATE (posted).
#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "system/BtFrame.h"
#include "system/BtMessages.h"
#include "PbFiles.h"
#include "ce/types.h"

inline constexpr UINT WM_BT_CALL_STATE = 0x5F4;
inline constexpr UINT WM_BT_STATE = 0x5F5;
inline constexpr UINT_PTR TIMER_BT_PAIRED_LIST = 33;

namespace btlink {

inline constexpr size_t BT_PAIRED_MAX = 8;
inline constexpr size_t BT_INQUIRY_MAX = 10;
inline constexpr size_t BT_RMT_NAME_MAX = 30;

enum : DWORD { INT_ZAL_MIC = 0, EXT_MRV_MIC = 1, EXT_ZAL_MIC = 2 };

// In-memory records: natural alignment.
// The state and profile flags are written by the link's receive thread and read by the
// screens' thread at any time: each is atomic.
struct T_BT_SETUP_INFO {
    std::atomic<BYTE> state = bt_state_uninit;
    WCHAR version[20] = {};
    WCHAR bt_local_name[20] = {};
    BYTE local_addr[6] = {};
    std::atomic<BYTE> hf = 0, hs = 0, a2dp = 0, pbap = 0, opp = 0, profile6 = 0;
    std::atomic<BYTE> av_state = bt_av_none;

    // Back to the values of a link that has not started.
    void Reset() {
        state = bt_state_uninit;
        std::fill(std::begin(version), std::end(version), WCHAR{});
        std::fill(std::begin(bt_local_name), std::end(bt_local_name), WCHAR{});
        std::fill(std::begin(local_addr), std::end(local_addr), BYTE{});
        for (auto* flag : {&hf, &hs, &a2dp, &pbap, &opp, &profile6}) *flag = 0;
        av_state = bt_av_none;
    }
};
struct T_BT_CALL_INFO {
    std::atomic<BYTE> state = bt_call_none;  // written by the receive thread, read anywhere
    WCHAR indicator[22] = {};
    WCHAR caller_num[20] = {};
    WCHAR caller_name[23] = {};

    void Reset() {
        state = bt_call_none;
        std::fill(std::begin(indicator), std::end(indicator), WCHAR{});
        std::fill(std::begin(caller_num), std::end(caller_num), WCHAR{});
        std::fill(std::begin(caller_name), std::end(caller_name), WCHAR{});
    }
};
struct T_BT_PAIRED_LIST {
    BYTE count = 0;
    BYTE received = 0;
    WCHAR name[BT_PAIRED_MAX][20] = {};
    BYTE addr[BT_PAIRED_MAX][6] = {};
    T_BT_DEVICE_INFO device;
    BYTE inquiry[BT_INQUIRY_MAX][6] = {};
    BYTE rmt_name[BT_RMT_NAME_MAX] = {};
    BYTE rmt_name_len = 0;
    BYTE inquiry_count = 0;
    BYTE item_index = 0;
    BYTE request_index = 0;
};

// The records the screens read (written by the receive thread).
extern T_BT_SETUP_INFO setup_info;
extern T_BT_CALL_INFO call_info;
extern T_BT_PAIRED_LIST paired_list;
// The connected device's record (`paired_list.device`) is written by the receive thread under
// this lock; the screens read it through a copy.
std::mutex& DeviceLock();
T_BT_DEVICE_INFO ConnectedDevice();
extern CPhoneBook phone_book;
// Factory settings read when the link opens.
extern DWORD g_codePage;
extern DWORD g_cvcMode;
extern WCHAR g_localname[16];
extern DWORD g_newFirmware;

// Where the link's reports go instead of a window (tests and tools without windows):
// (message, wParam, lParam); WM_BT_CALL_STATE is called on the receive thread.
using ReportSink = std::function<void(UINT, WPARAM, LPARAM)>;
void BT_SetReportSink(ReportSink sink);

// What the link's watch allows a bad line (BT_Watch).
inline constexpr DWORD BT_PB_STALL_MS = 10000;      // a download without progress
inline constexpr DWORD BT_RING_SILENCE_MS = 10000;  // a ringing call the module stopped repeating
// WM_BT_STATE (BT_REPORT_PB_FAILED, entries received): a download was given up.
inline constexpr WPARAM BT_REPORT_PB_FAILED = 200;
// WM_BT_STATE (BT_REPORT_PB_INCOMPLETE, entries received), in place of PB_STATE_IND 0: a
// download ended, but entries were dropped as garbled, the line dropped bytes while it ran,
// or fewer entries came than the phone announced; its file went, the stored list stays.
inline constexpr WPARAM BT_REPORT_PB_INCOMPLETE = 201;

// The PIN answered to the module's PIN request: four decimal digits ("0000" unless set).
// False, and nothing changed, for anything else.
bool BT_SetPinCode(const char* pin);

}  // namespace btlink

BOOL BT_OpenPort();
BOOL BT_ClosePort();
void BT_SetGUIHandle(HWND hwnd);
BOOL BT_SendMsg(BYTE id, BYTE len, const BYTE* data);
BOOL BT_SendRecord(const btlink::T_BT_SEND_RECORD& record);
BOOL BT_ResetModule();
void BT_Dispatch(const btlink::T_BT_MSG& frame);
// The watch over what a bad line may have swallowed, run once a second with the platform
// clock (by the frame; tests call it themselves):
// - a phone-book download (from its start command, or from the module's downloading state
//   when the phone pushes one) that has received no phone-book frame for BT_PB_STALL_MS
//   is given up:
//   the module is told to stop, the download's "\Temp\" file goes and the stored list
//   stays, the frames still on their way are dropped until the next download starts, and
//   WM_BT_STATE (BT_REPORT_PB_FAILED, entries received) is posted;
// - a call that rings without the module repeating its incoming state for
//   BT_RING_SILENCE_MS has ended: the call state becomes none and the frame hears it as
//   it hears the module's state 0.
// (A call also ends when the module reports its init or connectable state, which it never
// is during a call: that report may come when the call's own end was lost.)
void BT_Watch(DWORD now);
BOOL SetRegWriteVersion(const WCHAR* version, const BYTE* addr);
void GetRegCodePage();
DWORD GetQXOption();
DWORD GetMicomOptions();
void CVC_PARAM_CHOOSE();
void BT_ChooseCvcBand(BYTE band, BYTE index);
void BT_SetMicCvc();
void BT_SetLocalName();
void BT_SendAvrcpKey(BYTE key, BYTE state);
void BT_RequestPairedList();
void BT_GetDevName();
