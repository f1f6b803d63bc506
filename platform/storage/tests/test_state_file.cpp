// State files: a save killed before its rename leaves the old file whole; a finished save
// replaces it; loading refuses what it cannot take whole.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ce/clock.h"
#include "ce/hub.h"
#include "ce/runtime.h"
#include "ce/state_file.h"
#include "ce/storage.h"
#include "ce/testing.h"
#include "storage_test_util.h"

namespace {

namespace fs = std::filesystem;
using ce::storage::load_file;
using ce::storage::save_file_atomic;
using storage_test::get;
using storage_test::put;
using storage_test::root;

constexpr const char16_t* kConfig = u"\\NAND FLASH\\Multimedia.cfg";
const fs::path kConfigHost = "NAND Flash/Multimedia.cfg";

std::vector<uint8_t> bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root() / "NAND Flash"))
        if (e.path().filename() != "Multimedia.cfg") names.push_back(e.path().filename());
    return names;
}

HU_CHILD_ROLE(save_and_pause) {
    // argv: role, marker file
    ::setenv("HEADUNIT_SAVE_PAUSE", argv[1], 1);
    save_file_atomic(kConfig, bytes(std::string(2132, 'N')));
    return 3;  // not reached: the parent kills the saver at the pause
}

TEST(StateFile, SaveKilledBeforeTheRenameLeavesTheOldFileWhole) {
    const std::string old_file(2132, 'O');
    put(root() / kConfigHost, old_file);
    fs::path marker = root().parent_path() / "paused";
    auto child = ce::testing::Child::spawn("save_and_pause", {marker.string()});
    ASSERT_TRUE(
        ce::hub::wait_until([&] { return fs::exists(marker); }, ce::clock::deadline_after(20000)));
    child.kill(9);
    EXPECT_EQ(child.wait(), 128 + 9);
    EXPECT_EQ(get(root() / kConfigHost), old_file);
    EXPECT_EQ(load_file(kConfig, 2132), bytes(old_file));
    EXPECT_EQ(leftovers().size(), 1u) << "the killed saver's temporary file";

    // The next save finishes, and clears what the killed one left.
    ASSERT_TRUE(save_file_atomic(kConfig, bytes("new")));
    EXPECT_EQ(get(root() / kConfigHost), "new");
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
}

TEST(StateFile, LoadTakesOnlyWholeFilesWithinTheLimit) {
    fs::create_directories(root() / "NAND Flash");
    ASSERT_TRUE(save_file_atomic(kConfig, bytes(std::string(200, 'x'))));
    EXPECT_EQ(load_file(u"\\nand flash\\multimedia.cfg", 200), bytes(std::string(200, 'x')));
    EXPECT_FALSE(load_file(kConfig, 199));
    EXPECT_EQ(GetLastError(), ERROR_FILE_TOO_LARGE);
    EXPECT_EQ(load_file(kConfig, SIZE_MAX)->size(), 200u);
    ASSERT_TRUE(save_file_atomic(kConfig, {}));
    EXPECT_EQ(load_file(kConfig, 200), std::vector<uint8_t>{});

    EXPECT_FALSE(load_file(u"\\NAND Flash\\Rds.cfg", 44));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(load_file(u"\\Missing\\Rds.cfg", 44));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(load_file(u"\\NAND Flash", 44));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// A medium that takes nothing fails the write; one that takes part of it leaves the
// temporary file short. Either way the old file stays and the fault says which.
TEST(StateFile, AFailedAndAShortWriteOfTheTemporaryFileAreToldApart) {
    using ce::storage::SaveFault;
    const struct {
        unsigned long limit;
        SaveFault fault;
        const char* text;
    } cases[] = {
        {0, SaveFault::kWrite, "WriteFile Fail"},
        {100, SaveFault::kShortWrite, "Written File Size unmatched"},
    };
    put(root() / kConfigHost, "old");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SaveFault fault = SaveFault::kNone;
        {
            ce::testing::FileSizeLimit limit(c.limit);
            EXPECT_FALSE(save_file_atomic(kConfig, bytes(std::string(2132, 'N')), &fault));
        }
        EXPECT_EQ(fault, c.fault);
        EXPECT_STREQ(ce::storage::save_fault_text(fault), c.text);
        EXPECT_EQ(get(root() / kConfigHost), "old");
        EXPECT_TRUE(leftovers().empty());
    }
    SaveFault fault = SaveFault::kOpen;
    EXPECT_TRUE(save_file_atomic(kConfig, bytes("new"), &fault));
    EXPECT_EQ(fault, SaveFault::kNone);
}

TEST(StateFile, RefusedSavesKeepTheOldFile) {
    put(root() / kConfigHost, "old");
    ce::storage::SaveFault fault{};
    EXPECT_FALSE(save_file_atomic(u"\\Missing\\Rds.cfg", bytes("x"), &fault));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(fault, ce::storage::SaveFault::kOpen);
    EXPECT_FALSE(save_file_atomic(u"\\NAND Flash", bytes("x")));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(SetFileAttributesW(kConfig, FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(save_file_atomic(kConfig, bytes("new")));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(get(root() / kConfigHost), "old");
    EXPECT_TRUE(leftovers().empty());
}

// A copy replaces its target as a save does; what a save refuses, a copy refuses too.
TEST(StateFile, CopyReplacesTheTargetWholeOrLeavesIt) {
    using ce::storage::copy_file_atomic;
    const std::string book(3 * 65536 + 70, 'B');
    put(root() / "Temp/book.lst", book);
    put(root() / kConfigHost, "old");
    ASSERT_TRUE(copy_file_atomic(u"\\temp\\BOOK.lst", kConfig));
    EXPECT_EQ(get(root() / kConfigHost), book);
    EXPECT_EQ(get(root() / "Temp/book.lst"), book);
    EXPECT_TRUE(leftovers().empty());

    const struct {
        const char* what;
        const char16_t* from;
        const char16_t* to;
        DWORD error;
    } refused[] = {
        {"a missing source", u"\\Temp\\none.lst", kConfig, ERROR_FILE_NOT_FOUND},
        {"a folder as source", u"\\Temp", kConfig, ERROR_ACCESS_DENIED},
        {"a missing folder", u"\\Temp\\book.lst", u"\\Missing\\a.lst", ERROR_PATH_NOT_FOUND},
        {"onto itself", kConfig, u"\\nand flash\\MULTIMEDIA.CFG", ERROR_SHARING_VIOLATION},
    };
    put(root() / kConfigHost, "old");
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(copy_file_atomic(c.from, c.to));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(get(root() / kConfigHost), "old");
    }
    {
        ce::testing::FileSizeLimit limit(100);  // the medium fills up midway
        ce::storage::SaveFault fault{};
        EXPECT_FALSE(copy_file_atomic(u"\\Temp\\book.lst", kConfig, &fault));
        EXPECT_EQ(fault, ce::storage::SaveFault::kShortWrite);
    }
    ASSERT_TRUE(SetFileAttributesW(kConfig, FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(copy_file_atomic(u"\\Temp\\book.lst", kConfig));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(get(root() / kConfigHost), "old");
    EXPECT_TRUE(leftovers().empty());
}

HU_CHILD_ROLE(make_unit_files_under_umask_000) {
    ::umask(0);
    const fs::path runtime = ce::runtime::runtime_dir(), unit_root = ce::runtime::root_dir();
    bool ok = fs::is_directory(runtime) && fs::is_directory(unit_root) &&
              CreateDirectoryW(u"\\NAND Flash", nullptr) &&
              save_file_atomic(u"\\NAND Flash\\Radio.DB", bytes("state")) &&
              ce::storage::copy_file_atomic(u"\\NAND Flash\\Radio.DB", u"\\NAND Flash\\b.lst");
    HANDLE h =
        CreateFileW(u"\\NAND Flash\\new.dat", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ok = ok && h != INVALID_HANDLE_VALUE;
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    FILE* f = _wfopen(u"\\NAND Flash\\list.txt", u"wb");
    ok = ok && f;
    if (f) std::fclose(f);
    return ok ? 0 : 1;
}

// Under umask 000 the unit's folders and files are still its user's alone.
TEST(StateFile, TheUnitsFilesAreItsUsersAloneWhateverTheUmask) {
    // A unit the child makes itself, folders and all.
    ce::testing::ScratchUnit unit("home/root", "run/headunit", ce::testing::ScratchUnit::Make::no);
    ASSERT_TRUE(unit);
    auto child = ce::testing::Child::spawn("make_unit_files_under_umask_000");
    unit.restore_environment();
    ASSERT_EQ(child.wait(), 0);
    size_t seen = 0;
    for (const auto& e : fs::recursive_directory_iterator(unit.dir())) {
        const fs::perms mode = e.symlink_status().permissions();
        const bool folder = e.is_directory();
        ++seen;
        EXPECT_EQ(mode & (fs::perms::group_all | fs::perms::others_all), fs::perms::none)
            << e.path();
        EXPECT_EQ(mode & fs::perms::owner_all,
                  folder ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write)
            << e.path();
    }
    EXPECT_GE(seen, 9u) << "run, headunit, home, root, NAND Flash and four files at least";
}

}  // namespace
