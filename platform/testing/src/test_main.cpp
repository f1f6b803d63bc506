// The main of every test binary. Each test process gets a fresh unit: its own
// HEADUNIT_ROOT (the unit's files) and HEADUNIT_RUNTIME (sockets, named objects), so tests
// run in parallel without meeting. Child processes inherit them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace ce::testing {
int run_child_role_if_asked(int argc, char** argv);
}

int main(int argc, char** argv) {
    int child = ce::testing::run_child_role_if_asked(argc, argv);
    if (child >= 0) return child;

    std::string tmpl = (std::filesystem::temp_directory_path() / "hu-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return 2;
    std::filesystem::path unit(tmpl);
    std::filesystem::create_directories(unit / "root");
    std::filesystem::create_directories(unit / "runtime");
    setenv("HEADUNIT_ROOT", (unit / "root").c_str(), 1);
    setenv("HEADUNIT_RUNTIME", (unit / "runtime").c_str(), 1);
    setenv("HEADUNIT_DISPLAY", "headless", 0);

    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();

    if (!std::getenv("HEADUNIT_KEEP_TEST_DIRS")) {
        std::error_code ec;
        std::filesystem::remove_all(unit, ec);
    }
    return rc;
}
