// Tunerlink's own exports: open, initialise, close, and the tuner operations, plus the
// tuner services registered in Datacast.
#include <cstring>

#include "CTunerlink.h"
#include "DatacastLink.h"
#include "TunerLog.h"
#include "ce/storage.h"
#include "ce/window.h"
#include "ce/message.h"

namespace {

// Exists from TunerlinkOpen until TunerlinkClose, also after an open that failed at the chip or
// the bus. m_pTuner can then be null, so both pointers need a test before use.
std::unique_ptr<CTunerlink> g_pTunerlink;
DWORD g_dwLastAfFreq = 0;  // 10 kHz units; written by the AF change, posted at its end

// Indexed by the radio's band number: band 0 gives chip band 2, bands 1 to 3 share chip band 0,
// band 4 gives 1 and band 5 gives 3.
constexpr DWORD kRadioBandToChip[] = {2, 0, 0, 0, 1, 3};

bool IsValidHandle(HANDLE h) {
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}

// Runs when Datacast asks for the field strength. The level is zeroed first, so the caller reads 0
// rather than an old value if the tuner writes nothing.
int LevelChkCallback(BYTE* pbyLevel) {
    CRad_Tuner* pTuner = TheTuner();
    if (!pTuner || !pbyLevel) return 0;
    *pbyLevel = 0;
    return pTuner->LevelChk(pbyLevel);
}

int AfChkCallback(DWORD dwFreq, BYTE* pbyLevel) {
    CRad_Tuner* pTuner = TheTuner();
    if (!pTuner || !pbyLevel) return 0;
    *pbyLevel = 0;
    return pTuner->AfChk(dwFreq, pbyLevel);
}

// Without a tuner or a level buffer it returns 0 and leaves pbyLevels as it was; unlike the two
// callbacks above, it does not zero the levels beforehand.
int AfSearchCallback(DWORD* pdwFreqs, BYTE byCount, BYTE* pbyLevels, int nReserved) {
    CRad_Tuner* pTuner = TheTuner();
    if (!pTuner || !pbyLevels) return 0;
    return pTuner->AfSearch(pdwFreqs, byCount, pbyLevels, nReserved);
}

int AfChgCallback(DWORD dwFreq, int nMode) {
    CRad_Tuner* pTuner = TheTuner();
    if (!pTuner) return 0;
    // Kept before the change starts, because AfChgEndCallback gets no frequency of its own and
    // posts this one. It is stored whatever AfChg returns.
    g_dwLastAfFreq = dwFreq;
    return pTuner->AfChg(dwFreq, nMode);
}

int AfChgEndCallback(int nKind) {
    CRad_Tuner* pTuner = TheTuner();
    if (!pTuner) return 0;
    // The window is looked up by title at each change, so the radio may start or restart at any
    // time. With no window the message is dropped, but the tuner still ends its change. Posting
    // keeps this callback from waiting for the radio to handle the message.
    HWND hRadio = FindWindowW(nullptr, ZAL_RADIO);
    if (hRadio) PostMessageW(hRadio, UM_RDS_AF_CHANGED, g_dwLastAfFreq, 0);
    pTuner->AfChgEnd();
    return 1;
}

}  // namespace

CTunerlink* TheTunerlink() {
    return g_pTunerlink.get();
}

// Null both while the library is closed and when it was opened with a chip id that has no driver;
// the exports below rely on this one test.
CRad_Tuner* TheTuner() {
    return g_pTunerlink ? g_pTunerlink->m_pTuner.get() : nullptr;
}

// Copies five 16-bit characters, the terminator included, so pBuf must have room for 10 bytes.
TUNERLINK_API void TunerlinkGetVersion(WCHAR* pBuf) {
    if (!pBuf) return;
    static constexpr WCHAR kVersion[] = u"V0.1";
    std::memcpy(pBuf, kVersion, sizeof kVersion);
}

TUNERLINK_API int TunerlinkOpen(DWORD dwRegion, DWORD dwRdsOption, DWORD dwCustomer, DWORD dwChipId,
                                DWORD dwDeviceId) {
    // A second open is ignored until TunerlinkClose, which keeps the running tuner and its bus
    // handle.
    if (g_pTunerlink || dwChipId == TUNER_CHIP_NONE) return 0;
    g_pTunerlink = std::make_unique<CTunerlink>();
    CTunerlink& tl = *g_pTunerlink;
    tl.m_dwRegion = dwRegion;
    tl.m_dwRdsOption = dwRdsOption;
    tl.m_dwCustomer = dwCustomer;
    tl.m_dwChipId = dwChipId;
    tl.m_dwDeviceId = dwDeviceId;
    tl.m_pTuner = CreateTunerDevice(dwChipId, dwRegion, dwRdsOption, dwCustomer);
    if (!tl.m_pTuner) {
        TunerLog("[Tunerlink\t] Error Invalid Device ID !! [%d] \n", int(dwChipId));
        return 0;
    }
    tl.m_hI2C = CreateFileW(dwDeviceId == TUNER_DEVICE_ID_ALT ? u"I2G1:" : u"I2C1:",
                            GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (tl.m_hI2C == INVALID_HANDLE_VALUE) {
        TunerLog("[Tunerlink\t] Error Invalid handle Value!! GetLastError[%d] \n",
                 int(GetLastError()));
        return 0;
    }
    // The tuner is given the addresses of these two members, not their values, so the CTunerlink
    // object must stay in place for as long as the tuner lives. Attach comes last, once the handle
    // is known to be valid.
    tl.m_pTuner->Attach(&tl.m_hI2C, &tl.m_dwDeviceId);
    return 0;
}

// Needs an earlier TunerlinkOpen. The result is the tuner's alone: Datacast is set up even when
// the tuner's Init fails, and what its functions return is ignored.
TUNERLINK_API int Tunerlink_Init() {
    CTunerlink* pTl = TheTunerlink();
    if (!pTl || !pTl->m_pTuner) return 0;
    int nResult = pTl->m_pTuner->Init();
    const T_DATACAST_LINK& dc = DatacastLink();
    // Only the decoder's start depends on the RDS option; the callbacks are registered either way.
    if (pTl->m_dwRdsOption) dc.pfnInit(RDS_SPEC_16, PTY_LANG_RDS, pTl->m_dwCustomer);
    dc.pfnRegisterLevelChk(LevelChkCallback);
    dc.pfnRegisterAfChk(AfChkCallback);
    dc.pfnRegisterAfSearch(AfSearchCallback);
    dc.pfnRegisterAfChg(AfChgCallback);
    dc.pfnRegisterAfChgEnd(AfChgEndCallback);
    BYTE byLevel = 0;
    // Datacast keeps its own reference level unless the tuner supplies one.
    if (pTl->m_pTuner->GetAfRefLevel(&byLevel)) dc.pfnSetTunerAfRefLevel(byLevel);
    return nResult;
}

TUNERLINK_API int Tunerlink_Reset() {
    CRad_Tuner* pTuner = TheTuner();
    return pTuner ? pTuner->Reset() : 0;
}

TUNERLINK_API int Tunerlink_DeInit() {
    CTunerlink* pTl = TheTunerlink();
    if (!pTl || !pTl->m_pTuner) return 0;
    // Uses the same condition as Tunerlink_Init, so Datacast is shut down only where it was
    // started, and before the tuner that its callbacks reach.
    if (pTl->m_dwRdsOption) DatacastLink().pfnDeInit();
    return pTl->m_pTuner->DeInit();
}

TUNERLINK_API void TunerlinkClose() {
    if (!g_pTunerlink) return;
    // The tuner goes first because it holds pointers to the handle and device id inside this
    // object; its destructor can still find both valid. Then the handle is closed, and the object
    // goes last.
    g_pTunerlink->m_pTuner.reset();
    if (IsValidHandle(g_pTunerlink->m_hI2C)) CloseHandle(g_pTunerlink->m_hI2C);
    g_pTunerlink.reset();
}

TUNERLINK_API int Tunerlink_SetBand(const DWORD& band, const DWORD& min, const DWORD& max,
                                    const DWORD& freq) {
    CRad_Tuner* pTuner = TheTuner();
    if (!pTuner) return 0;
    // A band past the table's end falls back to chip band 0: 4 becomes 1, while 6 becomes 0. The
    // local copy also gives SetBand an address to take without exposing the table.
    DWORD dwChipBand = band < std::size(kRadioBandToChip) ? kRadioBandToChip[band] : 0;
    return pTuner->SetBand(&dwChipBand, min, max, freq);
}

TUNERLINK_API int Tunerlink_SetFreq(const DWORD& freq) {
    CRad_Tuner* pTuner = TheTuner();
    // The tuner takes a pointer, so it gets a copy and the caller's const value cannot change.
    DWORD dwFreq = freq;
    return pTuner ? pTuner->SetFreq(&dwFreq) : 0;
}

TUNERLINK_API int Tunerlink_SetMute(const DWORD& mute) {
    CRad_Tuner* pTuner = TheTuner();
    DWORD dwMute = mute;
    return pTuner ? pTuner->SetMute(&dwMute) : 0;
}

TUNERLINK_API int Tunerlink_SeekStart(const DWORD& up, const DWORD& step) {
    CRad_Tuner* pTuner = TheTuner();
    return pTuner ? pTuner->SeekStart(up, step) : 0;
}

TUNERLINK_API int Tunerlink_SeekContinue() {
    CRad_Tuner* pTuner = TheTuner();
    return pTuner ? pTuner->SeekContinue() : 0;
}

TUNERLINK_API int Tunerlink_SeekStop() {
    CRad_Tuner* pTuner = TheTuner();
    return pTuner ? pTuner->SeekStop() : 0;
}

TUNERLINK_API int Tunerlink_SeekCancel(DWORD* pFreq) {
    CRad_Tuner* pTuner = TheTuner();
    return pTuner ? pTuner->SeekCancel(pFreq) : 0;
}

// Without a tuner it reports SEEK_RESULT_NONE and writes neither output. The seek context is kept
// in CTunerlink, so the caller has no state to carry between polls.
TUNERLINK_API _SEEK_RESULT GetSeekOK(DWORD* pFreq, BYTE* pLevel) {
    CTunerlink* pTl = TheTunerlink();
    if (!pTl || !pTl->m_pTuner) return SEEK_RESULT_NONE;
    return pTl->m_pTuner->GetSeekStatus(pTl->m_dwSeekContext, pFreq, pLevel);
}

TUNERLINK_API int Tunerlink_GetStereo() {
    CRad_Tuner* pTuner = TheTuner();
    return pTuner ? pTuner->GetStereo() : 0;
}

TUNERLINK_API int Tunerlink_GetLevel(DWORD* pLevel) {
    return TheTunerlink() ? 1 : 0;
}

// Input only: the tuner gets a null output buffer of length 0. TunerLink_DebugOut is the reverse,
// and both do nothing without a tuner.
TUNERLINK_API void TunerLink_DebugIn(DWORD dwOp, DWORD* pIn, DWORD dwLen) {
    if (CRad_Tuner* pTuner = TheTuner()) pTuner->DebugCtrl(dwOp, pIn, dwLen, nullptr, 0);
}

TUNERLINK_API void TunerLink_DebugOut(DWORD dwOp, DWORD* pOut, DWORD dwLen) {
    if (CRad_Tuner* pTuner = TheTuner()) pTuner->DebugCtrl(dwOp, nullptr, 0, pOut, dwLen);
}

// Returns 1 even when there is no tuner, so the result does not show whether decoding started;
// Tunerlink_RdsStop does the same.
TUNERLINK_API int Tunerlink_RdsStart(DWORD dwFreq, int nFlag) {
    if (CRad_Tuner* pTuner = TheTuner()) pTuner->RdsStart(dwFreq, nFlag);
    return 1;
}

TUNERLINK_API int Tunerlink_RdsStop() {
    if (CRad_Tuner* pTuner = TheTuner()) pTuner->RdsStop();
    return 1;
}
