// LoadLibrary by CE names on a small library built beside the tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "ce/kernel.h"
#include "ce/runtime.h"

namespace {

namespace fs = std::filesystem;

using AddFn = int (*)(int, int);
using CountFn = int (*)();

fs::path beside_tests() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return fs::path(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0)).parent_path();
}

TEST(LoadLibrary, FindsTheLibraryBesideTheProgramByItsLowerCasedName) {
    HMODULE lib = LoadLibraryW(u"KernelTest.dll");
    ASSERT_NE(lib, nullptr) << GetLastError();
    auto add = reinterpret_cast<AddFn>(GetProcAddress(lib, "kerneltest_add"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);
    auto count = reinterpret_cast<CountFn>(GetProcAddress(lib, u"kerneltest_count"));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count(), 1);

    // The same file under a CE path is the same module with the same state.
    HMODULE again = LoadLibraryW(u"\\ZAL\\System\\kerneltest.dll");
    EXPECT_EQ(again, lib);
    EXPECT_EQ(count(), 2);
    EXPECT_TRUE(FreeLibrary(again));
    EXPECT_NE(GetProcAddress(lib, "kerneltest_add"), nullptr) << "one reference is left";
    EXPECT_TRUE(FreeLibrary(lib));

    SetLastError(0);
    EXPECT_EQ(GetProcAddress(lib, "kerneltest_add"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(FreeLibrary(lib));
}

TEST(LoadLibrary, MissingLibraryOrExportGivesTheirCodes) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(u"\\ZAL\\System\\NoSuchPlugin.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

    HMODULE lib = LoadLibraryW(u"kerneltest.dll");
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(GetProcAddress(lib, "scale_init"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    FreeLibrary(lib);
}

TEST(LoadLibrary, SearchesTheLibraryPathAndTheProgramTable) {
    auto folder = ce::runtime::root_dir() / "plugins";
    fs::create_directories(folder);
    fs::copy_file(beside_tests() / "libkerneltest.so", folder / "libzoomplug.so");
    std::string path = "/nonexistent:" + folder.string();
    ::setenv("HEADUNIT_LIBRARY_PATH", path.c_str(), 1);

    HMODULE zoom = LoadLibraryW(u"\\ZAL\\System\\ZoomPlug.dll");
    ASSERT_NE(zoom, nullptr) << GetLastError();
    auto count = reinterpret_cast<CountFn>(GetProcAddress(zoom, "kerneltest_count"));
    EXPECT_EQ(count(), 1) << "a copy in another folder is a module of its own";
    ::unsetenv("HEADUNIT_LIBRARY_PATH");

    ce::kernel::register_program(u"\\ZAL\\System\\Tunerlink.dll",
                                 beside_tests() / "libkerneltest.so");
    HMODULE tuner = LoadLibraryW(u"TUNERLINK.DLL");
    ASSERT_NE(tuner, nullptr);
    EXPECT_NE(tuner, zoom);
    EXPECT_NE(GetProcAddress(tuner, "kerneltest_add"), nullptr);
    FreeLibrary(tuner);
    FreeLibrary(zoom);
}

TEST(LoadLibrary, ThePlatformsGraphicsLibrariesByTheirCeNames) {
    for (auto [name, export_name] : {std::pair{u"libEGL.dll", "eglGetDisplay"},
                                     std::pair{u"\\Windows\\LIBGLESV2.DLL", "glReadPixels"}}) {
        HMODULE lib = LoadLibraryW(name);
        ASSERT_NE(lib, nullptr) << export_name << ": " << GetLastError();
        EXPECT_NE(GetProcAddress(lib, export_name), nullptr) << export_name;
        EXPECT_TRUE(FreeLibrary(lib));
    }

    // The program table comes first: a test points a name at a library of its own.
    ce::kernel::register_program(u"\\Windows\\libEGL.dll", beside_tests() / "libkerneltest.so");
    HMODULE lib = LoadLibraryW(u"libEGL.dll");
    ASSERT_NE(lib, nullptr);
    EXPECT_NE(GetProcAddress(lib, "kerneltest_add"), nullptr);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(lib, "eglGetDisplay"), nullptr);
    EXPECT_EQ(GetLastError(), 127u);
    FreeLibrary(lib);

    ce::kernel::register_program(u"\\Windows\\libGLESv2.dll", "/nonexistent/libGLESv2.so");
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(u"libGLESv2.dll"), nullptr);
    EXPECT_EQ(GetLastError(), 126u);
}

}  // namespace
