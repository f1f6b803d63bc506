// The update's port, threads, buffers, frame builders and waits.
#include "MicomUpdate.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ce/clock.h"
#include "ce/debug.h"
#include "ce/kernel.h"
#include "ce/message.h"
#include "ce/serial.h"
#include "ce/storage.h"
#include "ce/sync.h"
#include "ce/thread.h"
#include "mcuflash.h"

namespace mcuflash {
namespace {

constexpr DWORD kQueueSize = 91820;
constexpr size_t kAssemblyLimit = 900;
// A port write that the far end never drains gives up after this long, so no thread that
// writes to the port can outlive the port.
constexpr DWORD kWriteTimeoutMs = 2000;
// A broadcast sent while the update is being stopped waits at most this long for the
// windows, since the thread that stops the update may own one of them.
constexpr UINT kStopSendTimeoutMs = 2000;

void CloseAndForget(HANDLE& h) {
    if (h) CloseHandle(h);
    h = nullptr;
}

}  // namespace

CMicomUpdate& CMicomUpdate::Instance() {
    static CMicomUpdate update;
    return update;
}

HANDLE CMicomUpdate::OpenPort(const WCHAR* port) {
    if (!port) return INVALID_HANDLE_VALUE;
    return CreateFileW(port, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool CMicomUpdate::SetLine(DWORD baud) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(m_hPort, &dcb)) return false;
    dcb.BaudRate = baud;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fOutxDsrFlow = 0;
    dcb.fDsrSensitivity = 0;
    return SetCommState(m_hPort, &dcb);
}

bool CMicomUpdate::SetSpeed(DWORD baud) {
    std::lock_guard guard(m_portLock);
    return m_bConnected && SetLine(baud);
}

int CMicomUpdate::Start(const WCHAR* port, const WCHAR* imageFile, BYTE chip) {
    // A host that starts again without stopping first gets the old update ended here.
    if (m_bConnected || m_hRxThread || m_hTxThread || m_hUpdateThread) Stop();

    m_byChip = chip;
    m_bImagePath = imageFile != nullptr;
    m_strImagePath = imageFile ? imageFile : u"";
    NKDbgPrintfW(u"= UPDATEMICOM : File[%s], Port[%s], ChipNumber[%d] \r\n",
                 imageFile ? imageFile : u"", port ? port : u"", chip);
    m_uMsg = RegisterWindowMessageW(MICOM_UPDATE_MSG_NAME);

    HANDLE h = OpenPort(port);
    if (h == INVALID_HANDLE_VALUE) {
        NKDbgPrintfW(u"= UPDATEMICOM : Connection FAILED!! - INVALID_HANDLE_VALUE \r\n");
        Stop();
        Broadcast(MU_RESULT_FAIL, true);
        return 0;
    }
    {
        std::lock_guard guard(m_portLock);
        m_hPort = h;
    }
    COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, kWriteTimeoutMs};
    bool ok = SetCommMask(h, EV_RXCHAR | EV_TXEMPTY) && SetupComm(h, kQueueSize, kQueueSize) &&
              PurgeComm(h, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR) &&
              SetCommTimeouts(h, &timeouts) && SetLine(CBR_9600);
    if (!ok) {
        {
            std::lock_guard guard(m_portLock);
            CloseHandle(m_hPort);
            m_hPort = nullptr;
        }
        m_bConnected = false;
        NKDbgPrintfW(u"= UPDATEMICOM : Connection FAILED!! \r\n");
        return 0;
    }

    m_bConnected = true;
    m_bStopping = false;
    {
        std::lock_guard guard(m_rxLock);
        m_nRxFill = 0;
    }
    m_hSendEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_hStartEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_hRecvEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_hStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (m_hSendEvent && m_hStartEvent && m_hRecvEvent && m_hStopEvent)
        m_hRxThread = CreateThread(nullptr, 0, ThreadWatchComm, this, 0, nullptr);
    if (m_hRxThread) {
        {
            std::lock_guard guard(m_sendLock);
            m_nWritten = 0;
            m_nSendLen = 0;
        }
        m_hTxThread = CreateThread(nullptr, 0, MicomTxThread, this, 0, nullptr);
        if (m_hTxThread)
            m_hUpdateThread = CreateThread(nullptr, 0, MicomUpdateThread, this, 0, nullptr);
    }
    // An update that cannot run is told as failed, with the progress as it stands.
    if (!m_hRxThread || !m_hTxThread || !m_hUpdateThread) {
        Stop();
        Broadcast(MU_RESULT_FAIL, true);
        return 0;
    }
    // The send thread's starting values: it posts nothing before the released update's
    // first frame.
    m_nProgress = 0xFFFF;
    m_nLastPosted = 0xFFFF;
    NKDbgPrintfW(u"= UPDATEMICOM : Connection Complete!! \r\n");
    SetEvent(m_hStartEvent);
    return 1;
}

void CMicomUpdate::Stop() {
    m_bStopping = true;
    if (m_hStopEvent) SetEvent(m_hStopEvent);
    if (m_hRecvEvent) SetEvent(m_hRecvEvent);
    if (m_hStartEvent) SetEvent(m_hStartEvent);

    bool wasConnected = m_bConnected.exchange(false);
    if (wasConnected) {
        std::lock_guard guard(m_portLock);
        SetCommMask(m_hPort, 0);  // wakes the receive thread's wait
        EscapeCommFunction(m_hPort, CLRDTR);
        PurgeComm(m_hPort, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    }
    // The receive and send threads use the port; they end before it is closed.
    if (m_hRxThread) WaitForSingleObject(m_hRxThread, INFINITE);
    if (m_hTxThread) {
        SetEvent(m_hSendEvent);
        WaitForSingleObject(m_hTxThread, INFINITE);
    }
    if (wasConnected) {
        std::lock_guard guard(m_portLock);
        CloseHandle(m_hPort);
        m_hPort = nullptr;
        NKDbgPrintfW(u"= UPDATEMICOM : Disconnected!! \r\n");
    }
    // The update thread fails its remaining waits at once and sends its result; windows of
    // this thread take that send while we wait.
    if (m_hUpdateThread) {
        while (WaitForSingleObject(m_hUpdateThread, 10) == WAIT_TIMEOUT) {
            MSG msg;
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        }
    }
    CloseAndForget(m_hRxThread);
    CloseAndForget(m_hTxThread);
    CloseAndForget(m_hUpdateThread);
    CloseAndForget(m_hSendEvent);
    CloseAndForget(m_hStartEvent);
    CloseAndForget(m_hRecvEvent);
    CloseAndForget(m_hStopEvent);
}

void CMicomUpdate::Broadcast(WPARAM what, bool send) {
    LPARAM progress = m_nProgress.load();
    if (!send)
        PostMessageW(HWND_BROADCAST, m_uMsg, what, progress);
    else if (m_bStopping)
        SendMessageTimeoutW(HWND_BROADCAST, m_uMsg, what, progress, SMTO_NORMAL, kStopSendTimeoutMs,
                            nullptr);
    else
        SendMessageW(HWND_BROADCAST, m_uMsg, what, progress);
}

DWORD CMicomUpdate::ThreadWatchComm(LPVOID self) {
    auto& u = *static_cast<CMicomUpdate*>(self);
    std::vector<BYTE> readBuf(MICOM_BUFFER_SIZE, 0);
    DWORD pending = 0;
    while (u.m_bConnected) {
        DWORD events = 0;
        if (!WaitCommEvent(u.m_hPort, &events, nullptr)) {
            if (!u.m_bConnected) break;
            Sleep(10);  // a port error while connected: look again shortly
            continue;
        }
        if (!(events & EV_RXCHAR)) continue;
        bool more = true;
        while (more && u.m_bConnected) {
            for (;;) {
                COMSTAT stat{};
                DWORD errors = 0;
                if (!ClearCommError(u.m_hPort, &errors, &stat)) break;
                DWORD want = std::min<DWORD>(stat.cbInQue, MICOM_BUFFER_SIZE - pending);
                if (want == 0) break;
                DWORD got = 0;
                if (!ReadFile(u.m_hPort, readBuf.data() + pending, want, &got, nullptr) || !got)
                    break;
                pending += got;
            }
            // A full read buffer may leave bytes queued that no new event announces.
            more = pending == MICOM_BUFFER_SIZE;
            Sleep(10);
            u.Append(readBuf.data(), pending);
        }
    }
    NKDbgPrintfW(u"= UPDATEMICOM : ThreadWatchComm End.. \r\n");
    return 0;
}

void CMicomUpdate::Append(const BYTE* bytes, DWORD& pending) {
    {
        std::lock_guard guard(m_rxLock);
        // Line noise never starts a frame: until one begins, bytes other than STX are dropped.
        while (m_nRxFill == 0 && pending && bytes[0] != MICOM_STX) {
            ++bytes;
            --pending;
        }
        if (pending && m_nRxFill + pending > kAssemblyLimit) {
            NKDbgPrintfW(u"- Buffer Full : Reset!! %d %d \n", static_cast<int>(m_nRxFill), 0);
            m_nRxFill = 0;
        }
        std::memcpy(m_rxBuf + m_nRxFill, bytes, pending);
        m_nRxFill += pending;
        pending = 0;
    }
    SetEvent(m_hRecvEvent);
}

DWORD CMicomUpdate::MicomTxThread(LPVOID self) {
    auto& u = *static_cast<CMicomUpdate*>(self);
    for (;;) {
        WaitForSingleObject(u.m_hSendEvent, INFINITE);
        if (u.m_bStopping) break;
        int len = 0, written = 0;
        {
            std::lock_guard guard(u.m_sendLock);
            len = u.m_nSendLen;
            written = u.m_nWritten;
        }
        if (len > written) {
            // The builder leaves the buffer alone until the counts are reset below.
            std::span<const BYTE> rest(u.m_sendBuf + written, static_cast<size_t>(len - written));
            size_t done = WriteWholeFrame(rest, [&](const BYTE* p, DWORD n, DWORD* wrote) {
                return WriteFile(u.m_hPort, p, n, wrote, nullptr) != 0;
            });
            if (done < rest.size())
                NKDbgPrintfW(u"= UPDATEMICOM : Send Fail!! (Wr)0x%x (Rd)0x%x \n", len,
                             static_cast<int>(written + done));
        }
        int progress = u.m_nProgress.load();
        if (progress != u.m_nLastPosted) {
            PostMessageW(HWND_BROADCAST, u.m_uMsg, MU_PROGRESS, progress);
            u.m_nLastPosted = progress;
        }
        std::lock_guard guard(u.m_sendLock);
        u.m_nSendLen = 0;
        u.m_nWritten = 0;
    }
    return 0;
}

DWORD CMicomUpdate::MicomUpdateThread(LPVOID self) {
    static_cast<CMicomUpdate*>(self)->RunUpdate();
    return 0;
}

bool CMicomUpdate::Pause(DWORD ms) {
    return WaitForSingleObject(m_hStopEvent, ms) == WAIT_TIMEOUT;
}

bool CMicomUpdate::WaitFrameOut(DWORD pollMs) {
    for (;;) {
        {
            std::lock_guard guard(m_sendLock);
            if (m_nSendLen == m_nWritten) return true;
        }
        if (m_bStopping) return false;
        Sleep(pollMs);
    }
}

void CMicomUpdate::PutFrame(std::span<const BYTE> frame) {
    if (frame.empty() || !WaitFrameOut(10)) return;
    {
        std::lock_guard guard(m_sendLock);
        std::memcpy(m_sendBuf, frame.data(), frame.size());
        m_nSendLen = static_cast<int>(frame.size());
        m_nWritten = 0;
    }
    SetEvent(m_hSendEvent);
}

void CMicomUpdate::MicomSendCommand(BYTE command, std::span<const BYTE> data) {
    BYTE frame[MICOM_BUFFER_SIZE];
    PutFrame(std::span<const BYTE>(frame, BuildCommandFrame(frame, command, data)));
}

void CMicomUpdate::MicomSendData(std::span<const BYTE> data, bool last) {
    BYTE frame[MICOM_BUFFER_SIZE];
    PutFrame(std::span<const BYTE>(frame, BuildDataFrame(frame, data, last)));
}

void CMicomUpdate::EmptyAssembly() {
    std::lock_guard guard(m_rxLock);
    m_nRxFill = 0;
}

bool CMicomUpdate::MicomWaitStatus(BYTE st1, DWORD t) {
    // Bytes that keep coming without forming the frame end the wait after a few silences'
    // worth of time, so a babbling line cannot hold the update for ever.
    uint64_t busyEnd = ce::clock::now_ms() + uint64_t{kBusyWaits} * t * 10;
    for (;;) {
        {
            std::lock_guard guard(m_rxLock);
            auto frame = CheckStatusFrame(std::span<const BYTE>(m_rxBuf, m_nRxFill));
            if (frame && frame->byLen >= 1 && frame->data[0] == st1) {
                m_status = *frame;
                m_nRxFill = 0;
                return true;
            }
        }
        if (m_bStopping || WaitForSingleObject(m_hRecvEvent, t * 10) != WAIT_OBJECT_0 ||
            ce::clock::now_ms() >= busyEnd)
            break;
    }
    // The failure code is the status byte of what came, when it came as a frame; never 0,
    // which would read as success.
    std::lock_guard guard(m_rxLock);
    m_nLastStatus = MICOM_ERR_NO_ACK;
    if (m_nRxFill >= 3 && m_rxBuf[0] == MICOM_STX && m_rxBuf[2] != 0) m_nLastStatus = m_rxBuf[2];
    m_nRxFill = 0;
    return false;
}

}  // namespace mcuflash
