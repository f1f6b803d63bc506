// TDA7705 start-up: reset, EEPROM parameters, boot code, DSP mode, alignment, front-end
// parameters, image rejection; and the band set-up.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Rad_TDA7705.h"
#include "TdaFrame.h"
#include "TdaImages.h"
#include "TdaLock.h"
#include "ce/devices.h"
#include "ce/i2c.h"
#include "TunerLog.h"
#include "ZalDrv.h"
#include "ce/msgbox.h"

namespace {

constexpr BYTE kResetPort = 2;
constexpr DWORD kResetPin = 0x00000001;
constexpr DWORD kResetGuardPin = 0x10000000;
// With kBusyPollMs this allows at least one second of waiting, plus the time of the transfers.
constexpr DWORD kBusyPolls = 200;
constexpr DWORD kBusyPollMs = 5;
constexpr DWORD kBusyBit = 0x40;
constexpr DWORD kXmemDspMode = 0x01A006;
constexpr DWORD kCustomerOirtCheck = 30;

// Nine words in the order SetFEparameters sends them; used with the AM set below when the EEPROM
// image gives no valid parameters.
constexpr DWORD kDefaultFmFe[9] = {0x030200, 0x033020, 0xF83FD9, 0xB0E616, 0x167604,
                                   0x8E1000, 0x180EFB, 0x08B205, 0x000000};
constexpr DWORD kDefaultAmFe[9] = {0x260F9E, 0x014217, 0xFC0000, 0xB70035, 0xB08E04,
                                   0x8E1000, 0x383EFB, 0x08B203, 0x000000};

struct T_PATCH {
    DWORD dwAddr;
    DWORD dwValue;
};
constexpr T_PATCH kAmPatches[] = {
    {0x01B079, 0x7FD2E9}, {0x01B07A, 0x7FD2E9}, {0x01B07B, 0x7FD2E9}, {0x01B07C, 0x7FD2E9},
    {0x01B07D, 0x7FD2E9}, {0x01B07E, 0x7FD2E9}, {0x01B07F, 0x7FD2E9}, {0x01B080, 0x7FD2E9},
    {0x01B081, 0x7FA5D2}, {0x01B082, 0x7FA5D2}, {0x01B083, 0x7FA5D2}, {0x01B084, 0x7FA5D2},
    {0x01B085, 0x7FA5D2}, {0x01B086, 0x7FA5D2}, {0x01B087, 0x7FA5D2}, {0x01B088, 0x7FA5D2},
    {0x01B0D5, 0x7EC6F4}, {0x01B0D6, 0xC09C85}, {0x01B0D7, 0x000000}, {0x01B0D8, 0x3EC6F4},
    {0x01B0D9, 0x000000}, {0x01B0A9, 0x019BBA}, {0x01B0AA, 0x033775}, {0x01B0AB, 0x019BBA},
    {0x01B0AC, 0x671377}, {0x01B0AD, 0xD27D9D},
};
static_assert(std::size(kAmPatches) == 26);

constexpr DWORD kYmemRegionWords = 0x01B0A1;
constexpr DWORD kRegionWordsEurope[3] = {0x28BA00, 0x041300, 0x533300};
constexpr DWORD kRegionWordsOther[3] = {0x1C9F00, 0x03E100, 0x5F7F00};

// Runs in a thread of its own because the box waits for the user, while the loader that starts it
// must go on.
DWORD WINAPI OirtWarningThread(LPVOID) {
    MessageBoxW(nullptr, u"Tev향을 위해 OIRT/LW 대응된 Tuner가 아닙니다.", u"주의!",
                MB_ICONEXCLAMATION | MB_TOPMOST);
    return 0;
}

// Block checksum of the EEPROM image: the byte sum less one.
BYTE BlockChecksum(const BYTE* p, size_t n) {
    unsigned sum = 0;
    for (size_t i = 0; i < n; ++i) sum += p[i];
    // Cut to eight bits: a byte sum of 0x1230 gives 0x2F, and an all-zero block gives 0xFF.
    return static_cast<BYTE>(sum - 1);
}

}  // namespace

// Holds the reset pin low for 30 ms and gives the chip 10 ms after releasing it. The guard pin's
// mode is switched to 1 before the pulse and back to 0 only after that wait.
void CRad_TDA7705::TDA_HwReset() {
    CZalDrv& zal = TheZalDrv();
    zal.GpioModeSet(kResetPort, kResetGuardPin, 1);
    zal.GpioSet(kResetPort, kResetPin, 0);
    zal.GpioSet(kResetPort, kResetGuardPin, 0);
    Sleep(30);
    zal.GpioSet(kResetPort, kResetPin, 1);
    Sleep(10);
    zal.GpioModeSet(kResetPort, kResetGuardPin, 0);
}

// Probes the EEPROM (until it fails once) and fills buf from the built-in image. 0 when
// the EEPROM answered, 1 when it did not.
int CRad_TDA7705::ReadEeprom(DWORD dwAddr, DWORD dwLen, BYTE* pBuf) {
    int nResult = 1;
    if (!m_bEepromFailed && m_dwDeviceId != TUNER_DEVICE_ID_ALT) {
        BYTE byAddrLow = static_cast<BYTE>(dwAddr);
        T_I2C_TRANSFER xfer{};
        // Address bits 8 to 10 travel in the slave address and the low byte is sent as data:
        // 0x0300 gives slave 0xA6 and byte 0x00.
        xfer.slaveAddr = static_cast<BYTE>(0xA0 | ((dwAddr >> 7) & 0x0E));
        xfer.channel = static_cast<BYTE>(m_dwDeviceId);
        xfer.mode = I2C_MODE_WRITE_READ;
        xfer.writeLen = 1;
        xfer.writeBuf = &byAddrLow;
        xfer.speedKhz = 100;
        DeviceIoControl(m_hI2C, IOCTL_I2C_WRITE, &xfer, sizeof xfer, nullptr, 0, nullptr, nullptr);
        T_I2C_TRANSFER rd{};
        rd.slaveAddr = 0xA1;
        rd.channel = static_cast<BYTE>(m_dwDeviceId);
        rd.mode = I2C_MODE_READ;
        // The probe's bytes are not used: the tables come from the built-in image only.
        std::vector<BYTE> probe(std::max<DWORD>(dwLen, 1));
        rd.readLen = dwLen;
        rd.readBuf = probe.data();
        rd.speedKhz = 100;
        BYTE byIgnored[8] = {};
        DWORD dwReturned = 0;
        BOOL bOk = DeviceIoControl(m_hI2C, IOCTL_I2C_WRITE_READ, &rd, sizeof rd, byIgnored,
                                   sizeof byIgnored, &dwReturned, nullptr);
        // The outcome of the address write is not looked at; only a read that returned bytes
        // counts as an answer.
        if (bOk > 0 && dwReturned > 0) nResult = 0;
    }
    // Stays set, so later calls skip the bus and its delays and go straight to the image.
    if (nResult != 0) m_bEepromFailed = true;
    if (!m_bImageTried) {
        // Set before loading, so a missing file is looked for and logged once and not on every
        // block.
        m_bImageTried = true;
        m_BuiltInImage = LoadTdaEepromImage();
    }
    // The 64-bit sum cannot wrap. Without an image, or with a range outside it, pBuf keeps what
    // the caller put there, so callers clear it first.
    if (m_BuiltInImage && dwAddr + uint64_t(dwLen) <= TDA_EEPROM_SIZE)
        std::memcpy(pBuf, m_BuiltInImage->data() + dwAddr, dwLen);
    return nResult;
}

// The four header bytes are address high, address low, word count and checksum. pWords is written
// only after the count and checksum have passed, so a refused block leaves it unchanged.
bool CRad_TDA7705::Tuner_GetE2PROM_FE(const BYTE* pHeader, DWORD* pWords) {
    DWORD dwAddr = (DWORD(pHeader[0]) << 8) | pHeader[1];
    DWORD dwCount = pHeader[2];
    // A front-end block is nine words; another count would not fit the parameter set.
    if (dwCount != 9) {
        TunerLog("[Raido ] Tuner_GetE2PROM_FE checkSum Error %x!!\r\n", unsigned(pHeader[3]));
        return false;
    }
    BYTE byBlock[27] = {};
    ReadEeprom(dwAddr, sizeof byBlock, byBlock);
    if (BlockChecksum(byBlock, sizeof byBlock) != pHeader[3]) {
        TunerLog("[Raido ] Tuner_GetE2PROM_FE checkSum Error %x!!\r\n", unsigned(pHeader[3]));
        return false;
    }
    for (int i = 0; i < 9; ++i) pWords[i] = tda::Word24(byBlock + 3 * i);
    return true;
}

// Reads a table of seven-byte records, each with three address bytes and four data bytes, and
// takes the seek thresholds from its tail. A checksum mismatch is logged but the table is still
// kept.
bool CRad_TDA7705::Tuner_GetE2PROM_BE(const BYTE* pHeader, std::optional<std::vector<BYTE>>& table,
                                      T_SEEK_THRESHOLDS& th) {
    DWORD dwAddr = (DWORD(pHeader[0]) << 8) | pHeader[1];
    DWORD dwCount = pHeader[2];
    // One byte more than the records for the 0xFF end mark that SetBackEnd looks for: ten records
    // take 71 bytes, with the mark at index 70.
    std::vector<BYTE> records(dwCount * 7 + 1, 0);
    ReadEeprom(dwAddr, dwCount * 7, records.data());
    BYTE byCs = BlockChecksum(records.data(), dwCount * 7);
    if (byCs != pHeader[3])
        TunerLog("[Raido ] Tuner_GetE2PROM_BE checkSum Error cs=0x%x:0x%x!!\r\n",
                 unsigned(pHeader[3]), unsigned(byCs));
    records[dwCount * 7] = 0xFF;
    // The thresholds sit in the last five records; a shorter table has none to give.
    if (dwCount >= 5) {
        const BYTE* pLast = records.data() + (dwCount - 5) * 7;
        // Index 3 is the first data byte after the address. With ten records pLast starts at byte
        // 35, so FS comes from byte 38 and AC from byte 45.
        th.FS = pLast[3];
        th.AC = pLast[7 + 3];
        th.DE = pLast[14 + 3];
        th.MP = pLast[21 + 3];
        th.QU = pLast[28 + 3];
    }
    table = std::move(records);
    return true;
}

// Fills the front-end sets, back-end tables and seek thresholds. The 23-byte header starts with
// the mark 0xCA and has four-byte block headers at offsets 7 and 11 for the front end and at 15
// and 19 for the back end. The return value of ReadEeprom tells whether the real EEPROM answered;
// the contents come from the image either way.
void CRad_TDA7705::Tuner_eepromLoader() {
    BYTE byHeader[23] = {};
    if (ReadEeprom(0, sizeof byHeader, byHeader) == 0 && m_dwCustomer == kCustomerOirtCheck) {
        HANDLE hThread = CreateThread(nullptr, 0, OirtWarningThread, nullptr, 0, nullptr);
        if (hThread) CloseHandle(hThread);
    }
    if (byHeader[0] != 0xCA) {
        TunerLog("[TDA7705\t] Tuner_eepromLoader Error !!! Defult Setting !! \n");
    } else if (Tuner_GetE2PROM_FE(byHeader + 7, m_dwFmFe) &&
               Tuner_GetE2PROM_FE(byHeader + 11, m_dwAmFe)) {
        Tuner_GetE2PROM_BE(byHeader + 15, m_FmBeTable, m_FmSeek);
        Tuner_GetE2PROM_BE(byHeader + 19, m_AmBeTable, m_AmSeek);
        // The table supplies the other five thresholds but no DV.
        m_AmSeek.DV = 0;
        return;
    }
    // Reached for a wrong mark or a refused front-end block. The back-end tables are not touched
    // here; while they are empty SetBackEnd returns 0, which SetBand only logs.
    std::memcpy(m_dwFmFe, kDefaultFmFe, sizeof m_dwFmFe);
    std::memcpy(m_dwAmFe, kDefaultAmFe, sizeof m_dwAmFe);
    TunerLog("[TDA7705\t] Tuner_eepromLoader CS Error !!! Defult Setting !! \n");
}

// Sends the records in file order and stops at the first failure. An image with nothing but the
// end byte has no records and also gives 0.
int CRad_TDA7705::BootcodeDownload() {
    auto image = LoadTdaBootImage();
    if (!image) return 0;
    int nResult = 0;
    for (const T_TDA_BOOT_RECORD& rec : image->records) {
        nResult = RawWrite32(image->bytes.data() + rec.offset, rec.count);
        if (!nResult) return 0;
    }
    return nResult;
}

// A band that matches none of the tests gets mode 1, the same as FM.
int CRad_TDA7705::SetDSPmode(DWORD dwBand) {
    DWORD dwMode = 1;
    if (IsAmFamily(dwBand))
        dwMode = 2;
    else if (dwBand == TDA_BAND_5)
        dwMode = 4;
    else if (dwBand == TDA_BAND_STARTUP)
        dwMode = 0;
    return Command(4, {kXmemDspMode, dwMode});
}

int CRad_TDA7705::WaitNotBusy() {
    for (DWORD i = 0; i < kBusyPolls; ++i) {
        DWORD dwStatus = 0;
        // A failed read counts as busy, so brief bus trouble only costs another poll.
        if (Tda_command_Read(17, {}, &dwStatus, 1) && !(dwStatus & kBusyBit)) return 1;
        Sleep(kBusyPollMs);
    }
    return 0;
}

// Returns 1 only when the chip has also finished: the command starts the work and WaitNotBusy
// waits for its end.
int CRad_TDA7705::StartAlignment() {
    if (!Command(12, {m_dwRegion == 5 ? 1u : 0u})) {
        TunerLog("ERROR::StartAlignment !!\n");
        MessageBoxW(nullptr, u"Radio Error StartAlignement !!", u"Radio", MB_OK);
        return 0;
    }
    return WaitNotBusy();
}

int CRad_TDA7705::SetFEparameters(DWORD dwBand) {
    const DWORD* pFe = nullptr;
    if (IsFmFamily(dwBand))
        pFe = m_dwFmFe;
    else if (IsAmFamily(dwBand))
        pFe = m_dwAmFe;
    if (!pFe) {
        TunerLog("Invalid Band : %d\r\n", int(dwBand));
        return 0;
    }
    // The first parameter is the index where the words start. Index plus seven words makes eight,
    // the most a command frame takes, so the last two words need commands of their own, at index 7
    // and 15.
    int a = Command(9, {0, pFe[0], pFe[1], pFe[2], pFe[3], pFe[4], pFe[5], pFe[6]});
    int b = Command(9, {7, pFe[7]});
    int c = Command(9, {15, pFe[8]});
    // All three commands have been sent by now, even if the first failed.
    return a && b && c;
}

int CRad_TDA7705::SetIR(DWORD dwBand) {
    // Mode 3 serves the start-up band; an unknown band is logged but sent with it too.
    DWORD dwMode = 3;
    if (IsFmFamily(dwBand))
        dwMode = 2;
    else if (IsAmFamily(dwBand))
        dwMode = 1;
    else if (dwBand == TDA_BAND_5)
        dwMode = 4;
    else if (dwBand != TDA_BAND_STARTUP)
        TunerLog("Invalid Band : %d\r\n", int(dwBand));
    Sleep(55);
    if (!Command(25, {dwMode})) {
        TunerLog("ERROR::SetIR !!\n");
        return 0;
    }
    return WaitNotBusy();
}

int CRad_TDA7705::SetAfparameter(DWORD dwBand, DWORD dwMin, DWORD dwMax) {
    if (IsAmFamily(dwBand)) {
        DWORD dwMode = (m_dwRegion == 0 || m_dwRegion == 5) ? 2 : 3;
        return Command(10, {dwMode, dwMin, dwMax});
    }
    // The FM limits are scaled like the frequency in SetFreq: 8750 and 10800 go out as 87500 and
    // 108000. The AM family above sends them unscaled.
    return Command(10, {1, dwMin * 10, dwMax * 10});
}

// Sends the seek thresholds to the chip and keeps their top bytes for GetSeekStatus: 0xB00000 is
// stored as 176, 0x060000 as 6 and 0x7FFFFF as 127. Change both lines of a pair together. The
// members change only after the command succeeds and then replace what the loader took from the
// tables.
int CRad_TDA7705::TDA_SetThresholds(DWORD dwBand) {
    if (IsFmFamily(dwBand)) {
        if (!Command(20, {0x000500, 0xB00000, 0x400000, 0x060000, 0x7FFFFF, 0})) return 0;
        m_FmSeek = {176, 64, 6, 127, 64, 0};
        return 1;
    }
    // Tested before the AM family, so LW gets its own values even if it belongs to that family.
    if (dwBand == TDA_BAND_LW) {
        if (!Command(20, {0x000700, 0xBA0000, 0x7FFFFF, 0x0A0000, 0x7FFFFF, 0})) return 0;
        m_AmSeek = {186, 127, 10, 127, 0, 0};
        return 1;
    }
    if (IsAmFamily(dwBand)) {
        if (!Command(20, {0x000700, 0xB20000, 0x7FFFFF, 0x100000, 0x7FFFFF, 0})) return 0;
        m_AmSeek = {178, 127, 16, 127, 0, 0};
        return 1;
    }
    TunerLog("Invalid Band : %d\r\n", int(dwBand));
    return 0;
}

int CRad_TDA7705::SetBackEnd(DWORD dwBand) {
    const std::optional<std::vector<BYTE>>* pTable = nullptr;
    if (IsFmFamily(dwBand))
        pTable = &m_FmBeTable;
    else if (IsAmFamily(dwBand))
        pTable = &m_AmBeTable;
    // Without a table nothing is sent, the region words included.
    if (!pTable || !pTable->has_value()) return 0;
    const std::vector<BYTE>& table = **pTable;
    int nResult = 1;
    // Each seven-byte record goes out as a one-word raw write. The size test keeps the read inside
    // the table, and a first byte of 0xFF ends it.
    for (size_t i = 0; i + 7 <= table.size() && table[i] != 0xFF; i += 7)
        nResult = RawWrite32(table.data() + i, 1);
    if (IsFmFamily(dwBand)) {
        const DWORD* w =
            (m_dwRegion == 0 || m_dwRegion == 7) ? kRegionWordsEurope : kRegionWordsOther;
        if (!Command(5, {kYmemRegionWords, w[0], w[1], w[2]})) nResult = 0;
    }
    return nResult;
}

int CRad_TDA7705::TDA_SetWSP_ZAL_patches(DWORD dwBand) {
    // The patches concern the AM family only; for FM there is nothing to do, which counts as
    // success.
    if (IsFmFamily(dwBand)) return 1;
    if (dwBand == TDA_BAND_5) return 0;
    if (!IsAmFamily(dwBand)) {
        TunerLog("Invalid Band : %d\r\n", int(dwBand));
        return 0;
    }
    int nResult = 0;
    for (const T_PATCH& p : kAmPatches) {
        DWORD w = p.dwValue;
        // One word per transfer, each with its own address.
        nResult = MemWrite(p.dwAddr, std::span<const DWORD>(&w, 1));
    }
    return nResult;
}

int CRad_TDA7705::TDA_EnableRdsInt() {
    constexpr DWORD kReg = 0x014003;
    constexpr DWORD kValue = 0xC040;
    // The value is split into its upper and lower 24 bits, which overlap: 0xC040 goes out as
    // 0x0000C0 and 0x00C040.
    int nResult = Command(3, {kReg, kValue >> 8, kValue & 0xFFFFFF});
    if (!nResult) TunerLog("[Tunerlink] Error: TDA_EnableRdsInt failed!\n");
    DWORD dwBack[2] = {};
    const DWORD params[] = {kReg, 1};
    // The read-back does not influence the result, which reports the write alone.
    Tda_command_Read(0, params, dwBack, 2);
    return nResult;
}

int CRad_TDA7705::TDA_RdsResync() {
    // Locks for itself because RdsStart calls it without the lock.
    CLock lock(this);
    int nResult = Command(3, {0x00F80A, 0, 0});
    if (!nResult) TunerLog("[Tunerlink] Error: TDA_RdsResync failed!\n");
    return nResult;
}

// Brings the chip from reset to its idle mode; the first failing step ends it. TDA_HwReset has to
// come before it, and Tuner_eepromLoader must have filled m_dwFmFe, which SetFEparameters sends.
// It finishes in the start-up mode, so SetBand has to follow before a station can be tuned.
int CRad_TDA7705::TDA_StartUp_Sequence() {
    if (!BootcodeDownload()) {
        TunerLog("Tunorlink Error_BootcodeDownload false_%x\r\n", unsigned(GetLastError()));
        return 0;
    }
    if (!SetDSPmode(TDA_BAND_FM)) {
        TunerLog("Tunorlink Error_Step3 SetDSPmode false_%x\r\n", unsigned(GetLastError()));
        return 0;
    }
    if (!StartAlignment()) {
        TunerLog("Tunorlink Error_Step4 StartAlignment false_%x\r\n", unsigned(GetLastError()));
        return 0;
    }
    if (!SetFEparameters(TDA_BAND_FM)) {
        TunerLog("Tunorlink Error_Step6 StartAlignment false_%x\r\n", unsigned(GetLastError()));
        return 0;
    }
    if (!SetIR(TDA_BAND_STARTUP)) {
        TunerLog("Tunorlink Error_Step7 SetIR false_%x\r\n", unsigned(GetLastError()));
        return 0;
    }
    if (!SetDSPmode(TDA_BAND_STARTUP)) {
        TunerLog("Tunorlink Error_Step8 SetDSPmode false_%x\r\n", unsigned(GetLastError()));
        return 0;
    }
    return 1;
}

// The parameters are loaded between reset and start-up because the sequence already sends the FM
// set. A failure to enable the RDS interrupt is logged and does not fail the call.
int CRad_TDA7705::Init() {
    CLock lock(this);
    TDA_HwReset();
    Tuner_eepromLoader();
    const DWORD in[3] = {192, 100, 6}, out[3] = {192, 120, 0};
    std::memcpy(m_dwBwIn, in, sizeof in);
    std::memcpy(m_dwBwOut, out, sizeof out);
    if (!TDA_StartUp_Sequence()) {
        TunerLog("TDA_StartUp_Sequence__ error!!!\n");
        return 0;
    }
    if (m_dwRdsOption) TDA_EnableRdsInt();
    return 1;
}

// Repeats reset and start-up with the parameters and tables already in memory, so Init must have
// run before. The band is not restored: the caller has to set it again.
int CRad_TDA7705::Reset() {
    CLock lock(this);
    TunerLog("[Tunerlink] CRad_TDA7705::Reset +++\n");
    TDA_HwReset();
    Sleep(100);
    int nResult = TDA_StartUp_Sequence();
    if (nResult && m_dwRdsOption) TDA_EnableRdsInt();
    TunerLog("[Tunerlink] CRad_TDA7705::Reset ---\n");
    return nResult;
}

int CRad_TDA7705::DeInit() {
    CLock lock(this);
    // With the tables gone SetBackEnd returns 0 until Init loads them again. The cached EEPROM
    // image is kept, so that needs no new file access.
    m_FmBeTable.reset();
    m_AmBeTable.reset();
    return 1;
}

// Takes the chip from any mode to a tuned station on the given band. Most steps end the call with
// 0 when they fail, which leaves the chip partly set up; tuning and the back-end table are only
// logged.
int CRad_TDA7705::SetBand(DWORD* pdwChipBand, DWORD dwMin, DWORD dwMax, DWORD dwFreq) {
    if (!pdwChipBand) return 0;
    CLock lock(this);
    DWORD dwBand = *pdwChipBand;
    // Set first because SetFreq below scales the frequency by it. It keeps the new band even if a
    // later step fails.
    m_dwChipBand = dwBand;
    if (!SetDSPmode(dwBand)) {
        TunerLog("ERROR::SetBand step1. SetDSpmode !!\n");
        return 0;
    }
    if (dwBand > TDA_BAND_5) {
        TunerLog("Invalid Band : %d\r\n", int(dwBand));
        TunerLog("ERROR::SetBand step2. SetWSPpatches !!\n");
        return 0;
    }
    if (!SetAfparameter(dwBand, dwMin, dwMax)) {
        TunerLog("ERROR::SetBand step4. SetAfparameter !!\n");
        return 0;
    }
    if (!SetFEparameters(dwBand)) {
        TunerLog("ERROR::SetBand step5. SetFEparameters !!\n");
        return 0;
    }
    if (!SetIR(dwBand)) {
        TunerLog("ERROR::SetBand step6. SetIR !!\n");
        return 0;
    }
    if (!Command(11, {1})) {
        TunerLog("ERROR::SetBand step7. ISswitch !!\n");
        return 0;
    }
    // Comes after the DSP mode, limits and front-end set of the new band, so the station is tuned
    // with that band's parameters.
    if (!SetFreq(&dwFreq)) TunerLog("ERROR::SetBand step18~21. TDA_SetThresholds !!\n");
    if (!SetBackEnd(dwBand)) TunerLog("ERROR::SetBand step22. TDA_SetThresholds !!\n");
    // Follows SetBackEnd, whose table also ends in threshold records, so the values sent here are
    // the last ones.
    if (!TDA_SetThresholds(dwBand)) {
        TunerLog("ERROR::SetBand step8. TDA_SetThresholds !!\n");
        return 0;
    }
    if (!TDA_SetWSP_ZAL_patches(dwBand)) {
        TunerLog("ERROR::SetBand . TDA_SetWSP_ZAL_patches !!\n");
        return 0;
    }
    return 1;
}
