#include "RadioSettings.h"

#include "ce/registry.h"
#include "system/UnitProtocol.h"
#include "system/UnitReports.h"

namespace {

// One REG_DWORD of an open key: TRUE with *pValue when present as a 4-byte REG_DWORD; the
// other outcomes tell a missing value (*pMissing) from one of another type.
BOOL QueryDword(HKEY hKey, LPCWSTR name, DWORD* pValue, BOOL* pMissing) {
    DWORD type = 0, value = 0, size = sizeof(value);
    LONG rc = RegQueryValueExW(hKey, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
    if (pMissing) *pMissing = rc == ERROR_FILE_NOT_FOUND;
    if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(value)) return FALSE;
    *pValue = value;
    return TRUE;
}

}  // namespace

T_RADIO_SETTINGS ReadRadioSettings() {
    T_RADIO_SETTINGS s;
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, REG_KEY_FACTORYINFO, 0, 0, &hKey) == ERROR_SUCCESS) {
        QueryDword(hKey, REG_MODULE_KINDS, &s.dwModuleKinds, nullptr);
        QueryDword(hKey, REG_RADIO, &s.dwRegion, nullptr);
        DWORD rds = 0;
        BOOL missing = FALSE;
        if (QueryDword(hKey, REG_RDS, &rds, &missing)) {
            s.dwRdsOption = rds & 0xFF;
        } else if (missing) {
            s.dwRegion = 0;
            s.dwRdsOption = 0;
        }
        RegCloseKey(hKey);
    }
    DWORD buyer = 0;
    BOOL haveBuyer = ReadSharedDword(REG_KEY_FACTORYINFO, REG_BUYER_INFO, &buyer);
    s.dwBuyerRaw = buyer;
    s.dwCustomer = haveBuyer ? buyer : 0;
    s.dwChipId = s.dwModuleKinds == 80 ? 3 : 2;
    const DWORD qxPlus = ReadSharedDwordOr(REG_KEY_SYSTEMINFO, REG_BOARD_QX_PLUS, 0);
    s.crCaption = (s.dwCustomer == 30 || qxPlus != 0) ? 0 : RADIO_CAPTION;
    return s;
}
