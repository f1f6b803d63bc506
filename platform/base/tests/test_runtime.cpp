// The unit's two folders as a process names them.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "ce/runtime.h"
#include "ce/testing.h"

namespace {

// A thread that names files under the folders while main returns and the exit destroys the
// process's statics, as a connection's reader or a registry connection opened by a late
// first write does (the address checker's build shows a read of a freed name otherwise).
std::atomic<size_t> g_named{0};
HU_CHILD_ROLE(names_while_exiting) {
    (void)ce::runtime::root_dir();
    (void)ce::runtime::runtime_dir();
    return ce::testing::loop_while_exiting([] {
        g_named += (ce::runtime::root_dir() / "file").string().size() +
                   (ce::runtime::runtime_dir() / "socket").string().size();
    });
}

TEST(RuntimeFolders, AThreadNamingThemWhileTheProcessExitsLeavesTheExitClean) {
    auto child = ce::testing::Child::spawn("names_while_exiting");
    EXPECT_EQ(child.read_line(), "exiting");
    EXPECT_EQ(child.wait(), 0);
}

}  // namespace
