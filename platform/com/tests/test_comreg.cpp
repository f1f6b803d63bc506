// The comreg tool against this test's unit: registration that another process makes is
// the one CoCreateInstance here finds.
#include <gtest/gtest.h>

#include <filesystem>

#include "ce/com.h"
#include "ce/testing.h"
#include "comtest_interface.h"

namespace {

ce::testing::ProgramRun comreg(std::vector<std::string> args) {
    args.insert(args.begin(), COMREG_PATH);
    return ce::testing::run_program(std::move(args));
}

TEST(Comreg, RegistersAndUnregistersAServerModule) {
    auto run = comreg({"ComTest.dll"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "comreg: ComTest.dll registered\n");

    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ce::com::ComPtr<IComTestCounter> c;
    EXPECT_EQ(CoCreateInstance(CLSID_ComTestCounter, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IComTestCounter, c.put_void()),
              S_OK);
    c.reset();

    run = comreg({"-u", "ComTest.dll"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(CoCreateInstance(CLSID_ComTestCounter, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IComTestCounter, c.put_void()),
              REGDB_E_CLASSNOTREG);
    CoUninitialize();
}

TEST(Comreg, RefusesWhatItCannotRegisterWithAReason) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;  // in standard error
    };
    const std::vector<Case> cases = {
        {{"NoSuchModule.dll"}, 1, "cannot load NoSuchModule.dll"},
        // It says where it looked: the file names in comreg's own folder first.
        {{"NoSuchModule.dll"},
         1,
         "looked for libnosuchmodule.so, libNoSuchModule.so in " +
             std::filesystem::path(COMREG_PATH).parent_path().string()},
        {{"/nowhere/libchanselect.so"}, 1, "not a path: name its folder in HEADUNIT_LIBRARY_PATH"},
        {{"comtest_plain.dll"}, 1, "comtest_plain.dll has no DllRegisterServer export"},
        {{"-u", "comtest_plain.dll"}, 1, "has no DllUnregisterServer export"},
        {{"--frobnicate", "ComTest.dll"}, 2, "unknown option --frobnicate"},
        {{}, 2, "usage: comreg"},
        {{"A.dll", "B.dll"}, 2, "one module at a time"},
    };
    for (const auto& c : cases) {
        auto run = comreg(c.args);
        EXPECT_EQ(run.status, c.status) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    auto help = comreg({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: comreg [-u] MODULE"), std::string::npos);
}

}  // namespace
