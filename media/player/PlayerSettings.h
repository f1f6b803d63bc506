#pragma once
// The unit's shared settings as the player reads and writes them (SystemInfo and
// FactoryInfo under HKEY_LOCAL_MACHINE), the display driver's scaler settings, and the
// render-error printer. A missing key or value reads as 0. No state is kept: callable from
// the user-interface thread and the play thread alike.
#include "ce/types.h"

// The display driver's keys under HKEY_LOCAL_MACHINE: the scaler and its companion.
inline constexpr const WCHAR* REG_KEY_SCALER_DRIVER = u"Drivers\\BuiltIn\\MSC";
inline constexpr const WCHAR* REG_KEY_VCU_DRIVER = u"Drivers\\BuiltIn\\VCU";
inline constexpr const WCHAR* REG_MULTI_DISPLAY = u"MultiDisplay";
inline constexpr const WCHAR* REG_USE_VRM = u"useVRM";

// FactoryInfo "FuncInfo" bits.
inline constexpr DWORD FUNC_INFO_SDCARD = 0x2;
inline constexpr DWORD FUNC_INFO_3DMAP = 0x8;
inline constexpr DWORD FUNC_INFO_MULTICARD = 0x400;

// Write SystemInfo "APP_Show" / "Video_Mode". The key is not created: 0 and nothing
// written when it is missing (or the write fails), 1 when written.
BOOL SetAPPShow(DWORD dwShow);
BOOL SetVideoMode(DWORD dwMode);

DWORD GetPIPState();      // SystemInfo "Pip_Mode"
BOOL GetPIPAvailable();   // SystemInfo "PIP_Available" is 1
BOOL GetSafeDriveMode();  // SystemInfo "Safe_Drive_Mode" is 1

DWORD GetBuyerCode();        // FactoryInfo "BuyerInfo"
BOOL GetSDCardSupport();     // FactoryInfo "FuncInfo" & FUNC_INFO_SDCARD
BOOL GetMultiCardSupport();  // FactoryInfo "FuncInfo" & FUNC_INFO_MULTICARD
BOOL Get3DMapSupport();      // FactoryInfo "FuncInfo" & FUNC_INFO_3DMAP
DWORD GetCodePage();         // FactoryInfo "CodePage"

// Logs the render error's label and code for the common COM codes; others print nothing.
// Always 0.
int PrintRenderError(HRESULT hr);

// Both display-driver keys exist.
BOOL IsScalerDriverPresent();
// The scaler's settings; 0 without the scaler driver.
DWORD GetMultiDisplay();
DWORD GetUseVRM();
