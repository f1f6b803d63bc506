// CE paths: folding, case-insensitive matching, ".." clamped at the root, storage cards
// and symlinks that would lead out of the root.
#include <gtest/gtest.h>

#include <optional>

#include "ce/storage.h"
#include "ce/storage_path.h"
#include "ce/text.h"
#include "storage_test_util.h"

namespace {

namespace fs = std::filesystem;
using ce::storage::resolve_path;
using storage_test::outside;
using storage_test::put;
using storage_test::root;

// Builds two trees, one below the root and one outside it, joined by symlinks. The tests tell
// apart links that may be followed out of the root from links that must be refused.
class UnitFiles : public ::testing::Test {
protected:
    void SetUp() override {
        put(root() / "NAND Flash/Radio.DB", "radio");
        put(root() / "NAND Flash/BT.cvc", "cvc");
        put(root() / "IMG_0/Public/a.bmp", "bmp");
        put(outside() / "card/RareziVed/APP/Upgrade.ini", "[Source]");
        put(outside() / "secret/key.txt", "secret");
        // This link sits directly in the root and is followed although its target lies outside.
        // The next one also leads outside, but from inside a folder, and is refused.
        fs::create_directory_symlink(outside() / "card", root() / "SDMMC Card");
        fs::create_directory_symlink(outside() / "secret", root() / "NAND Flash/escape");
        fs::create_symlink("/etc/passwd", root() / "NAND Flash/passwd");
        // Neither the file nor its folder exists, which symlink creation allows. A create call
        // that followed the link would try to write outside the root.
        fs::create_symlink(outside() / "nowhere/new.txt", root() / "NAND Flash/dangling");
        // The host resolves a relative target from the folder holding the link, so "../IMG_0"
        // leads from NAND Flash to IMG_0 in the root and stays inside.
        fs::create_directory_symlink("../IMG_0", root() / "NAND Flash/skins");
        // The target is never created, so this entry acts as a card that is not mounted.
        fs::create_directory_symlink(outside() / "no-card", root() / "MUL_USB");
    }
};

// With the defaults, a row of two fields expects an existing file or folder.
struct Case {
    const char16_t* ce_path;
    // An empty string is not a refusal: it stands for the root itself.
    std::optional<const char*> host;  // below the root; nullopt: refused
    // False together with a host path means that the folder was found and the last name is still
    // free to create.
    bool exists = true;
    DWORD error = 0;
};

TEST_F(UnitFiles, PathsResolveAsOnTheUnit) {
    // Dot-dot is applied to the CE path before links matter, so "\SDMMC Card\.." is the root and
    // not the parent of the card's target. In "\SDMMC Card\..\..\..\etc\passwd" the first step
    // cancels the card, the other two stay at the root, and etc\passwd is then looked up there,
    // where no etc folder exists. Existing names take their spelling on disk, while a new name
    // such as NEW.txt keeps the caller's.
    const Case cases[] = {
        {u"\\NAND Flash\\Radio.DB", "NAND Flash/Radio.DB"},
        {u"\\NAND FLASH\\Radio.DB", "NAND Flash/Radio.DB"},
        {u"\\Nand Flash\\radio.db", "NAND Flash/Radio.DB"},
        {u"NAND Flash\\BT.cvc", "NAND Flash/BT.cvc"},
        {u"/NAND Flash//BT.cvc", "NAND Flash/BT.cvc"},
        {u"IMG_0\\\\public\\a.bmp", "IMG_0/Public/a.bmp"},
        {u"\\nand flash\\.\\NEW.txt", "NAND Flash/NEW.txt", false},
        {u"\\SDMMC Card\\..\\NAND Flash\\Radio.DB", "NAND Flash/Radio.DB"},
        {u"\\..\\..\\NAND Flash\\Radio.DB", "NAND Flash/Radio.DB"},
        {u"\\SDMMC Card\\..\\..\\..\\etc\\passwd", std::nullopt, false, ERROR_PATH_NOT_FOUND},
        {u"\\..\\..\\", ""},
        {u"", ""},
        {u"\\NAND Flash\\Radio.DB\\x", std::nullopt, false, ERROR_PATH_NOT_FOUND},
        {u"\\Missing\\x", std::nullopt, false, ERROR_PATH_NOT_FOUND},
        // A card is followed wherever it is mounted, under the name the unit gives it.
        {u"\\sdmmc card\\rarezived\\app\\UPGRADE.INI", "SDMMC Card/RareziVed/APP/Upgrade.ini"},
        {u"\\SDMMC Card\\RareziVed\\APP\\COPYLOG.TXT", "SDMMC Card/RareziVed/APP/COPYLOG.TXT",
         false},
        // A card whose mount is gone is absent, and nothing is created through it.
        {u"\\MUL_USB\\a.mp3", std::nullopt, false, ERROR_PATH_NOT_FOUND},
        {u"\\MUL_USB", std::nullopt, false, ERROR_PATH_NOT_FOUND},
        // Deeper links: inside the root followed, out of it refused.
        {u"\\NAND Flash\\skins\\Public\\a.bmp", "NAND Flash/skins/Public/a.bmp"},
        {u"\\NAND Flash\\escape\\key.txt", std::nullopt, false, ERROR_ACCESS_DENIED},
        {u"\\NAND Flash\\ESCAPE", std::nullopt, false, ERROR_ACCESS_DENIED},
        {u"\\NAND Flash\\passwd", std::nullopt, false, ERROR_ACCESS_DENIED},
        {u"\\NAND Flash\\dangling", std::nullopt, false, ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ce::to_utf8(c.ce_path));
        DWORD error = 0;
        auto resolved = resolve_path(c.ce_path, &error);
        if (!c.host) {
            // The streamed path is evaluated only when the expectation fails, which is when
            // resolved holds a value.
            EXPECT_FALSE(resolved) << resolved->path;
            EXPECT_EQ(error, c.error);
            continue;
        }
        // An assert, because the lines below dereference resolved. A failure here ends the test
        // and skips the remaining rows.
        ASSERT_TRUE(resolved) << "error " << error;
        // Joining an empty path would add a trailing separator, and "root/" does not compare equal
        // to "root", so the empty case uses root() directly.
        fs::path expected = (*c.host)[0] ? root() / *c.host : root();
        // For a card the expected path goes through the link's name below the root, not through
        // the target outside it.
        EXPECT_EQ(resolved->path, expected);
        EXPECT_EQ(resolved->exists, c.exists);
    }
}

TEST_F(UnitFiles, TwoSpellingsOpenOneFile) {
    // CREATE_ALWAYS truncates the file that SetUp filled with "radio", so reading "fresh" later
    // proves that both spellings reached the same file.
    HANDLE w = CreateFileW(u"\\NAND FLASH\\Radio.DB", GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(w, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(w, "fresh", 5, &done, nullptr));
    // The writer must be closed first, since the reader below shares only reading and would
    // conflict with an open write handle.
    CloseHandle(w);
    HANDLE r = CreateFileW(u"\\Nand Flash\\radio.db", GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(r, INVALID_HANDLE_VALUE);
    char buffer[16] = {};
    ASSERT_TRUE(ReadFile(r, buffer, sizeof buffer, &done, nullptr));
    CloseHandle(r);
    // The string is built from the byte count that ReadFile returned, so the unused rest of the
    // buffer is not compared.
    EXPECT_EQ(std::string(buffer, done), "fresh");
    // On a case-sensitive host, a create that took the spelling literally would need a separate
    // folder of this name.
    EXPECT_FALSE(fs::exists(root() / "NAND FLASH")) << "a second folder was made";
}

TEST_F(UnitFiles, NewFilesThroughACardLandOnTheCard) {
    HANDLE h = CreateFileW(u"\\SDMMC Card\\RareziVed\\APP\\COPYLOG.TXT", GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    // Looked up on the target's side, to show that the file went through the link to the card.
    EXPECT_TRUE(fs::exists(outside() / "card/RareziVed/APP/COPYLOG.TXT"));
}

TEST_F(UnitFiles, EscapingLinksCreateNothingOutside) {
    // Three ways out of the root: a link to a missing file, a new name inside a linked folder, and
    // a root entry whose target is gone. CREATE_ALWAYS makes each a real attempt to create.
    for (const char16_t* path :
         {u"\\NAND Flash\\dangling", u"\\NAND Flash\\escape\\new.txt", u"\\MUL_USB"}) {
        SCOPED_TRACE(ce::to_utf8(path));
        EXPECT_EQ(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
                  INVALID_HANDLE_VALUE);
    }
    // SetUp never makes this folder, so its presence would mean that the dangling link had been
    // followed.
    EXPECT_FALSE(fs::exists(outside() / "nowhere"));
    EXPECT_FALSE(fs::exists(outside() / "secret/new.txt"));
    EXPECT_FALSE(fs::exists(outside() / "no-card"));
    EXPECT_EQ(storage_test::get("/etc/passwd").empty(), false);
}

}  // namespace

namespace {

// The split at the last separator, with and without '/' taken as one.
TEST(PathParts, SplitAtTheLastSeparator) {
    using ce::storage::Separators;
    // In each row folder_part and file_name joined give back the path. The folder part keeps its
    // final separator, while parent drops it and falls back to "\" when nothing is left.
    struct Split {
        const char16_t* path;
        Separators separators;
        const char16_t* folder_part;
        const char16_t* file_name;
        const char16_t* parent;
    };
    constexpr auto kBack = Separators::kBackslash;
    constexpr auto kEither = Separators::kEither;
    // The separator choice moves the split: in "\ZAL/System/Tunerlink.dll" the only backslash is
    // the first character, so kBack takes all the rest as the file name, while kEither splits at
    // the last slash and yields Tunerlink.dll. For "/c" the folder part stays "/", yet the parent
    // is "\".
    const Split cases[] = {
        {u"\\NAND Flash\\Radio.DB", kBack, u"\\NAND Flash\\", u"Radio.DB", u"\\NAND Flash"},
        {u"\\Radio.DB", kBack, u"\\", u"Radio.DB", u"\\"},
        {u"Radio.DB", kBack, u"", u"Radio.DB", u"\\"},
        {u"", kBack, u"", u"", u"\\"},
        {u"\\ZAL\\System\\", kBack, u"\\ZAL\\System\\", u"", u"\\ZAL\\System"},
        {u"\\ZAL/System/Tunerlink.dll", kBack, u"\\", u"ZAL/System/Tunerlink.dll", u"\\"},
        {u"\\ZAL/System/Tunerlink.dll", kEither, u"\\ZAL/System/", u"Tunerlink.dll",
         u"\\ZAL/System"},
        {u"/a\\b/c", kEither, u"/a\\b/", u"c", u"/a\\b"},
        {u"/c", kEither, u"/", u"c", u"\\"},
    };
    for (const Split& c : cases) {
        SCOPED_TRACE(ce::to_utf8(c.path));
        EXPECT_EQ(ce::storage::folder_part(c.path, c.separators), c.folder_part);
        EXPECT_EQ(ce::storage::file_name(c.path, c.separators), c.file_name);
        EXPECT_EQ(ce::storage::parent(c.path, c.separators), c.parent);
    }
}

}  // namespace
