#include "PlayerSettings.h"

#include "ce/debug.h"
#include "ce/registry.h"
#include "system/UnitProtocol.h"
#include "system/UnitReports.h"

namespace {

BOOL KeyExists(LPCWSTR key) {
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return FALSE;
    RegCloseKey(hKey);
    return TRUE;
}

// Writes a SystemInfo DWORD into the key only when the main menu has made it.
BOOL WriteSystemInfoNoCreate(LPCWSTR name, DWORD value) {
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, REG_KEY_SYSTEMINFO, 0, KEY_WRITE, &hKey) !=
        ERROR_SUCCESS) {
        return FALSE;
    }
    LONG rc = RegSetValueExW(hKey, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                             sizeof value);
    RegCloseKey(hKey);
    return rc == ERROR_SUCCESS;
}

// A shared DWORD, 0 when not set; `keyError` (when given) is logged if the key is missing.
DWORD ReadSetting(LPCWSTR key, LPCWSTR name, LPCWSTR keyError = nullptr) {
    DWORD value = 0;
    if (ReadSharedDword(key, name, &value)) return value;
    if (keyError && !KeyExists(key)) NKDbgPrintfW(keyError);
    return 0;
}

BOOL FuncSupported(DWORD bit, LPCWSTR supportedLine) {
    DWORD func = ReadSetting(REG_KEY_FACTORYINFO, REG_FUNC_INFO,
                             u"[ZAL_MULTIMEDIA] ERROR::FuncInfo Reg\r\n");
    if (!(func & bit)) return FALSE;
    NKDbgPrintfW(supportedLine);
    return TRUE;
}

const WCHAR* RenderErrorLabel(HRESULT hr) {
    switch (hr) {
        case E_NOTIMPL:
            return u"[E_NOTIMPL]Not implemented";
        case E_NOINTERFACE:
            return u"[E_NOINTERFACE]No such interface supported";
        case E_POINTER:
            return u"[E_POINTER]Invalid pointer";
        case E_ABORT:
            return u"[E_ABORT]Operation aborted";
        case E_FAIL:
            return u"[E_FAIL]Unspecified error";
        case E_ACCESSDENIED:
            return u"[E_ACCESSDENIED]General access denied error";
        case E_HANDLE:
            return u"[E_HANDLE]Invalid handle";
        case E_OUTOFMEMORY:
            return u"[E_OUTOFMEMORY]Ran out of memory";
        case E_INVALIDARG:
            return u"[E_INVALIDARG]One or more arguments are invalid";
        default:
            return nullptr;
    }
}

DWORD ReadScalerSetting(LPCWSTR name) {
    if (!IsScalerDriverPresent()) return 0;
    return ReadSetting(REG_KEY_SCALER_DRIVER, name);
}

}  // namespace

BOOL SetAPPShow(DWORD dwShow) {
    if (!WriteSystemInfoNoCreate(REG_APP_SHOW, dwShow)) {
        NKDbgPrintfW(u"[ZAL_MULTIMEDIA] ERROR::SetAPPShow Reg [%d]\r\n", dwShow);
        return FALSE;
    }
    NKDbgPrintfW(u"[ZAL_MULTIMEDIA] SetAPPShow Reg [%d]\r\n", dwShow);
    return TRUE;
}

BOOL SetVideoMode(DWORD dwMode) {
    if (!WriteSystemInfoNoCreate(REG_VIDEO_MODE, dwMode)) {
        NKDbgPrintfW(u"[ZAL_MULTIMEDIA] ERROR::SetVideoMode Reg [%d]\r\n", dwMode);
        return FALSE;
    }
    return TRUE;
}

DWORD GetPIPState() {
    return ReadSetting(REG_KEY_SYSTEMINFO, REG_PIP_MODE,
                       u"[ZAL_MULTIMEDIA] ERROR::Pip_Mode Reg\r\n");
}

BOOL GetPIPAvailable() {
    return ReadSetting(REG_KEY_SYSTEMINFO, REG_PIP_AVAILABLE) == 1;
}

BOOL GetSafeDriveMode() {
    return ReadSetting(REG_KEY_SYSTEMINFO, REG_SAFE_DRIVE_MODE) == 1;
}

DWORD GetBuyerCode() {
    return ReadSetting(REG_KEY_FACTORYINFO, REG_BUYER_INFO,
                       u"[ZAL_MULTIMEDIA] ERROR::BuyerInfo Reg\r\n");
}

BOOL GetSDCardSupport() {
    return FuncSupported(FUNC_INFO_SDCARD, u"[ZAL_MULTIMEDIA] SDMMC Card Support\r\n");
}

BOOL GetMultiCardSupport() {
    return FuncSupported(FUNC_INFO_MULTICARD, u"[ZAL_MULTIMEDIA] Multi Card Support\r\n");
}

BOOL Get3DMapSupport() {
    return FuncSupported(FUNC_INFO_3DMAP, u"[ZAL_MULTIMEDIA] 3D Map Support\r\n");
}

DWORD GetCodePage() {
    return ReadSetting(REG_KEY_FACTORYINFO, REG_CODE_PAGE,
                       u"[ZAL_MULTIMEDIA] ERROR::CodePage Reg\r\n");
}

int PrintRenderError(HRESULT hr) {
    if (const WCHAR* label = RenderErrorLabel(hr)) {
        NKDbgPrintfW(u"[cNewFilterCtrl]Render File Error : %s(%#x)\r\n", label, hr);
    }
    return 0;
}

BOOL IsScalerDriverPresent() {
    return KeyExists(REG_KEY_SCALER_DRIVER) && KeyExists(REG_KEY_VCU_DRIVER);
}

DWORD GetMultiDisplay() {
    return ReadScalerSetting(REG_MULTI_DISPLAY);
}

DWORD GetUseVRM() {
    return ReadScalerSetting(REG_USE_VRM);
}
