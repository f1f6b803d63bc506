// The player's view of the unit's shared settings and of the display driver's scaler keys.
#include <gtest/gtest.h>

#include <string>

#include "PlayerSettings.h"
#include "ce/registry.h"
#include "system/UnitProtocol.h"
#include "system/UnitReports.h"

namespace {

void MakeKey(LPCWSTR key) {
    HKEY hKey = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_WRITE, nullptr, &hKey, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(hKey);
}

void SetDword(LPCWSTR key, LPCWSTR name, DWORD value) {
    ASSERT_TRUE(WriteSharedDword(key, name, value));
}

class PlayerSettings : public ::testing::Test {
protected:
    void SetUp() override {
        for (LPCWSTR key :
             {REG_KEY_SYSTEMINFO, REG_KEY_FACTORYINFO, REG_KEY_SCALER_DRIVER, REG_KEY_VCU_DRIVER}) {
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, key);
        }
    }
};

TEST_F(PlayerSettings, WritersLeaveAMissingKeyMissing) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(SetAPPShow(1), FALSE);
    EXPECT_EQ(SetVideoMode(1), FALSE);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[ZAL_MULTIMEDIA] ERROR::SetAPPShow Reg [1]\n"
              "[ZAL_MULTIMEDIA] ERROR::SetVideoMode Reg [1]\n");
    HKEY hKey = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, REG_KEY_SYSTEMINFO, 0, KEY_READ, &hKey),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(PlayerSettings, WritersSetDwordsInAnExistingKey) {
    MakeKey(REG_KEY_SYSTEMINFO);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(SetAPPShow(1), TRUE);
    EXPECT_EQ(SetVideoMode(1), TRUE);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[ZAL_MULTIMEDIA] SetAPPShow Reg [1]\n");
    EXPECT_EQ(ReadSharedDwordOr(REG_KEY_SYSTEMINFO, REG_APP_SHOW, 7), 1u);
    EXPECT_EQ(ReadSharedDwordOr(REG_KEY_SYSTEMINFO, REG_VIDEO_MODE, 7), 1u);

    EXPECT_EQ(SetAPPShow(0), TRUE);
    EXPECT_EQ(SetVideoMode(0), TRUE);
    EXPECT_EQ(ReadSharedDwordOr(REG_KEY_SYSTEMINFO, REG_APP_SHOW, 7), 0u);
    EXPECT_EQ(ReadSharedDwordOr(REG_KEY_SYSTEMINFO, REG_VIDEO_MODE, 7), 0u);
}

TEST_F(PlayerSettings, MissingKeysAndValuesReadZero) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(GetPIPState(), 0u);
    EXPECT_EQ(GetPIPAvailable(), FALSE);
    EXPECT_EQ(GetSafeDriveMode(), FALSE);
    EXPECT_EQ(GetBuyerCode(), 0u);
    EXPECT_EQ(GetCodePage(), 0u);
    EXPECT_EQ(GetSDCardSupport(), FALSE);
    std::string missingKeys = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(missingKeys.find("Pip_Mode"), std::string::npos) << missingKeys;
    EXPECT_NE(missingKeys.find("BuyerInfo"), std::string::npos) << missingKeys;
    EXPECT_NE(missingKeys.find("CodePage"), std::string::npos) << missingKeys;
    EXPECT_NE(missingKeys.find("FuncInfo"), std::string::npos) << missingKeys;

    // Keys present, values missing: still 0, and no key error.
    MakeKey(REG_KEY_SYSTEMINFO);
    MakeKey(REG_KEY_FACTORYINFO);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(GetPIPState(), 0u);
    EXPECT_EQ(GetBuyerCode(), 0u);
    EXPECT_EQ(GetCodePage(), 0u);
    EXPECT_EQ(GetMultiCardSupport(), FALSE);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(PlayerSettings, ValuesAreReadThrough) {
    SetDword(REG_KEY_SYSTEMINFO, REG_PIP_MODE, 3);
    SetDword(REG_KEY_FACTORYINFO, REG_BUYER_INFO, 0x1234);
    SetDword(REG_KEY_FACTORYINFO, REG_CODE_PAGE, 1251);
    EXPECT_EQ(GetPIPState(), 3u);
    EXPECT_EQ(GetBuyerCode(), 0x1234u);
    EXPECT_EQ(GetCodePage(), 1251u);

    // A value of another type counts as not set.
    HKEY hKey = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, REG_KEY_FACTORYINFO, 0, KEY_WRITE, &hKey),
              ERROR_SUCCESS);
    const char16_t text[] = u"949";
    RegSetValueExW(hKey, REG_CODE_PAGE, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   sizeof text);
    RegCloseKey(hKey);
    EXPECT_EQ(GetCodePage(), 0u);
}

TEST_F(PlayerSettings, OnlyTheValueOneMeansDrivingOrPipAvailable) {
    const struct {
        DWORD value;
        BOOL on;
    } cases[] = {{0, FALSE}, {1, TRUE}, {2, FALSE}, {0xFFFFFFFF, FALSE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        SetDword(REG_KEY_SYSTEMINFO, REG_SAFE_DRIVE_MODE, c.value);
        SetDword(REG_KEY_SYSTEMINFO, REG_PIP_AVAILABLE, c.value);
        EXPECT_EQ(GetSafeDriveMode(), c.on);
        EXPECT_EQ(GetPIPAvailable(), c.on);
    }
}

TEST_F(PlayerSettings, FuncInfoBitsSelectTheSupportedFunctions) {
    const struct {
        DWORD funcInfo;
        BOOL sd, multi, map3d;
    } cases[] = {
        {0x402, TRUE, TRUE, FALSE},     {0x008, FALSE, FALSE, TRUE},
        {0x000, FALSE, FALSE, FALSE},   {0xFFFFFBF5, FALSE, FALSE, FALSE},  // every other bit
        {0xFFFFFFFF, TRUE, TRUE, TRUE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.funcInfo);
        SetDword(REG_KEY_FACTORYINFO, REG_FUNC_INFO, c.funcInfo);
        EXPECT_EQ(GetSDCardSupport(), c.sd);
        EXPECT_EQ(GetMultiCardSupport(), c.multi);
        EXPECT_EQ(Get3DMapSupport(), c.map3d);
    }

    SetDword(REG_KEY_FACTORYINFO, REG_FUNC_INFO, 0x402);
    ::testing::internal::CaptureStderr();
    GetSDCardSupport();
    GetMultiCardSupport();
    Get3DMapSupport();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[ZAL_MULTIMEDIA] SDMMC Card Support\n"
              "[ZAL_MULTIMEDIA] Multi Card Support\n");
}

TEST_F(PlayerSettings, ScalerSettingsCountOnlyWithBothDriverKeys) {
    SetDword(REG_KEY_SCALER_DRIVER, REG_MULTI_DISPLAY, 2);
    SetDword(REG_KEY_SCALER_DRIVER, REG_USE_VRM, 1);
    EXPECT_EQ(IsScalerDriverPresent(), FALSE);
    EXPECT_EQ(GetMultiDisplay(), 0u);
    EXPECT_EQ(GetUseVRM(), 0u);

    MakeKey(REG_KEY_VCU_DRIVER);
    EXPECT_EQ(IsScalerDriverPresent(), TRUE);
    EXPECT_EQ(GetMultiDisplay(), 2u);
    EXPECT_EQ(GetUseVRM(), 1u);

    // The companion alone does not make a scaler.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, REG_KEY_SCALER_DRIVER);
    EXPECT_EQ(IsScalerDriverPresent(), FALSE);
    EXPECT_EQ(GetMultiDisplay(), 0u);

    // A scaler without the values reads 0.
    MakeKey(REG_KEY_SCALER_DRIVER);
    EXPECT_EQ(IsScalerDriverPresent(), TRUE);
    EXPECT_EQ(GetMultiDisplay(), 0u);
    EXPECT_EQ(GetUseVRM(), 0u);
}

TEST(RenderError, CommonCodesPrintTheirLabelAndOthersNothing) {
    const struct {
        HRESULT hr;
        const char* line;
    } cases[] = {
        {E_NOTIMPL, "[E_NOTIMPL]Not implemented(0x80004001)"},
        {E_NOINTERFACE, "[E_NOINTERFACE]No such interface supported(0x80004002)"},
        {E_POINTER, "[E_POINTER]Invalid pointer(0x80004003)"},
        {E_ABORT, "[E_ABORT]Operation aborted(0x80004004)"},
        {E_FAIL, "[E_FAIL]Unspecified error(0x80004005)"},
        {E_ACCESSDENIED, "[E_ACCESSDENIED]General access denied error(0x80070005)"},
        {E_HANDLE, "[E_HANDLE]Invalid handle(0x80070006)"},
        {E_OUTOFMEMORY, "[E_OUTOFMEMORY]Ran out of memory(0x8007000e)"},
        {E_INVALIDARG, "[E_INVALIDARG]One or more arguments are invalid(0x80070057)"},
        {S_OK, nullptr},
        {S_FALSE, nullptr},
        {E_UNEXPECTED, nullptr},
        {static_cast<HRESULT>(0x80040217u), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hr);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(PrintRenderError(c.hr), 0);
        std::string expected =
            c.line ? std::string("[cNewFilterCtrl]Render File Error : ") + c.line + "\n" : "";
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected);
    }
}

}  // namespace
