// The steps of the boot loader protocol and the update thread that runs them in turn.
#include <cstring>

#include "MicomUpdate.h"
#include "ce/clock.h"
#include "ce/debug.h"
#include "ce/serial.h"
#include "ce/storage.h"
#include "ce/sync.h"
#include "mcuflash.h"

namespace mcuflash {
namespace {

constexpr DWORD kSpeedChip0 = 115200;
constexpr DWORD kSpeedFast = 153600;
constexpr int kResetRetries = 16;
constexpr int kEraseWaits = 20;
constexpr int kResendBudget = 5;

class CFileCloser {
public:
    explicit CFileCloser(HANDLE h) : m_h(h) {}
    ~CFileCloser() {
        if (m_h != INVALID_HANDLE_VALUE) CloseHandle(m_h);
    }
    CFileCloser(const CFileCloser&) = delete;
    CFileCloser& operator=(const CFileCloser&) = delete;

private:
    HANDLE m_h;
};

}  // namespace

void CMicomUpdate::EndAddress(BYTE* out6) const {
    DWORD last = m_signature.dwLastAddress;
    out6[0] = out6[1] = out6[2] = 0;
    out6[3] = static_cast<BYTE>(last >> 16);
    out6[4] = static_cast<BYTE>(last >> 8);
    out6[5] = static_cast<BYTE>(last);
}

int CMicomUpdate::MResetCmdIssue(int retries) {
    for (;;) {
        MicomSendCommand(MICOM_CMD_RESET, {});
        if (MicomWaitStatus(MICOM_ACK, 50)) return MICOM_OK;
        if (retries == 0) return MICOM_ERR_NO_ACK;
        NKDbgPrintfW(u"## MResetCmdIssue() : Retry!!\r\n");
        --retries;
    }
}

int CMicomUpdate::MSyncDetect_Process() {
    static constexpr BYTE sync[1] = {0x00};
    PutFrame(sync);
    Pause(2);
    PutFrame(sync);
    Pause(2);
    return MResetCmdIssue(kResetRetries) == MICOM_OK ? MICOM_OK : MICOM_ERR_NO_ACK;
}

int CMicomUpdate::MOsc_Freq_Setting() {
    switch (m_byChip) {
        case 0: {
            static constexpr BYTE data[] = {0x01, 0x00, 0x00, 0x05};
            MicomSendCommand(MICOM_CMD_OSC_FREQ_SET, data);
            // No answer is awaited: the chip changes its speed once the frame is out.
            if (!WaitFrameOut(1)) return MICOM_ERR_NO_ACK;
            Pause(8);
            if (!SetSpeed(kSpeedChip0)) return MICOM_ERR_NO_ACK;
            Pause(1000);
            EmptyAssembly();
            return MICOM_OK;
        }
        case 1: {
            static constexpr BYTE data[] = {0x05, 0x00, 0x00, 0x04};
            MicomSendCommand(MICOM_CMD_OSC_FREQ_SET, data);
            return MicomWaitStatus(MICOM_ACK, 300) ? MICOM_OK : MICOM_ERR_NO_ACK;
        }
        case 2: {
            static constexpr BYTE data[] = {0x01, 0x02, 0x00, 0x05};
            MicomSendCommand(MICOM_CMD_OSC_FREQ_SET, data);
            return MicomWaitStatus(MICOM_ACK, 300) ? MICOM_OK : MICOM_ERR_NO_ACK;
        }
        default:
            return MICOM_ERR_NO_ACK;
    }
}

int CMicomUpdate::MBaudRate_Setting() {
    if (m_byChip != 1 && m_byChip != 2) return MICOM_OK;  // chip 0 stays at 115200
    static constexpr BYTE data[] = {0x08};
    MicomSendCommand(MICOM_CMD_BAUD_RATE_SET, data);
    Pause(100);
    if (!SetSpeed(kSpeedFast)) return MICOM_ERR_NO_ACK;
    Pause(50);
    if (MResetCmdIssue(kResetRetries) != MICOM_OK) return MICOM_ERR_NO_ACK;
    return MICOM_OK;
}

int CMicomUpdate::MSiliconSignatureCmd() {
    MicomSendCommand(MICOM_CMD_SILICON_SIGNATURE, {});
    Pause(100);
    // The status frame, then the data frame right behind it.
    uint64_t busyEnd = ce::clock::now_ms() + uint64_t{kBusyWaits} * 1000;
    std::optional<T_MICOM_STATUS> data;
    for (;;) {
        {
            std::lock_guard guard(m_rxLock);
            std::span<const BYTE> buf(m_rxBuf, m_nRxFill);
            auto status = CheckStatusFrame(buf);
            if (status && status->byLen >= 1 && status->data[0] == MICOM_ACK) {
                // The data frame follows the status frame, after any line noise.
                size_t at = size_t{status->byLen} + 4;
                while (at < buf.size() && buf[at] != MICOM_STX) ++at;
                data = CheckStatusFrame(buf, at);
            }
            if (data) {
                m_nRxFill = 0;
                break;
            }
        }
        if (m_bStopping || WaitForSingleObject(m_hRecvEvent, 1000) != WAIT_OBJECT_0 ||
            ce::clock::now_ms() >= busyEnd) {
            EmptyAssembly();
            return 1;
        }
    }
    auto sig = DecodeSignature(m_byChip, *data);
    if (!sig) {
        NKDbgPrintfW(u"- Invalid signature : D1 %x, LEN %d \r\n", data->byLen ? data->data[0] : 0,
                     data->byLen);
        return 1;
    }
    m_signature = *sig;
    NKDbgPrintfW(u"$ DEVICE : %s, $ LAST ADD : %x \r\n", m_signature.szDeviceName,
                 m_signature.dwLastAddress);
    EmptyAssembly();
    return MICOM_OK;
}

int CMicomUpdate::MicomConnect() {
    Pause(200);
    if (MSyncDetect_Process() != MICOM_OK) {
        NKDbgPrintfW(u"- Fail : MSyncDetect_Process() \r\n");
        return MICOM_ERR_CONNECT;
    }
    Pause(10);
    if (MOsc_Freq_Setting() != MICOM_OK) {
        NKDbgPrintfW(u"- Fail : MOsc_Freq_Setting() \r\n");
        return MICOM_ERR_CONNECT;
    }
    Pause(10);
    if (MBaudRate_Setting() != MICOM_OK) {
        NKDbgPrintfW(u"- Fail : MBaudRate_Setting() \r\n");
        return MICOM_ERR_CONNECT;
    }
    Pause(10);
    if (MSiliconSignatureCmd() != MICOM_OK) {
        NKDbgPrintfW(u"- Fail : MSiliconSignatureCmd() \r\n");
        return MICOM_ERR_CONNECT;
    }
    Pause(10);
    return MICOM_OK;
}

int CMicomUpdate::MicomBlankCheck() {
    if (m_byChip == 1) {
        for (int block = 0; block < m_signature.byBlockCount; ++block) {
            NKDbgPrintfW(u"$ Blank Check Block %d : ", block);
            BYTE data[1] = {static_cast<BYTE>(block)};
            MicomSendCommand(MICOM_CMD_BLOCK_BLANK_CHECK, data);
            Pause(10);
            if (!MicomWaitStatus(MICOM_ACK, 30)) {
                NKDbgPrintfW(u"Not Blank. Erase is needed.\r\n");
                return LastStatusCode();
            }
            NKDbgPrintfW(u"OK.. \r\n");
        }
        NKDbgPrintfW(u"OK! Erase skiped. \r\n");
        return MICOM_OK;
    }
    if (m_byChip == 0 || m_byChip == 2) {
        NKDbgPrintfW(u"$ Blank Check Block : ");
        BYTE data[6];
        EndAddress(data);
        MicomSendCommand(MICOM_CMD_BLOCK_BLANK_CHECK, data);
        Pause(10);
        if (MicomWaitStatus(MICOM_ACK, 100)) {
            NKDbgPrintfW(u"OK.. \r\n");
            return MICOM_OK;
        }
        NKDbgPrintfW(u"Not Blank. Erase is needed.\r\n");
        return LastStatusCode();
    }
    return MICOM_OK;
}

int CMicomUpdate::MicomErase() {
    if (MicomBlankCheck() == MICOM_OK) return MICOM_OK;
    NKDbgPrintfW(u"$ Erase : ");
    Pause(100);
    MicomSendCommand(MICOM_CMD_CHIP_ERASE, {});
    for (int i = 0; i < kEraseWaits; ++i) {
        if (MicomWaitStatus(MICOM_ACK, 100)) {
            NKDbgPrintfW(u"OK!");
            return MICOM_OK;
        }
        BYTE command = 0;
        {
            std::lock_guard guard(m_sendLock);
            command = m_sendBuf[2];
        }
        NKDbgPrintfW(u"%x ", command);
    }
    return MicomBlankCheck() == MICOM_OK ? MICOM_OK : MICOM_ERR_NO_ACK;
}

int CMicomUpdate::MicomTransfer(bool verify) {
    Pause(10);
    NKDbgPrintfW(verify ? u"$ Verify : " : u"\r\n$ Write : ");
    HANDLE file = m_bImagePath ? CreateFileW(m_strImagePath.c_str(), GENERIC_READ, FILE_SHARE_WRITE,
                                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                               : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE) {
        NKDbgPrintfW(u"ERROR : CreateFile Failed\r\n");
        return MICOM_ERR_FILE;
    }
    CFileCloser closer(file);

    BYTE range[6];
    EndAddress(range);
    MicomSendCommand(verify ? MICOM_CMD_VERIFY : MICOM_CMD_PROGRAMMING, range);
    if (!MicomWaitStatus(MICOM_ACK, 30)) return LastStatusCode();

    DWORD frames = FrameCount(m_signature.dwLastAddress);
    int budget = kResendBudget;
    BYTE block[MICOM_BLOCK_SIZE];
    for (DWORD i = 0; i < frames; ++i) {
        std::memset(block, 0, sizeof block);  // what the image lacks goes as 0x00
        DWORD got = 0;
        ReadFile(file, block, sizeof block, &got, nullptr);
        for (;;) {
            MicomSendData(block, i == frames - 1);
            WaitFrameOut(10);
            if (!MicomWaitStatus(MICOM_ACK, 50)) {
                if (budget == 0) {
                    NKDbgPrintfW(u"FAIL!\r\n");
                    return LastStatusCode();
                }
                NKDbgPrintfW(u"Re-Transfer! \r\n");
                --budget;
                continue;
            }
            // An answer without ST2 is no acknowledgement of the data.
            BYTE st2 = m_status.byLen >= 2 ? m_status.data[1] : 0;
            if (st2 != MICOM_ACK) {
                NKDbgPrintfW(u"FAIL!\r\n");
                return st2 ? st2 : MICOM_ERR_NO_ACK;
            }
            break;
        }
        if (FrameRaisesProgress(i, frames)) {
            int progress = m_nProgress.load() + 1;
            SetProgress(progress);
            NKDbgPrintfW(u"%d ", progress);
        }
    }
    NKDbgPrintfW(u"OK!\r\n");
    if (verify) return MICOM_OK;
    NKDbgPrintfW(u"$ Internal Verify : ");
    if (MicomWaitStatus(MICOM_ACK, 200)) {
        NKDbgPrintfW(u"OK!\r\n");
        return MICOM_OK;
    }
    return LastStatusCode();
}

void CMicomUpdate::RunUpdate() {
    WaitForSingleObject(m_hStartEvent, INFINITE);
    NKDbgPrintfW(u"=================================================\r\n");
    // A step cut short by a stop never counts as done.
    auto checked = [this](int code) {
        return code == MICOM_OK && m_bStopping ? MICOM_ERR_NO_ACK : code;
    };
    SetProgress(0);
    Broadcast(MU_STATE_START, true);
    int code = checked(MicomConnect());
    if (code == MICOM_OK) {
        SetProgress(1);
        Broadcast(MU_STATE_ERASE, false);
        code = checked(MicomErase());
    }
    if (code == MICOM_OK) {
        SetProgress(2);
        Broadcast(MU_STATE_WRITE, false);
        code = checked(MicomWrite());
    }
    if (code == MICOM_OK) {
        SetProgress(51);
        Broadcast(MU_STATE_VERIFY, false);
        code = checked(MicomVerify());
    }
    if (code == MICOM_OK) {
        SetProgress(100);
        Broadcast(MU_STATE_DONE, false);
        NKDbgPrintfW(u"$$ End of Update Process : Success! \r\n");
        NKDbgPrintfW(u"=================================================\r\n");
        Broadcast(MU_RESULT_SUCCESS, true);
        return;
    }
    NKDbgPrintfW(u"??? Error code : %x \r\n", code);
    NKDbgPrintfW(u"$$ End of Update Process : Fail! \r\n");
    Broadcast(MU_RESULT_FAIL, true);
}

}  // namespace mcuflash
