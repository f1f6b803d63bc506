// The cores a process may run on, and those free of other work by the host's count of
// runnable threads.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ce/cores.h"
#include "ce/temp_dir.h"

namespace {

TEST(Cores, TheFreeOnesLeaveOutTheOthersRunnableNotTheCaller) {
    const unsigned here = ce::cores_here();
    ASSERT_GE(here, 1u);
    const std::filesystem::path proc =
        ce::make_temp_dir(std::filesystem::temp_directory_path(), "cores-");
    ::setenv("HEADUNIT_PROC", proc.c_str(), 1);
    auto runnable = [](unsigned n) {
        return "1.50 1.20 0.90 " + std::to_string(n) + "/812 40321\n";
    };
    struct Case {
        std::string loadavg;
        unsigned free;
    };
    const Case cases[] = {
        {runnable(1), here},  // the caller alone
        {runnable(here), 1},
        {runnable(here + 1), 0},
        {runnable(here + 40), 0},
        {"1.50 1.20\n", 0},  // the host does not say
        {"", 0},
    };
    for (const Case& c : cases) {
        std::ofstream(proc / "loadavg") << c.loadavg;
        EXPECT_EQ(ce::cores_free(), c.free) << c.loadavg;
    }
    std::filesystem::remove(proc / "loadavg");
    EXPECT_EQ(ce::cores_free(), 0u);
    ::unsetenv("HEADUNIT_PROC");
    std::filesystem::remove_all(proc);
    EXPECT_LE(ce::cores_free(), here);
}

}  // namespace
