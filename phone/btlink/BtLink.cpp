// The link's port, threads, reset and the handshake with the module.
#include "BtLink.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "BtLinkInternal.h"
#include "system/BtLog.h"
#include "ce/clock.h"
#include "ce/codepage.h"
#include "ce/devices.h"
#include "ce/message.h"
#include "ce/registry.h"
#include "ce/serial.h"
#include "ce/text.h"
#include "ce/wstring.h"
#include "system/BoardGpio.h"
#include "system/UnitProtocol.h"

namespace btlink {

// BT_ResetModule puts the state member back to bt_state_uninit before it pulls the reset line.
T_BT_SETUP_INFO setup_info;
T_BT_CALL_INFO call_info;
T_BT_PAIRED_LIST paired_list;

// The mutex is a function-local static, built on the first call, so code that runs during static
// initialisation can use it too.
std::mutex& DeviceLock() {
    static std::mutex lock;
    return lock;
}

// Hands back a copy made under DeviceLock, so the caller can read it after the lock is gone. A
// writer must hold the same lock, or the copy may mix old and new fields.
T_BT_DEVICE_INFO ConnectedDevice() {
    std::lock_guard guard(DeviceLock());
    return paired_list.device;
}
CPhoneBook phone_book;
DWORD g_codePage = 0;
DWORD g_cvcMode = 0;
// Holds at most 15 characters and the closing zero; an empty text means no name was read, and
// BT_SetLocalName then leaves the module's name alone.
WCHAR g_localname[16] = {};
// Set by SetRegWriteVersion from the version text. Until that has run it is 0, and
// BT_ChooseCvcBand and BT_RequestPairedList use the older requests.
DWORD g_newFirmware = 0;

namespace {

std::mutex g_reportLock;
ReportSink g_reportSink;
HWND h_GUIHandle = nullptr;
// Four digits and a closing zero. This value stands until BT_SetPinCode accepts another.
char g_pin[5] = "0000";

// The port and the two threads.
struct Link {
    HANDLE port = INVALID_HANDLE_VALUE;
    // Keeps both loops going. It is cleared under queueLock, though the loops also read it without
    // the lock, hence the atomic.
    std::atomic<bool> running{false};
    std::thread receiver;
    std::thread sender;
    std::mutex queueLock;
    std::condition_variable queueWake;
    // Frames waiting for SendLoop, oldest first. While the threads run, it is touched under
    // queueLock.
    std::deque<T_BT_MSG> queue;
    BtFrameReader reader;
};
Link g_link;

}  // namespace

// A report sink, when set, takes the place of the window message. With neither a sink nor a window
// the report is dropped.
void Post(WPARAM w, LPARAM l) {
    std::unique_lock guard(g_reportLock);
    if (g_reportSink) {
        // The sink is copied and the lock released before the call, so a sink may itself call Post
        // or BT_SetReportSink without locking g_reportLock twice.
        ReportSink sink = g_reportSink;
        guard.unlock();
        sink(WM_BT_STATE, w, l);
        return;
    }
    if (h_GUIHandle) PostMessageW(h_GUIHandle, WM_BT_STATE, w, l);
}

// The frame reads the call state before the receive thread goes on; a frame that does not
// answer within the time-out does not stop the link.
void SendCallState(WPARAM w, LPARAM l) {
    std::unique_lock guard(g_reportLock);
    if (g_reportSink) {
        ReportSink sink = g_reportSink;
        guard.unlock();
        sink(WM_BT_CALL_STATE, w, l);
        return;
    }
    DWORD_PTR result = 0;
    if (h_GUIHandle)
        SendMessageTimeoutW(h_GUIHandle, WM_BT_CALL_STATE, w, l, SMTO_NORMAL, 2000, &result);
}

// Turns Latin-1 bytes into zero-terminated text and zeroes the rest of the buffer. With units at
// 20, at most 19 bytes are taken. units must be at least 1, since units - 1 would wrap round at 0.
// Text that cannot be converted gives an empty string.
void Widen(WCHAR* out, size_t units, std::span<const BYTE> bytes) {
    const std::u16string wide =
        ce::widen({reinterpret_cast<const char*>(bytes.data()), std::min(bytes.size(), units - 1)},
                  ce::kLatin1)
            .value_or(u"");
    std::fill(std::copy(wide.begin(), wide.end(), out), out + units, u'\0');
}

std::string Narrow(const WCHAR* text, size_t units) {
    return ce::to_utf8(std::u16string_view(text, ce::wide_length(text, units)));
}

size_t LineDamage() {
    return g_link.reader.Damaged();
}

const char* PinCode() {
    return g_pin;
}
HWND GuiHandle() {
    return h_GUIHandle;
}

namespace {
void ReceiveLoop();
void SendLoop();

}  // namespace

void BT_SetReportSink(ReportSink sink) {
    std::lock_guard guard(g_reportLock);
    g_reportSink = std::move(sink);
}

// Takes exactly four decimal digits; anything else, null included, returns false and keeps the old
// code.
bool BT_SetPinCode(const char* pin) {
    if (!pin || std::strlen(pin) != 4) return false;
    for (int i = 0; i < 4; ++i)
        if (pin[i] < '0' || pin[i] > '9') return false;
    // Five bytes, so the closing zero is copied with the digits.
    std::memcpy(g_pin, pin, 5);
    return true;
}

namespace {

// Body of the receive thread. It resets the module first, then waits for received bytes and feeds
// them to the frame reader. BT_Dispatch runs on this thread, so a slow handler holds up reading.
void ReceiveLoop() {
    BT_ResetModule();
    while (g_link.running) {
        DWORD events = 0;
        if (!WaitCommEvent(g_link.port, &events, nullptr)) {
            // BT_ClosePort clears the flag before it ends the wait, so a wait that ends because of
            // closing leaves the loop here. Other failures pause briefly, which keeps a lasting
            // error from spinning the thread.
            if (!g_link.running) break;
            Sleep(10);
            continue;
        }
        if (!(events & EV_RXCHAR)) continue;
        // One event can stand for many bytes, so the input queue is drained before the next wait.
        // With 1200 bytes queued and no more arriving, the reads take 512, 512 and 176.
        for (;;) {
            COMSTAT stat{};
            DWORD errors = 0;
            // Gives the number of queued bytes and also clears a line error, which could otherwise
            // hold up further reads and writes.
            ClearCommError(g_link.port, &errors, &stat);
            if (stat.cbInQue == 0) break;
            BYTE buffer[512];
            DWORD want = std::min<DWORD>(stat.cbInQue, sizeof buffer), got = 0;
            if (!ReadFile(g_link.port, buffer, want, &got, nullptr)) {
                PurgeComm(g_link.port, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR);
                ClearCommError(g_link.port, &errors, nullptr);
                break;
            }
            if (got == 0) break;
            g_link.reader.Feed(std::span(buffer, got), [](const T_BT_MSG& f) { BT_Dispatch(f); });
        }
    }
}

// Body of the send thread. It sleeps until a frame is queued or the link stops. Stopping wins over
// a filled queue, so frames still waiting at that point are not sent.
void SendLoop() {
    for (;;) {
        T_BT_MSG frame;
        {
            std::unique_lock guard(g_link.queueLock);
            g_link.queueWake.wait(guard, [] { return !g_link.running || !g_link.queue.empty(); });
            if (!g_link.running) return;
            // The frame is copied out and the lock released before writing, so a slow port does
            // not hold up Enqueue.
            frame = g_link.queue.front();
            g_link.queue.pop_front();
        }
        // Each frame goes whole: a short write goes on with the rest.
        auto bytes = FrameBytes(frame);
        size_t at = 0;
        while (at < bytes.size() && g_link.running) {
            DWORD written = 0;
            // If 5 bytes of a 12-byte frame are written, the next pass starts at byte 5 with 7
            // left. A failed write, or one that takes nothing, ends this frame; without the zero
            // test the loop could repeat for ever.
            if (!WriteFile(g_link.port, bytes.data() + at, static_cast<DWORD>(bytes.size() - at),
                           &written, nullptr) ||
                written == 0)
                break;
            at += written;
        }
    }
}

LONG OpenKey(const WCHAR* path, REGSAM access, HKEY* key) {
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, access, key);
}

// Returns 0 for a missing key, a missing value or a type other than REG_DWORD. ok tells a stored 0
// from a failed read.
DWORD ReadDword(const WCHAR* keyPath, const WCHAR* value, bool* ok) {
    HKEY key;
    *ok = false;
    if (OpenKey(keyPath, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    DWORD data = 0, size = sizeof data, type = 0;
    LONG rc = RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
    RegCloseKey(key);
    *ok = rc == ERROR_SUCCESS && type == REG_DWORD;
    return *ok ? data : 0;
}

void Enqueue(const T_BT_MSG& frame) {
    {
        std::lock_guard guard(g_link.queueLock);
        // Tested under the lock that BT_ClosePort holds while clearing the flag, so no frame joins
        // the queue once the link is stopping. Such a frame is dropped without a report to the
        // caller.
        if (!g_link.running) return;
        g_link.queue.push_back(frame);
    }
    g_link.queueWake.notify_one();
}

}  // namespace
}  // namespace btlink

using namespace btlink;

// Clears the three settings first, then reads each value on its own, so one that is missing or of
// the wrong type stays 0 or empty without stopping the others.
void GetRegCodePage() {
    g_codePage = 0;
    g_cvcMode = 0;
    std::fill(std::begin(g_localname), std::end(g_localname), u'\0');
    HKEY key;
    if (OpenKey(REG_KEY_FACTORYINFO, KEY_READ, &key) != ERROR_SUCCESS) {
        BtLog("[BT_STD] Error_regster_key::GetRegCodePage::Can't find Key\n");
        return;
    }
    DWORD data = 0, size = sizeof data, type = 0;
    if (RegQueryValueExW(key, REG_CODE_PAGE, nullptr, &type, reinterpret_cast<BYTE*>(&data),
                         &size) == ERROR_SUCCESS &&
        type == REG_DWORD) {
        g_codePage = data;
        BtLog("[BT STD]  Success Register Control:BT_REG_CODEPAGE[%d] [%d]\n",
              static_cast<int>(data), static_cast<int>(size));
    } else {
        BtLog("[BT STD]  Error Register Control:BT_REG_CODEPAGE\n");
    }
    // The query before wrote its own data length into size, so it must be set again for each
    // value.
    size = sizeof data;
    if (RegQueryValueExW(key, REG_BTCVC, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD) {
        g_cvcMode = data;
        BtLog("[BT STD]  Success Register Control:FACTORY_REG_KEY_NAME_BTCVC[%d] [%d]\n",
              static_cast<int>(data), static_cast<int>(size));
    } else {
        BtLog("[BT STD]  Error Register Control:FACTORY_REG_KEY_NAME_BTCVC\n");
    }
    WCHAR name[32] = {};
    // The limit is 62 bytes, or 31 characters, which leaves the last zero of name in place even if
    // the stored text has no terminator. A longer value makes the query fail, and g_localname
    // stays empty.
    size = sizeof name - sizeof(WCHAR);  // at most 30 bytes and a terminator
    if (RegQueryValueExW(key, REG_BT_REMOTE_NAME, nullptr, &type, reinterpret_cast<BYTE*>(name),
                         &size) == ERROR_SUCCESS &&
        type == REG_SZ) {
        std::u16string text(name, ce::wide_length(name, 31));
        // Cut to 15 so that the last of the 16 zeroed places still ends the text.
        text.resize(std::min<size_t>(text.size(), 15));
        std::copy(text.begin(), text.end(), g_localname);
        BtLog("[BT STD]  Success Register Control:BT_REG_DEV_NAME[%s] [%d]\n",
              ce::to_utf8(text).c_str(), static_cast<int>(size));
    } else {
        BtLog("[BT STD]  Error Register Control:BT_REG_DEV_NAME\n");
    }
    RegCloseKey(key);
    phone_book.m_codePage = g_codePage;
}

// A failed read is logged and gives 0, which BT_SetMicCvc treats the same as a stored 0.
DWORD GetQXOption() {
    bool ok = false;
    DWORD v = ReadDword(REG_KEY_SYSTEMINFO, REG_BOARD_QX_PLUS, &ok);
    if (!ok) BtLog("!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!! [%s] error\n", "GetQXOption");
    return v;
}

DWORD GetMicomOptions() {
    bool ok = false;
    return ReadDword(REG_KEY_FACTORYINFO, REG_MICOM_OPTIONS, &ok);
}

// Saves the version and the address under two separate keys. A missing version key makes the
// result FALSE, but the address is still written. A value that fails to write shows up in the log
// and not in the result.
BOOL SetRegWriteVersion(const WCHAR* version, const BYTE* addr) {
    BOOL result = TRUE;
    HKEY key;
    if (OpenKey(REG_KEY_VERSION, KEY_WRITE, &key) != ERROR_SUCCESS) {
        BtLog("[BT_STD] Error_regster_key::SetRegWriteVersion::Can't find Key\n");
        result = FALSE;
    } else {
        size_t n = ce::wide_length(version, 20);
        // The size of a REG_SZ value is in bytes and counts the terminator: 6 characters make 14
        // bytes. The version text must therefore have its closing zero right after the n
        // characters.
        LONG rc = RegSetValueExW(key, REG_VERSION_BLUETOOTH, 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(version),
                                 static_cast<DWORD>((n + 1) * sizeof(WCHAR)));
        BtLog(rc == ERROR_SUCCESS ? "[BT STD]  Success Register Write : BT_REG_VER\n"
                                  : "[BT STD]  Error Register Write : BT_REG_VER\n");
        RegCloseKey(key);
        std::u16string_view text(version, n);
        // A part match is enough: "v02.001" and "v03.01" count as new, "v02.10" does not. This is
        // decided even if the registry write above failed.
        g_newFirmware = text.find(u"v02.00") != text.npos || text.find(u"v03.0") != text.npos;
        BtLog(g_newFirmware ? "Firmware Version -- NEW --\n" : "Firmware Version -- OLD --\n");
    }
    // The test on the first two bytes picks the log text; the address is written below either way.
    if (addr[0] || addr[1])
        BtLog("[BT_STD]  Get Address local[%02X:%02X:%02X:%02X:%02X:%02X]\n", addr[0], addr[1],
              addr[2], addr[3], addr[4], addr[5]);
    else
        BtLog("[BT_STD]  Error Address local[%02X:%02X:%02X:%02X:%02X:%02X]\n", addr[0], addr[1],
              addr[2], addr[3], addr[4], addr[5]);
    if (OpenKey(REG_KEY_BLUETOOTH, KEY_WRITE, &key) != ERROR_SUCCESS) {
        BtLog("[BT_STD] Error_regster_key::SetRegWriteAddr::Can't find Key\n");
        return FALSE;
    }
    std::u16string text = PB_AddrText(addr);
    LONG rc = RegSetValueExW(key, REG_BT_LOCAL_ADDR, 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
    BtLog(rc == ERROR_SUCCESS ? "[BT STD]  Success Register Write : BT_REG_ADDR\n"
                              : "[BT STD]  Error Register Write : BT_REG_ADDR\n");
    RegCloseKey(key);
    return result;
}

// Sets up the port through a local handle and hands it to g_link when the required steps have
// worked, so a failed opening leaves the link closed and can be tried again.
BOOL BT_OpenPort() {
    if (g_link.running) {  // one link: a second opening keeps the first
        BtLog("[BT STD]  BT_OpenPort: the link is open already\n");
        return TRUE;
    }
    g_link.port = INVALID_HANDLE_VALUE;
    GetRegCodePage();
    BtLog("[BT STD]  BT_OpenPort name[%s] codepage[%d] cvc[%d]\n", Narrow(g_localname, 16).c_str(),
          static_cast<int>(g_codePage), static_cast<int>(g_cvcMode));
    HANDLE port = CreateFileW(u"COM2:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        BtLog("[BT STD]  BT_OpenPort: COM2: does not open\n");
        return FALSE;
    }
    auto fail = [&](const char* what) {
        BtLog("[BT STD]  BT_OpenPort: %s failed\n", what);
        CloseHandle(port);
        return FALSE;
    };
    if (!SetCommMask(port, EV_RXCHAR | EV_TXEMPTY)) return fail("SetCommMask");
    SetupComm(port, 51200, 51200);
    PurgeComm(port, PURGE_TXCLEAR);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // The current settings are read first, so the fields not set below keep the driver's values.
    if (!GetCommState(port, &dcb)) return fail("GetCommState");
    dcb.BaudRate = CBR_115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    if (!SetCommState(port, &dcb)) return fail("SetCommState");
    COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, 0};  // reads return what is queued
    SetCommTimeouts(port, &timeouts);
    g_link.port = port;
    g_link.reader.Reset();
    g_link.queue.clear();
    // Must be set before the threads start, since both loops end when they find it false. The
    // reader and queue are cleared before that too, while no thread uses them.
    g_link.running = true;
    // The module reset happens on this thread, so BT_OpenPort can return before the module is out
    // of reset.
    g_link.receiver = std::thread(ReceiveLoop);
    g_link.sender = std::thread(SendLoop);
    return TRUE;
}

// Stops both threads, then closes the port; closing a closed link returns TRUE. It must not be
// called from the receive or send thread, as a thread cannot join itself. The joins are also
// needed before reopening, because assigning to a std::thread that is still joinable ends the
// program.
BOOL BT_ClosePort() {
    if (!g_link.running && g_link.port == INVALID_HANDLE_VALUE) return TRUE;
    {
        // The lock keeps the change from falling between the sender's test of the flag and its
        // going to sleep, where the wake-up would be lost.
        std::lock_guard guard(g_link.queueLock);
        g_link.running = false;
    }
    g_link.queueWake.notify_all();
    BOOL ok = TRUE;
    if (g_link.port != INVALID_HANDLE_VALUE) {
        SetCommMask(g_link.port, 0);  // a pending wait returns
        // The port was opened with no time limit on writes, so a stuck write has to be aborted
        // here or the join below could wait for ever.
        PurgeComm(g_link.port, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    }
    if (g_link.receiver.joinable()) g_link.receiver.join();
    if (g_link.sender.joinable()) g_link.sender.join();
    // Closed after the joins, so neither loop is left using a closed handle.
    if (g_link.port != INVALID_HANDLE_VALUE && !CloseHandle(g_link.port)) ok = FALSE;
    g_link.port = INVALID_HANDLE_VALUE;
    g_link.queue.clear();
    return ok;
}

// A null handle turns the window messages off; a report sink, if set, goes on working.
void BT_SetGUIHandle(HWND hwnd) {
    h_GUIHandle = hwnd;
    BtLog("[BT STD]  BT_SetGUIHandle[%p]\n", static_cast<void*>(hwnd));
}

// TRUE means the frame was built and passed on, not that it was sent: Enqueue drops it when the
// link is not running.
BOOL BT_SendMsg(BYTE id, BYTE len, const BYTE* data) {
    std::optional<T_BT_MSG> frame = BuildFrame(id, len, data);
    if (!frame) {
        BtLog("[BT STD]  BT_SendMsg refused: id[%d] len[%d]\n", id, len);
        return FALSE;
    }
    // Called before the frame is queued, so an answer to this frame cannot arrive before the watch
    // is told of the command.
    WatchCommand(id);
    Enqueue(*frame);
    return TRUE;
}

BOOL BT_SendRecord(const T_BT_SEND_RECORD& record) {
    // Results of an earlier inquiry are wiped before the new one starts, so the two do not mix.
    if (record.id == BT_INQ_REQ) std::memset(paired_list.inquiry, 0, sizeof paired_list.inquiry);
    return BT_SendMsg(record.id, record.len, record.data);
}

namespace {
// Opens the board driver for this one change and closes it again. FALSE means that the driver did
// not open or refused the request.
BOOL GpioSet(BYTE level) {
    HANDLE h = CreateFileW(ZAL_BOARD_DRIVER, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FALSE;
    T_ZAL_GPIO gpio{level, GPIO_PORT_BT_RESET, {0, 0}, GPIO_MASK_BT_RESET};
    DWORD out = 0, returned = 0;
    BOOL ok = DeviceIoControl(h, IOCTL_ZAL_GPIO_SET, &gpio, sizeof gpio, &out, sizeof out,
                              &returned, nullptr);
    CloseHandle(h);
    return ok;
}
}  // namespace

// Drives the reset line to 0 for 100 ms and then to 1. The result covers the second step alone; a
// failure of the first is not reported.
BOOL BT_ResetModule() {
    setup_info.state = bt_state_uninit;
    GpioSet(0);
    Sleep(100);
    return GpioSet(1);
}

void BT_SetLocalName() {
    std::u16string_view want(g_localname, ce::wide_length(g_localname, 16));
    std::u16string_view have(setup_info.bt_local_name,
                             ce::wide_length(setup_info.bt_local_name, 20));
    // Nothing is sent when no name was configured or the module already has it.
    if (want.empty() || want == have) return;
    BtLog("setup_info.bt_local_name [%s]\n", ce::to_utf8(have).c_str());
    BtLog("g_localname [%s]\n", ce::to_utf8(want).c_str());
    BYTE data[15];
    size_t n = std::min<size_t>(want.size(), 15);
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<BYTE>(want[i]);
    BT_SendMsg(BT_LOCAL_NAME_SET_REQ, static_cast<BYTE>(n), data);
    BtLog("[BT STD]  WriteLocalName [%s] [%d]\n", ce::to_utf8(want).c_str(), static_cast<int>(n));
    Sleep(20);
}

// Mode 1 gives slot 4, mode 2 gives slot 5, and other modes, including a missing setting, give
// slot 0.
void CVC_PARAM_CHOOSE() {
    BYTE slot = g_cvcMode == 1 ? 4 : g_cvcMode == 2 ? 5 : 0;
    BtLog("[BT STD]  CVC_PARAM_CHOOSE[%d]->[%d Slot]\n", static_cast<int>(g_cvcMode), slot);
    BT_SendMsg(BT_CVC_PARAM_REQ, 1, &slot);
}

// Older firmware gets the one-byte request from CVC_PARAM_CHOOSE, and band and index are ignored.
// An unknown band changes the log text but is still sent.
void BT_ChooseCvcBand(BYTE band, BYTE index) {
    if (!g_newFirmware) {
        CVC_PARAM_CHOOSE();
        return;
    }
    const char* name = band == 0 ? "wide band" : band == 1 ? "normal band" : "unknow";
    BtLog("[BT STD]  CVC_PARAM_CHOOSE_%s ->[%d Slot]\n", name, index);
    // The index goes first on the line, the reverse of the parameter order.
    BYTE data[2] = {index, band};
    BT_SendMsg(BT_CVC_PARAM_REQ, 2, data);
}

void BT_SetMicCvc() {
    BYTE value;
    switch (g_cvcMode) {
        case INT_ZAL_MIC:
            // The QX option is looked at first; the micom options count when it is 0. The mask
            // drops the middle bits: 0x1A05 becomes 0x1005 and gives 3, while 0x2005 stays as it
            // is and gives 5. A failed read of the options is 0 and also gives 5.
            value = GetQXOption() ? 8 : (GetMicomOptions() & 0x700F) == 0x1005 ? 3 : 5;
            BtLog("[BT STD]  INT_ZAL_MIC[ZAL_CVC:%d] change value [ %d ]  !!!Key Type [%x]\n",
                  static_cast<int>(g_cvcMode), value, 0);
            break;
        case EXT_MRV_MIC:
        case EXT_ZAL_MIC:
            value = 7;
            BtLog("[BT STD]  EXT_MIC[ZAL_CVC:%d] change value [ %d ]\n",
                  static_cast<int>(g_cvcMode), value);
            break;
        default:
            value = 10;
            break;
    }
    BYTE data[2] = {1, value};
    BT_SendMsg(BT_VOL_SET_REQ, 2, data);
}

void BT_SendAvrcpKey(BYTE key, BYTE state) {
    BYTE data[2] = {key, state};
    BT_SendMsg(BT_AVRCP_KEY_REQ, 2, data);
}

// Stops the window's paired-list timer, then asks with the request that suits the firmware;
// neither form carries data.
void BT_RequestPairedList() {
    if (h_GUIHandle) KillTimer(h_GUIHandle, TIMER_BT_PAIRED_LIST);
    BT_SendMsg(g_newFirmware ? BT_CONN_DEV_TBL_GET_COUNT_REQ : BT_PAIRED_DEVICE_NUM_REQ, 0,
               nullptr);
}

// Fills in a name for each entry from the phone book file named after its address, then reports
// the list. If the file opens but holds no name, the address text is used instead.
void BT_GetDevName() {
    // Covers one entry more than count, up to BT_PAIRED_MAX, so entry 0 is handled even when count
    // is 0.
    size_t entries = std::min<size_t>(paired_list.count + 1u, BT_PAIRED_MAX);
    for (size_t i = 0; i < entries; ++i) {
        const BYTE* a = paired_list.addr[i];
        std::u16string path = u"\\NAND FLASH\\[" + PB_AddrText(a) + u"].lst";
        // Six pairs of digits and five colons are 17 characters, plus the closing zero.
        char text[18];
        std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3],
                      a[4], a[5]);
        std::u16string name;
        bool opened = false;
        {
            // Keeps the file from being read while another holder of this path's lock is working
            // on it.
            std::lock_guard guard(PB_FileLock(path));
            if (FILE* f = _wfopen(path.c_str(), u"rb")) {
                opened = true;
                T_PB_FILE_HEADER header{};
                // A file too short for a whole header leaves the name empty, which leads to the
                // address text below.
                if (std::fread(&header, sizeof header, 1, f) == 1)
                    name.assign(header.device.name, ce::wide_length(header.device.name, 30));
                std::fclose(f);
            }
        }
        if (opened && name.empty()) name = ce::from_utf8(text);
        // Without a file, an address whose first two bytes are zero counts as an unused entry and
        // gets an empty name.
        if (!opened) name = (a[0] == 0 && a[1] == 0) ? u"" : ce::from_utf8(text);
        // Longer names are cut to 19 characters; the 17 of an address text always fit. The old
        // name is zeroed before the copy so that no tail of it remains.
        name.resize(std::min<size_t>(name.size(), 19));
        std::fill(std::begin(paired_list.name[i]), std::end(paired_list.name[i]), u'\0');
        std::copy(name.begin(), name.end(), paired_list.name[i]);
    }
    PairedListDone();
    BtLog("Send Message To GUI Mrg !!!!!! paired device name !!!\n");
    // Sent last, when the names are in place for whoever reads the list on this report.
    Post(BT_PAIRED_DEVICE_ADDR_RES, 0);
}
