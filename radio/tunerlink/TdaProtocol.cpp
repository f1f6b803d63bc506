// TDA7705 transfers: I2C writes and reads with the failure breaker, DSP memory access and
// the command mailbox with its checksum and echo check.
#include <algorithm>
#include <cstring>

#include "Rad_TDA7705.h"
#include "TdaFrame.h"
#include "TdaLock.h"
#include "ce/devices.h"
#include "ce/i2c.h"
#include "TunerLog.h"
#include "ZalDrv.h"

namespace {
constexpr DWORD kBreakerLimit = 50;  // above this many failures in a row: no more I/O
constexpr int kCommandTries = 3;
constexpr DWORD kRetryWaitMs = 5;
}  // namespace

// Null for any other chip id, so callers must test the result.
std::unique_ptr<CRad_Tuner> CreateTunerDevice(DWORD dwChipId, DWORD dwRegion, DWORD dwRdsOption,
                                              DWORD dwCustomer) {
    if (dwChipId != TUNER_CHIP_TDA7705) return nullptr;
    return std::make_unique<CRad_TDA7705>(dwRegion, dwRdsOption, dwCustomer);
}

// Sends nothing to the chip. Attach has to supply the I2C handle and device id before the first
// transfer.
CRad_TDA7705::CRad_TDA7705(DWORD dwRegion, DWORD dwRdsOption, DWORD dwCustomer)
    : m_dwRegion(dwRegion), m_dwRdsOption(dwRdsOption), m_dwCustomer(dwCustomer) {
    InitializeCriticalSection(&m_csTuner);
    TheZalDrv().Open();
}

CRad_TDA7705::~CRad_TDA7705() {
    DeleteCriticalSection(&m_csTuner);
}

// Either pointer may be null, which keeps the value already held.
int CRad_TDA7705::Attach(HANDLE* phI2C, DWORD* pdwDeviceId) {
    CLock lock(this);
    if (phI2C) m_hI2C = *phI2C;
    if (pdwDeviceId) m_dwDeviceId = *pdwDeviceId;
    return 0;
}

int CRad_TDA7705::WriteTuner(const BYTE* pBytes, DWORD dwLen) {
    CLock lock(this);
    // The count is shared with ReadTuner. The 51st failure in a row lifts it above 50, and from
    // then on both methods return 0 without touching the bus. Within these two methods only a
    // successful transfer sets it back to 0.
    if (m_dwI2cFailCount > kBreakerLimit) return 0;
    // This device id has no I/O behind it: the call reports success so the command sequences run
    // through.
    if (m_dwDeviceId == TUNER_DEVICE_ID_ALT) return 1;
    T_I2C_TRANSFER xfer{};
    xfer.slaveAddr = tda::kSlaveTuner;
    xfer.channel = static_cast<BYTE>(m_dwDeviceId);
    xfer.mode = I2C_MODE_WRITE;
    xfer.writeLen = dwLen;
    xfer.writeBuf = const_cast<BYTE*>(pBytes);
    xfer.speedKhz = 100;
    BOOL bResult =
        DeviceIoControl(m_hI2C, IOCTL_I2C_WRITE, &xfer, sizeof xfer, nullptr, 0, nullptr, nullptr);
    if (bResult <= 0) {
        ++m_dwI2cFailCount;
        TunerLog("[TunerLINK WriteTuner     ]DeviceIoControl return Fail [%d], fail count = %d\n",
                 int(bResult), int(m_dwI2cFailCount));
        return 0;
    }
    m_dwI2cFailCount = 0;
    return 1;
}

// Writes the three header bytes and reads dwLen bytes in one combined transfer. For
// TUNER_DEVICE_ID_ALT it returns 1 and leaves pBuf as it was, which MemRead relies on.
int CRad_TDA7705::ReadTuner(const BYTE* pHeader3, BYTE* pBuf, DWORD dwLen) {
    CLock lock(this);
    if (m_dwI2cFailCount > kBreakerLimit) return 0;
    if (m_dwDeviceId == TUNER_DEVICE_ID_ALT) return 1;
    T_I2C_TRANSFER xfer{};
    xfer.slaveAddr = tda::kSlaveTuner;
    xfer.channel = static_cast<BYTE>(m_dwDeviceId);
    xfer.mode = I2C_MODE_WRITE_READ;
    xfer.writeLen = 3;
    xfer.readLen = dwLen;
    xfer.writeBuf = const_cast<BYTE*>(pHeader3);
    xfer.readBuf = pBuf;
    xfer.speedKhz = 100;
    BYTE byIgnored[8] = {};
    BOOL bResult = DeviceIoControl(m_hI2C, IOCTL_I2C_WRITE_READ, &xfer, sizeof xfer, byIgnored,
                                   sizeof byIgnored, nullptr, nullptr);
    if (bResult <= 0) {
        ++m_dwI2cFailCount;
        TunerLog("[Radio ReadEeprom     ]DeviceIoControl return Fail [%d], fail count=%d\n",
                 int(bResult), int(m_dwI2cFailCount));
        return 0;
    }
    m_dwI2cFailCount = 0;
    return 1;
}

int CRad_TDA7705::MemWrite(DWORD dwAddr, std::span<const DWORD> words) {
    // An empty list would otherwise send an address with no data.
    if (words.empty()) return 0;
    auto bytes = tda::MemWriteBytes(dwAddr, words);
    return WriteTuner(bytes.data(), static_cast<DWORD>(bytes.size()));
}

int CRad_TDA7705::MemRead(DWORD dwAddr, DWORD* pWords, DWORD n) {
    // The upper limit keeps the bytes within byBuf, which holds 16 words of three bytes.
    if (n == 0 || n > tda::kMaxReplyWords) return 0;
    auto header = tda::MemReadHeader(dwAddr, n);
    BYTE byBuf[3 * tda::kMaxReplyWords];
    // Left as it was when no I/O happens (device id 4); the callers zero their outputs.
    for (DWORD i = 0; i < n; ++i) {
        byBuf[3 * i] = static_cast<BYTE>(pWords[i] >> 16);
        byBuf[3 * i + 1] = static_cast<BYTE>(pWords[i] >> 8);
        byBuf[3 * i + 2] = static_cast<BYTE>(pWords[i]);
    }
    if (!ReadTuner(header.data(), byBuf, 3 * n)) return 0;
    for (DWORD i = 0; i < n; ++i) pWords[i] = tda::Word24(byBuf + 3 * i);
    return 1;
}

// pRecord points at the three address bytes, with the 4 * n data bytes directly behind them.
int CRad_TDA7705::RawWrite32(const BYTE* pRecord, DWORD n) {
    auto bytes = tda::Raw32WriteBytes(pRecord, pRecord + 3, n);
    return WriteTuner(bytes.data(), static_cast<DWORD>(bytes.size()));
}

// Sends a command and waits for its echo, in up to three tries with 5 ms between them. A failed
// write, a failed read and a wrong echo each use up one try. pdwReplyLen, if given, goes in as the
// assumed reply length and comes out as the chip's own count.
int CRad_TDA7705::Command_Write(DWORD dwCommand, std::span<const DWORD> params,
                                DWORD* pdwReplyLen) {
    if (params.size() > tda::kMaxParams) {
        TunerLog("Error::Command_Write_code_%x,data_%x,Len_%d !!\n", unsigned(dwCommand),
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(params.data())),
                 int(params.size()));
        return 0;
    }
    auto frame = tda::CommandFrame(dwCommand, params);
    CLock lock(this);
    for (int nTry = 0; nTry < kCommandTries; ++nTry) {
        if (nTry > 0) Sleep(kRetryWaitMs);
        if (!MemWrite(tda::kMailbox, frame)) continue;
        // Device id 4 reads nothing: the echo stands as expected.
        DWORD dwHeader =
            ((dwCommand << 12) | (pdwReplyLen ? *pdwReplyLen & 0x0F : 0)) & tda::kMask24;
        if (!MemRead(tda::kReply, &dwHeader, 1)) continue;
        // The reply header must carry the same command number: for command 26, bits 12 to 23 have
        // to read 0x01A. Anything else may be the answer to an earlier command.
        if (((dwHeader >> 12) & 0xFFF) != (dwCommand & 0xFFF)) continue;
        // The low four bits hold the count, so it is at most 15, and with the header the reply
        // fits in kMaxReplyWords.
        if (pdwReplyLen) *pdwReplyLen = dwHeader & 0x0F;
        return 1;
    }
    return 0;
}

int CRad_TDA7705::Tda_command_Read(DWORD dwCommand, std::span<const DWORD> params, DWORD* pOut,
                                   DWORD dwOutCount) {
    // Held over both the command and the second read; otherwise another thread's command could
    // replace the reply words in between.
    CLock lock(this);
    DWORD dwReplyLen = dwOutCount;  // what a silent device (id 4) is taken to answer
    if (!Command_Write(dwCommand, params, &dwReplyLen)) return 0;
    // The chip's count must cover what the caller takes; a short reply is a failure
    // rather than words left over from an earlier exchange.
    if (dwOutCount > dwReplyLen) return 0;
    DWORD dwWords[tda::kMaxReplyWords] = {};
    // Header included: a count of 3 reads four words, and words 1 to 3 go to pOut. If the chip
    // offers more than the caller wants, the rest is read and dropped.
    DWORD dwRead = std::min<DWORD>(dwReplyLen + 1, tda::kMaxReplyWords);
    // Preloads the caller's values, so they come back unchanged when the device id does no I/O.
    for (DWORD i = 0; i < dwOutCount && i + 1 < dwRead; ++i) dwWords[i + 1] = pOut[i];
    if (!MemRead(tda::kReply, dwWords, dwRead)) return 0;
    for (DWORD i = 0; i < dwOutCount && i + 1 < dwRead; ++i) pOut[i] = dwWords[i + 1];
    return 1;
}

// For commands whose reply words are not needed; success means only that the echo matched.
int CRad_TDA7705::Command(DWORD dwCommand, std::initializer_list<DWORD> params) {
    return Command_Write(dwCommand, std::span<const DWORD>(params.begin(), params.size()), nullptr);
}
