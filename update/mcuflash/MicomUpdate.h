#pragma once
// The flash programmer's one update: the serial port, the receive, send and update threads,
// the send and assembly buffers, and the steps of the boot loader protocol that the update
// thread runs (connect, erase, write, verify).
#include <atomic>
#include <mutex>
#include <span>
#include <string>

#include "MicomFrame.h"
#include "ce/types.h"

namespace mcuflash {

// Result codes of the steps: 0 success, else one of these or the chip's ST1/ST2 byte.
inline constexpr int MICOM_OK = 0;
inline constexpr int MICOM_ERR_FILE = 1;
inline constexpr int MICOM_ERR_CONNECT = 9;
inline constexpr int MICOM_ERR_NO_ACK = 10;

// A status wait gives up after this many silence time-outs' worth of time even while bytes
// keep arriving.
inline constexpr DWORD kBusyWaits = 4;

// Writes every byte of `frame` through `write` (bytes asked, bytes written; false on a
// failed write): a partial write is followed by a write of the rest. Returns the bytes
// written; fewer than the frame's size when a write failed or wrote nothing.
template <class Write>
size_t WriteWholeFrame(std::span<const BYTE> frame, Write&& write) {
    size_t done = 0;
    while (done < frame.size()) {
        DWORD wrote = 0;
        if (!write(frame.data() + done, static_cast<DWORD>(frame.size() - done), &wrote) ||
            wrote == 0)
            break;
        done += wrote;
    }
    return done;
}

class CMicomUpdate {
public:
    static CMicomUpdate& Instance();

    int Start(const WCHAR* port, const WCHAR* imageFile, BYTE chip);
    void Stop();

private:
    // Port and threads.
    HANDLE OpenPort(const WCHAR* port);
    bool SetLine(DWORD baud);
    bool SetSpeed(DWORD baud);  // the update thread's speed change, while connected
    void Disconnect();
    void JoinThreads();
    static DWORD ThreadWatchComm(LPVOID self);
    static DWORD MicomTxThread(LPVOID self);
    static DWORD MicomUpdateThread(LPVOID self);
    void Append(const BYTE* bytes, DWORD& pending);
    void Broadcast(WPARAM what, bool send);
    void SetProgress(int value) { m_nProgress.store(value); }

    // Frames and waits (the update thread).
    bool WaitFrameOut(DWORD pollMs);
    void PutFrame(std::span<const BYTE> frame);
    void MicomSendCommand(BYTE command, std::span<const BYTE> data);
    void MicomSendData(std::span<const BYTE> data, bool last);
    bool MicomWaitStatus(BYTE st1, DWORD t);
    void EmptyAssembly();
    bool Pause(DWORD ms);  // false when the update is being stopped
    int LastStatusCode() const { return m_nLastStatus; }

    // Steps.
    int MResetCmdIssue(int retries);
    int MSyncDetect_Process();
    int MOsc_Freq_Setting();
    int MBaudRate_Setting();
    int MSiliconSignatureCmd();
    int MicomConnect();
    int MicomBlankCheck();
    int MicomErase();
    int MicomTransfer(bool verify);
    int MicomWrite() { return MicomTransfer(false); }
    int MicomVerify() { return MicomTransfer(true); }
    void RunUpdate();
    void EndAddress(BYTE* out6) const;

    // Settings of this update.
    BYTE m_byChip = 0;
    UINT m_uMsg = 0;
    // The caller's image path, copied: a host may free its string once Start returns.
    std::u16string m_strImagePath;
    bool m_bImagePath = false;  // a path was given (null names no file)

    // Port.
    std::mutex m_portLock;  // the port handle against the speed changes of the update thread
    HANDLE m_hPort = nullptr;
    std::atomic<bool> m_bConnected{false};
    std::atomic<bool> m_bStopping{false};

    // Progress: written by the update thread, read by the send thread.
    std::atomic<int> m_nProgress{0};
    int m_nLastPosted = 0xFFFF;

    // Send buffer: one frame at a time; the builder fills it only while both counts are
    // equal, the send thread resets both to 0 once the frame has gone (or failed).
    std::mutex m_sendLock;
    BYTE m_sendBuf[MICOM_BUFFER_SIZE] = {};
    int m_nSendLen = 0;
    int m_nWritten = 0;

    // Assembly buffer: appended by the receive thread, emptied by the update thread.
    std::mutex m_rxLock;
    BYTE m_rxBuf[MICOM_BUFFER_SIZE] = {};
    size_t m_nRxFill = 0;

    // The last accepted status frame, and the failure code of the last wait.
    T_MICOM_STATUS m_status;
    int m_nLastStatus = MICOM_ERR_NO_ACK;
    T_MICOM_SIGNATURE m_signature;

    HANDLE m_hSendEvent = nullptr;
    HANDLE m_hStartEvent = nullptr;
    HANDLE m_hRecvEvent = nullptr;
    HANDLE m_hStopEvent = nullptr;  // manual reset: cuts the update thread's pauses short
    HANDLE m_hRxThread = nullptr;
    HANDLE m_hTxThread = nullptr;
    HANDLE m_hUpdateThread = nullptr;
};

}  // namespace mcuflash
