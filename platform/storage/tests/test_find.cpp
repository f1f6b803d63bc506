// Find-file: patterns, names as stored, the record's attributes and sizes, the folder's
// order, and the codes at the end and on failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ce/storage.h"
#include "ce/storage_path.h"
#include "ce/text.h"
#include "storage_test_util.h"

namespace {

namespace fs = std::filesystem;
using ce::storage::match_pattern;
using storage_test::outside;
using storage_test::put;
using storage_test::root;

struct PatternCase {
    const char16_t* pattern;
    const char16_t* name;
    bool matches;
};

TEST(FindPattern, MatchesAsTheUnitDoes) {
    const PatternCase cases[] = {
        {u"*", u"Radio.DB", true},
        {u"*.*", u"Radio.DB", true},
        {u"*.*", u"Manual", true},  // no extension still matches "*.*"
        {u"*.jpg", u"PHOTO.JPG", true},
        {u"*.jpg", u"photo.jpeg", false},
        {u"*.jpg", u"jpg", false},
        {u"R?dio.db", u"Radio.DB", true},
        {u"R?dio.db", u"Rdio.DB", false},
        {u"????", u"abc", false},
        {u"[0A1B2C3D4E5F]*.*", u"[0a1b2c3d4e5f]incoming.lst", true},
        {u"[0A1B2C3D4E5F]*.*", u"[0A1B2C3D4E5F]", true},
        {u"[0A1B2C3D4E5F]*.*", u"0incoming.lst", false},  // brackets are no set
        {u"[ab]*", u"a.lst", false},
        {u"*.crc", u"APP.CRC", true},
        {u"*.crc", u"APP.crc.bak", false},
        {u"a*b*c", u"aXXbYYc", true},
        {u"a*b*c", u"aXXcYYb", false},
        {u"Манул*", u"МАНУЛ.txt", true},
        {u"", u"", true},
        {u"", u"a", false},
    };
    for (const PatternCase& c : cases) {
        EXPECT_EQ(match_pattern(c.pattern, c.name), c.matches)
            << ce::to_utf8(c.pattern) << " vs " << ce::to_utf8(c.name);
    }
}

TEST(FindPattern, ManyStarsStayCheap) {
    std::u16string pattern(2000, u'*');
    pattern += u'b';
    std::u16string name(4000, u'a');
    EXPECT_FALSE(match_pattern(pattern, name));
}

// Every record of a listing: FindFirstFileW's, or with `fields` those of the walk asked
// for only them.
std::vector<WIN32_FIND_DATAW> find_all(const char16_t* pattern,
                                       std::optional<DWORD> fields = std::nullopt) {
    std::vector<WIN32_FIND_DATAW> found;
    WIN32_FIND_DATAW data;
    HANDLE h = fields ? ce::storage::find_first_file(pattern, &data, *fields)
                      : FindFirstFileW(pattern, &data);
    if (h == INVALID_HANDLE_VALUE) return found;
    do found.push_back(data);
    while (FindNextFileW(h, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    return found;
}

std::set<std::u16string> names(const std::vector<WIN32_FIND_DATAW>& found) {
    std::set<std::u16string> out;
    for (const auto& d : found) out.insert(d.cFileName);
    return out;
}

class NandFolder : public ::testing::Test {
protected:
    void SetUp() override {
        put(root() / "NAND Flash/[0A1B2C3D4E5F].lst", std::string(66, 'h'));
        put(root() / "NAND Flash/[0A1B2C3D4E5F]incoming.lst", std::string(300, 'c'));
        put(root() / "NAND Flash/[0A1B2C3D4E5F]missed.lst", "");
        put(root() / "NAND Flash/[FFFFFFFFFFFF].lst", "");
        put(root() / "NAND Flash/Radio.DB", std::string(200, 'r'));
        put(root() / "NAND Flash/Photo.JPG", "jpg");
        put(root() / "NAND Flash/.hidden", "");
        fs::create_directories(root() / "NAND Flash/Sub");
    }
};

struct Listing {
    const char16_t* pattern;
    std::set<std::u16string> names;
};

TEST_F(NandFolder, ListingsReturnNamesAsStored) {
    const std::set<std::u16string> everything = {u"[0A1B2C3D4E5F].lst",
                                                 u"[0A1B2C3D4E5F]incoming.lst",
                                                 u"[0A1B2C3D4E5F]missed.lst",
                                                 u"[FFFFFFFFFFFF].lst",
                                                 u"Radio.DB",
                                                 u"Photo.JPG",
                                                 u".hidden",
                                                 u"Sub"};
    const Listing cases[] = {
        {u"\\NAND Flash\\[0A1B2C3D4E5F]*.*",
         {u"[0A1B2C3D4E5F].lst", u"[0A1B2C3D4E5F]incoming.lst", u"[0A1B2C3D4E5F]missed.lst"}},
        {u"\\nand flash\\*.jpg", {u"Photo.JPG"}},
        {u"\\NAND Flash\\R?dio.db", {u"Radio.DB"}},
        {u"\\NAND Flash\\radio.db", {u"Radio.DB"}},
        {u"\\NAND FLASH\\sub", {u"Sub"}},
        {u"\\NAND Flash\\*.*", everything},
        {u"/NAND Flash/*", everything},
        {u"\\*", {u"NAND Flash"}},
        {u"\\NAND Flash", {u"NAND Flash"}},
        {u"\\NAND Flash\\[0A1B2C3D4E5F]", {}},
        {u"\\NAND Flash\\*.bmp", {}},
    };
    for (const Listing& c : cases) {
        SCOPED_TRACE(ce::to_utf8(c.pattern));
        EXPECT_EQ(names(find_all(c.pattern)), c.names);
    }
}

TEST_F(NandFolder, RecordsCarryAttributesAndSizes) {
    ASSERT_TRUE(SetFileAttributesW(u"\\NAND Flash\\Photo.JPG", FILE_ATTRIBUTE_READONLY));
    std::map<std::u16string, WIN32_FIND_DATAW> by_name;
    for (const auto& d : find_all(u"\\NAND Flash\\*")) by_name[d.cFileName] = d;
    EXPECT_EQ(by_name[u"Sub"].dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY,
              FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(by_name[u".hidden"].dwFileAttributes, FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(by_name[u"Photo.JPG"].dwFileAttributes, FILE_ATTRIBUTE_READONLY);
    const WIN32_FIND_DATAW& radio = by_name[u"Radio.DB"];
    EXPECT_EQ(radio.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(radio.nFileSizeLow, 200u);
    EXPECT_EQ(radio.nFileSizeHigh, 0u);
    // Times are the host's, in 100 ns units since 1601.
    struct stat st;
    ASSERT_EQ(::stat((root() / "NAND Flash/Radio.DB").c_str(), &st), 0);
    ULARGE_INTEGER written;
    written.LowPart = radio.ftLastWriteTime.dwLowDateTime;
    written.HighPart = radio.ftLastWriteTime.dwHighDateTime;
    EXPECT_EQ(written.QuadPart / 10000000 - 11644473600ull, static_cast<uint64_t>(st.st_mtime));
}

std::vector<std::u16string> in_order(const std::vector<WIN32_FIND_DATAW>& found) {
    std::vector<std::u16string> out;
    for (const auto& d : found) out.push_back(d.cFileName);
    return out;
}

uint64_t ticks(const FILETIME& t) {
    return (uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime;
}

class FindFields : public NandFolder {
protected:
    void TearDown() override { ce::storage::set_find_test_hooks({}); }
};

struct FieldsCase {
    DWORD fields;
    bool hide_types;
};

// A listing asking for less has the same entries in the same order, each asked part as
// FindFirstFileW gives it and the rest zero, whether the host reports entry types or not
// and whether the folder's order is read or kept from the listing before.
TEST_F(FindFields, ListingsCarryWhatTheyAskFor) {
    using namespace ce::storage;
    ASSERT_TRUE(SetFileAttributesW(u"\\NAND Flash\\Photo.JPG", FILE_ATTRIBUTE_READONLY));
    set_find_test_hooks({.settled_ns = 0});
    ::usleep(20000);  // the folder settled before it is first listed
    const auto full = find_all(u"\\NAND Flash\\*");
    const FieldsCase cases[] = {
        {0, false},         {kFindHidden, false}, {kFindAttributes, false},
        {kFindSize, false}, {kFindTimes, false},  {kFindAll, false},
        {0, true},          {kFindHidden, true},  {kFindAll, true},
    };
    for (const FieldsCase& c : cases) {
        set_find_test_hooks({.hide_types = c.hide_types, .settled_ns = 0});
        for (bool kept : {false, true}) {
            if (!kept) forget_listed_folders();
            SCOPED_TRACE(testing::Message()
                         << "fields " << c.fields << (c.hide_types ? ", no types" : "")
                         << (kept ? ", kept order" : ", first listing"));
            const auto got = find_all(u"\\NAND Flash\\*", c.fields);
            ASSERT_EQ(in_order(got), in_order(full));
            for (size_t i = 0; i < got.size(); ++i) {
                const WIN32_FIND_DATAW& g = got[i];
                const WIN32_FIND_DATAW& f = full[i];
                DWORD shown = FILE_ATTRIBUTE_DIRECTORY;
                if (c.fields & kFindHidden) shown |= FILE_ATTRIBUTE_HIDDEN;
                if ((c.fields & kFindAttributes) == kFindAttributes) shown = ~DWORD{0};
                const DWORD want = f.dwFileAttributes & shown;
                EXPECT_EQ(g.dwFileAttributes, want ? want : DWORD{FILE_ATTRIBUTE_NORMAL});
                const bool sized = c.fields & kFindSize, timed = c.fields & kFindTimes;
                EXPECT_EQ(g.nFileSizeLow, sized ? f.nFileSizeLow : 0u);
                EXPECT_EQ(ticks(g.ftLastWriteTime), timed ? ticks(f.ftLastWriteTime) : 0u);
                EXPECT_EQ(ticks(g.ftLastAccessTime), timed ? ticks(f.ftLastAccessTime) : 0u);
                EXPECT_EQ(ticks(g.ftCreationTime), timed ? ticks(f.ftCreationTime) : 0u);
            }
        }
    }
}

TEST_F(NandFolder, FailuresSayWhy) {
    struct Failure {
        const char16_t* pattern;
        DWORD error;
    };
    const Failure cases[] = {
        {u"\\NAND Flash\\*.bmp", ERROR_FILE_NOT_FOUND},
        {u"\\Missing\\*.*", ERROR_PATH_NOT_FOUND},
        {u"\\NAND Flash\\Radio.DB\\*", ERROR_PATH_NOT_FOUND},
        {u"\\NAND Flash\\", ERROR_FILE_NOT_FOUND},
        {u"\\", ERROR_FILE_NOT_FOUND},
    };
    WIN32_FIND_DATAW data;
    for (const Failure& c : cases) {
        SCOPED_TRACE(ce::to_utf8(c.pattern));
        EXPECT_EQ(FindFirstFileW(c.pattern, &data), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_FALSE(FindNextFileW(reinterpret_cast<HANDLE>(0x12345), &data));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FindClose(reinterpret_cast<HANDLE>(0x12345)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

bool host_keeps_birth_times(const fs::path& path) {
    struct statx sx;
    return ::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME);
}

TEST(FindOrder, EntriesComeInCreationOrder) {
    for (const char* name : {"MUL_USB3", "SDMMC Card", "MUL_USB"}) {
        fs::create_directories(root() / name);
        // Birth times a clear step apart, whatever the host's clock resolution.
        ::usleep(20000);
    }
    if (!host_keeps_birth_times(root() / "MUL_USB")) GTEST_SKIP() << "no birth times here";
    std::vector<std::u16string> order;
    for (const auto& d : find_all(u"\\*")) order.push_back(d.cFileName);
    EXPECT_EQ(order, (std::vector<std::u16string>{u"MUL_USB3", u"SDMMC Card", u"MUL_USB"}));
}

// The order kept from one listing to the next is a first listing's, through names made,
// removed and made again (often on the same inode) in the folder.
TEST(FindOrder, KeptOrderFollowsTheFolder) {
    using namespace ce::storage;
    const fs::path folder = root() / "MUL_USB";
    fs::create_directories(folder);
    if (!host_keeps_birth_times(folder)) GTEST_SKIP() << "no birth times here";
    set_find_test_hooks({.settled_ns = 0});
    auto make = [&](const char* name) {
        put(folder / name, "");
        ::usleep(20000);
    };
    for (const char* name : {"c.mp3", "a.mp3", "b.mp3"}) make(name);
    auto listed = [] { return in_order(find_all(u"\\MUL_USB\\*", kFindHidden)); };
    using Names = std::vector<std::u16string>;
    EXPECT_EQ(listed(), (Names{u"c.mp3", u"a.mp3", u"b.mp3"}));
    EXPECT_EQ(listed(), (Names{u"c.mp3", u"a.mp3", u"b.mp3"}));
    fs::remove(folder / "c.mp3");
    ::usleep(20000);
    make("c.mp3");
    EXPECT_EQ(listed(), (Names{u"a.mp3", u"b.mp3", u"c.mp3"}));
    make("0.mp3");
    EXPECT_EQ(listed(), (Names{u"a.mp3", u"b.mp3", u"c.mp3", u"0.mp3"}));
    EXPECT_EQ(in_order(find_all(u"\\MUL_USB\\*")), listed());
    set_find_test_hooks({});
}

// The files of a folder in creation order, in rounds a clear step apart: each round's
// names ascend, each round's names sort before the round before's, so neither the names
// nor the host's own order give the creation order. Sizes tell the files apart.
std::vector<std::string> make_in_rounds(const fs::path& folder, int files) {
    std::vector<std::string> made;
    const int rounds = 4;
    for (int r = 0; r < rounds; ++r) {
        for (int i = r; i < files; i += rounds) {
            char name[32];
            std::snprintf(name, sizeof name, "%c%05d.mp3", 'z' - r, i);
            put(folder / name, std::string(made.size() % 97, 'x'));
            made.push_back(name);
        }
        ::usleep(20000);
    }
    return made;
}

std::vector<std::string> g_to_remove;

// Removes the listed files as the walk has read the names but not yet asked about them.
void remove_listed() {
    for (const std::string& name : g_to_remove) fs::remove(root() / "MUL_USB" / name);
}

// A large folder is asked about on several threads, a small one on the listing's thread:
// either way the entries come in creation order, each record its own file's, and a file
// removed after its name was read is left out.
TEST(FindOrder, FoldersLargeAndSmallComeInCreationOrder) {
    using namespace ce::storage;
    const fs::path folder = root() / "MUL_USB";
    fs::create_directories(folder);
    if (!host_keeps_birth_times(folder)) GTEST_SKIP() << "no birth times here";
    struct Case {
        int files;
        DWORD fields;
        bool hide_types;
        bool remove;
    };
    const Case cases[] = {
        {3000, kFindHidden, false, false}, {3000, kFindAll, false, false},
        {3000, kFindAll, true, false},     {3000, kFindHidden, false, true},
        {3000, kFindAll, true, true},      {40, kFindAll, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.files << " files, fields " << c.fields
                     << (c.hide_types ? ", no types" : "") << (c.remove ? ", some removed" : ""));
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::vector<std::string> made = make_in_rounds(folder, c.files);
        std::map<std::u16string, size_t> sizes;
        for (size_t i = 0; i < made.size(); ++i) sizes[ce::from_utf8(made[i])] = i % 97;
        std::vector<std::u16string> want;
        g_to_remove.clear();
        for (size_t i = 0; i < made.size(); ++i) {
            if (c.remove && i % 3 == 1)
                g_to_remove.push_back(made[i]);
            else
                want.push_back(ce::from_utf8(made[i]));
        }
        forget_listed_folders();
        set_find_test_hooks({.hide_types = c.hide_types, .after_read = remove_listed});
        const auto got = find_all(u"\\MUL_USB\\*", c.fields);
        set_find_test_hooks({});
        EXPECT_EQ(in_order(got), want);
        if (c.fields & kFindSize) {
            for (const auto& d : got)
                EXPECT_EQ(d.nFileSizeLow, sizes[d.cFileName]) << ce::to_utf8(d.cFileName);
        }
    }
}

// Held helper threads, as a busy host holds them: a large first listing asks about
// everything they took itself and still comes back whole and in order.
std::atomic<bool> g_helpers_go{false};
void hold_helper() {
    while (!g_helpers_go.load()) g_helpers_go.wait(false);
}

TEST(FindOrder, ALargeListingDoesNotWaitForItsThreads) {
    using namespace ce::storage;
    const fs::path folder = root() / "MUL_USB";
    fs::create_directories(folder);
    if (!host_keeps_birth_times(folder)) GTEST_SKIP() << "no birth times here";
    const std::vector<std::string> made = make_in_rounds(folder, 3000);
    std::vector<std::u16string> want;
    for (const std::string& name : made) want.push_back(ce::from_utf8(name));
    g_helpers_go = false;
    for (DWORD fields : {DWORD{kFindHidden}, DWORD{kFindAll}}) {
        SCOPED_TRACE(fields);
        forget_listed_folders();
        set_find_test_hooks({.helper_took = hold_helper});
        const auto got = find_all(u"\\MUL_USB\\*", fields);
        set_find_test_hooks({});
        EXPECT_EQ(in_order(got), want);
    }
    g_helpers_go = true;
    g_helpers_go.notify_all();
}

// Made in creation order, alternately songs and pictures, in rounds so that neither the
// names nor the host's order give that order.
std::vector<std::string> make_mixed(const fs::path& folder, int files) {
    std::vector<std::string> made;
    for (int r = 0; r < 3; ++r) {
        for (int i = r; i < files; i += 3) {
            char name[32];
            std::snprintf(name, sizeof name, "%c%03d.%s", 'z' - r, i, i % 2 ? "jpg" : "mp3");
            put(folder / name, "");
            made.push_back(name);
        }
        ::usleep(20000);
    }
    return made;
}

bool ends_with(std::u16string_view name, std::u16string_view end) {
    return name.size() >= end.size() && name.substr(name.size() - end.size()) == end;
}

// Whatever was listed before, by which pattern or filter, a listing of the unchanged folder
// whose order is kept from those is a first listing's: the creation order of what it takes.
TEST(FindOrder, KeptOrderIsAFirstListingsWhateverWasListedBefore) {
    using namespace ce::storage;
    const fs::path folder = root() / "MUL_USB";
    fs::create_directories(folder);
    if (!host_keeps_birth_times(folder)) GTEST_SKIP() << "no birth times here";
    const std::vector<std::string> made = make_mixed(folder, 30);
    set_find_test_hooks({.settled_ns = 0});
    ::usleep(20000);
    struct Step {
        const char16_t* pattern;   // null: the orders kept are forgotten
        const char16_t* kept_end;  // find_files keeping only names ending so; null: FindFirstFile
    };
    const Step steps[] = {
        {u"\\MUL_USB\\*.jpg", nullptr},
        {u"\\MUL_USB\\*", nullptr},
        {u"\\MUL_USB\\*", nullptr},
        {u"\\MUL_USB\\*", u".mp3"},
        {u"\\MUL_USB\\*.mp3", nullptr},
        {u"\\MUL_USB\\*", u".jpg"},
        {u"\\MUL_USB\\*", nullptr},
        {u"\\MUL_USB\\*", u".mp3"},
        // Each kind's first listing apart, then both.
        {nullptr, nullptr},
        {u"\\MUL_USB\\*.jpg", nullptr},
        {u"\\MUL_USB\\*", u".mp3"},
        {u"\\MUL_USB\\*", nullptr},
        {u"\\MUL_USB\\*.jpg", nullptr},
        {u"\\MUL_USB\\*", nullptr},
    };
    forget_listed_folders();
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE(testing::Message() << "step " << i);
        if (!step.pattern) {
            forget_listed_folders();
            continue;
        }
        const std::u16string_view name_end = step.kept_end
                                                 ? std::u16string_view(step.kept_end)
                                                 : ce::storage::file_name(step.pattern).substr(1);
        std::vector<std::u16string> want;
        for (const std::string& name : made)
            if (name_end.empty() || ends_with(ce::from_utf8(name), name_end))
                want.push_back(ce::from_utf8(name));
        std::vector<std::u16string> got;
        if (step.kept_end) {
            EXPECT_TRUE(find_files(
                step.pattern, kFindHidden,
                [&](const WCHAR* name, bool) { return ends_with(name, step.kept_end); },
                [&](const WIN32_FIND_DATAW& d, size_t) { got.push_back(d.cFileName); }));
        } else {
            got = in_order(find_all(step.pattern, kFindHidden));
        }
        EXPECT_EQ(got, want);
    }
    set_find_test_hooks({});
}

// find_files hands over the records find_first_file gives, in its order, of the entries
// its filter keeps, told each entry's kind whether the host reports it or not; a folder
// whose entries are all left out is still found, an empty one is not.
TEST_F(FindFields, FindFilesKeepsWhatItsFilterTakes) {
    using namespace ce::storage;
    for (bool hide_types : {false, true}) {
        SCOPED_TRACE(hide_types ? "no types" : "types");
        set_find_test_hooks({.hide_types = hide_types});
        auto lists = [](const WCHAR* name, bool folder) {
            return folder || ends_with(name, u".lst");
        };
        std::vector<std::u16string> want;
        for (const auto& d : find_all(u"\\NAND Flash\\*"))
            if (lists(d.cFileName, d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                want.push_back(d.cFileName);
        ASSERT_EQ(want.size(), 5u);  // "Sub" and four lists
        std::vector<std::u16string> got;
        std::vector<size_t> left;
        auto collect = [&](const WIN32_FIND_DATAW& d, size_t more) {
            got.push_back(d.cFileName);
            left.push_back(more);
        };
        EXPECT_TRUE(find_files(u"\\NAND Flash\\*", kFindHidden, lists, collect));
        EXPECT_EQ(got, want);
        EXPECT_EQ(left, (std::vector<size_t>{4, 3, 2, 1, 0}));
        got.clear();
        auto none = [](const WCHAR*, bool) { return false; };
        EXPECT_TRUE(find_files(u"\\NAND Flash\\*", kFindHidden, none, collect));
        EXPECT_TRUE(find_files(u"\\NAND Flash\\Radio.DB", kFindHidden, none, collect));
        EXPECT_TRUE(got.empty());
        EXPECT_TRUE(find_files(u"\\NAND Flash\\Radio.DB", kFindHidden, {}, collect));
        EXPECT_EQ(got, std::vector<std::u16string>{u"Radio.DB"});
        EXPECT_FALSE(find_files(u"\\NAND Flash\\Sub\\*", kFindHidden, {}, collect));
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
        EXPECT_FALSE(find_files(u"\\Missing\\*", kFindHidden, lists, collect));
        EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    }
}

TEST(FindLinks, CardsListAsFoldersAndEscapingLinksNotAtAll) {
    put(outside() / "card/User/Manual/manual_01.jpg", "jpg");
    put(outside() / "secret/key.txt", "secret");
    fs::create_directory_symlink(outside() / "card", root() / "SDMMC Card");
    fs::create_directories(root() / "NAND Flash");
    fs::create_directory_symlink(outside() / "secret", root() / "NAND Flash/escape");
    auto top = find_all(u"\\*");
    ASSERT_EQ(top.size(), 2u);
    for (const auto& d : top) EXPECT_TRUE(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(names(find_all(u"\\SDMMC Card\\User\\*")), std::set<std::u16string>{u"Manual"});
    EXPECT_TRUE(find_all(u"\\NAND Flash\\*").empty());
    EXPECT_TRUE(find_all(u"\\NAND Flash\\escape\\*").empty());
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(FindLinks, HostsWithoutEntryTypesStillTellLinksFromFolders) {
    ce::storage::set_find_test_hooks({.hide_types = true});
    put(outside() / "card/song.mp3", "x");
    put(outside() / "secret/key.txt", "secret");
    fs::create_directory_symlink(outside() / "card", root() / "SDMMC Card");
    put(root() / "NAND Flash/a.txt", "a");
    fs::create_directories(root() / "NAND Flash/Sub");
    fs::create_directory_symlink(outside() / "secret", root() / "NAND Flash/escape");
    for (DWORD fields : {DWORD{0}, DWORD{ce::storage::kFindAll}}) {
        SCOPED_TRACE(fields);
        std::map<std::u16string, DWORD> kinds;
        for (const char16_t* folder : {u"\\*", u"\\NAND Flash\\*"})
            for (const auto& d : find_all(folder, fields))
                kinds[d.cFileName] = d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        EXPECT_EQ(kinds, (std::map<std::u16string, DWORD>{{u"SDMMC Card", FILE_ATTRIBUTE_DIRECTORY},
                                                          {u"NAND Flash", FILE_ATTRIBUTE_DIRECTORY},
                                                          {u"Sub", FILE_ATTRIBUTE_DIRECTORY},
                                                          {u"a.txt", 0}}));
    }
    ce::storage::set_find_test_hooks({});
}

}  // namespace
