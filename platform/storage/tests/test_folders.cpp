// Folders, deleting files and attributes, with the codes the programs test for.
#include <gtest/gtest.h>

#include "ce/storage.h"
#include "ce/text.h"
#include "storage_test_util.h"

namespace {

namespace fs = std::filesystem;
using storage_test::put;
using storage_test::root;

// One row of the folder table: a label for failure output, the call, its CE path and the outcome.
// The error field is compared only when ok is false, so the 0 in the success rows is a filler.
struct Call {
    const char* what;
    // One signature for calls whose parameter lists differ. CreateDirectoryW also takes security
    // attributes, which create_dir passes as null so that it fits.
    BOOL (*call)(const char16_t*);
    const char16_t* path;
    bool ok;
    DWORD error;
};

BOOL create_dir(const char16_t* p) {
    return CreateDirectoryW(p, nullptr);
}
BOOL remove_dir(const char16_t* p) {
    return RemoveDirectoryW(p);
}
BOOL delete_file(const char16_t* p) {
    return DeleteFileW(p);
}

// SetUp runs before each test, so Radio.DB is written again even after a test that deleted or
// moved it.
class Tree : public ::testing::Test {
protected:
    void SetUp() override {
        // Radio.DB is the only entry put in this folder. Once it is deleted the folder is empty
        // and can itself be removed, which the read-only test relies on.
        put(root() / "NAND Flash/Radio.DB", "radio");
        put(root() / "ZAL/System/IMG_0/a.bmp", "bmp");
        fs::create_directories(root() / "Temp/_Thumb");
    }
};

TEST_F(Tree, FolderAndDeleteCallsSetTheirCodes) {
    // The rows run in order on one tree. The final delete must follow "create over a file" and
    // "remove a file", which both need Radio.DB in place. A missing last name gives
    // ERROR_FILE_NOT_FOUND for remove and delete, while a missing folder before it gives
    // ERROR_PATH_NOT_FOUND.
    const Call cases[] = {
        {"create new", create_dir, u"\\Nand Flash\\Sub", true, 0},
        {"create existing", create_dir, u"\\NAND FLASH", false, ERROR_ALREADY_EXISTS},
        {"create over a file", create_dir, u"\\NAND Flash\\radio.db", false, ERROR_ALREADY_EXISTS},
        {"create without parent", create_dir, u"\\Missing\\Sub", false, ERROR_PATH_NOT_FOUND},
        {"remove non-empty", remove_dir, u"\\ZAL\\System", false, ERROR_DIR_NOT_EMPTY},
        {"remove missing", remove_dir, u"\\Gone", false, ERROR_FILE_NOT_FOUND},
        {"remove a file", remove_dir, u"\\NAND Flash\\Radio.DB", false, ERROR_DIRECTORY},
        {"remove the root", remove_dir, u"\\", false, ERROR_ACCESS_DENIED},
        {"remove empty", remove_dir, u"\\temp\\_THUMB", true, 0},
        {"delete a folder", delete_file, u"\\NAND Flash", false, ERROR_ACCESS_DENIED},
        {"delete missing", delete_file, u"\\NAND Flash\\none", false, ERROR_FILE_NOT_FOUND},
        {"delete in missing folder", delete_file, u"\\None\\x", false, ERROR_PATH_NOT_FOUND},
        {"delete", delete_file, u"\\nand flash\\RADIO.DB", true, 0},
    };
    for (const Call& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this reset, a code left by an earlier row could satisfy the check of a call that
        // set none.
        SetLastError(0);
        // BOOL is an integer and any nonzero value means success, so it is reduced to a bool
        // before the comparison.
        EXPECT_EQ(c.call(c.path) != FALSE, c.ok);
        if (!c.ok) {
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
    // Asked for under "\Nand Flash", Sub must appear in the existing "NAND Flash" folder on the
    // host.
    EXPECT_TRUE(fs::is_directory(root() / "NAND Flash/Sub"));
    EXPECT_FALSE(fs::exists(root() / "Temp/_Thumb"));
    EXPECT_FALSE(fs::exists(root() / "NAND Flash/Radio.DB"));
    // The refused removal of \ZAL\System must leave its contents untouched.
    EXPECT_TRUE(fs::exists(root() / "ZAL/System/IMG_0/a.bmp"));
}

TEST_F(Tree, ReadOnlyThingsStayUntilMadeNormal) {
    // The updater's order: a read-only file or folder is made normal, then removed.
    ASSERT_TRUE(SetFileAttributesW(u"\\NAND Flash\\Radio.DB", FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(DeleteFileW(u"\\NAND Flash\\Radio.DB"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(fs::exists(root() / "NAND Flash/Radio.DB"));
    ASSERT_TRUE(SetFileAttributesW(u"\\NAND Flash\\Radio.DB", FILE_ATTRIBUTE_NORMAL));
    // This delete also empties the folder for the steps below.
    EXPECT_TRUE(DeleteFileW(u"\\NAND Flash\\Radio.DB"));

    ASSERT_TRUE(SetFileAttributesW(u"\\NAND Flash", FILE_ATTRIBUTE_READONLY));
    // The folder is empty by now, so the refusal comes from the read-only attribute and not from
    // contents, which would give ERROR_DIR_NOT_EMPTY.
    EXPECT_FALSE(RemoveDirectoryW(u"\\NAND Flash"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(SetFileAttributesW(u"\\NAND Flash", FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(RemoveDirectoryW(u"\\NAND Flash"));
}

TEST_F(Tree, OpenFilesAreNotDeleted) {
    // The handle shares reading but not deletion, so the delete fails with a sharing violation
    // while it is open.
    HANDLE h = CreateFileW(u"\\NAND Flash\\Radio.DB", GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(DeleteFileW(u"\\NAND Flash\\Radio.DB"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(h);
    // The same call succeeds once the handle is closed, showing that nothing else blocked it.
    EXPECT_TRUE(DeleteFileW(u"\\NAND Flash\\Radio.DB"));
}

// For a failing row, attributes holds INVALID_FILE_ATTRIBUTES and error is nonzero. A zero error
// skips the code check.
struct AttributeCase {
    const char16_t* path;
    DWORD attributes;
    DWORD error;
};

TEST_F(Tree, AttributesOfWhatIsOnDisk) {
    // A leading dot in the host name is what makes the file report as hidden.
    put(root() / "NAND Flash/.thumbs", "");
    const AttributeCase cases[] = {
        {u"\\", FILE_ATTRIBUTE_DIRECTORY, 0},
        {u"\\nand flash", FILE_ATTRIBUTE_DIRECTORY, 0},
        {u"\\NAND Flash\\Radio.DB", FILE_ATTRIBUTE_NORMAL, 0},
        {u"\\NAND Flash\\.thumbs", FILE_ATTRIBUTE_HIDDEN, 0},
        {u"\\NAND Flash\\none", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
        {u"\\None\\none", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {nullptr, INVALID_FILE_ATTRIBUTES, ERROR_INVALID_PARAMETER},
    };
    for (const AttributeCase& c : cases) {
        // The null row has no path to convert, so it gets a fixed label.
        SCOPED_TRACE(c.path ? ce::to_utf8(c.path) : "null");
        EXPECT_EQ(GetFileAttributesW(c.path), c.attributes);
        if (c.error) {
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
    ASSERT_TRUE(SetFileAttributesW(u"\\NAND Flash\\Radio.DB", FILE_ATTRIBUTE_READONLY));
    // Read-only replaces NORMAL for a file, as NORMAL is valid only alone. The folder below keeps
    // its DIRECTORY bit beside the new one.
    EXPECT_EQ(GetFileAttributesW(u"\\NAND Flash\\Radio.DB"), FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(SetFileAttributesW(u"\\NAND Flash", FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesW(u"\\NAND Flash"),
              FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(SetFileAttributesW(u"\\NAND Flash\\none", FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace

namespace {

TEST_F(Tree, MoveRenamesWithoutReplacing) {
    put(root() / "NAND Flash/Other.DB", "other");
    SetLastError(0);
    // OTHER.db matches the existing Other.DB despite the case, so the move is refused and does not
    // overwrite it.
    EXPECT_FALSE(MoveFileW(u"\\nand flash\\radio.db", u"\\NAND Flash\\OTHER.db"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(MoveFileW(u"\\NAND Flash\\none", u"\\NAND Flash\\x"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // This also shows that the refused move left its source in place, and that a move can cross
    // folders.
    EXPECT_TRUE(MoveFileW(u"\\nand flash\\radio.db", u"\\ZAL\\Radio.bak"));
    EXPECT_FALSE(fs::exists(root() / "NAND Flash/Radio.DB"));
    EXPECT_EQ(storage_test::get(root() / "ZAL/Radio.bak"), "radio");
}

}  // namespace
