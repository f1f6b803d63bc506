// The storage browser's logic without windows: storages of paths, folder listings, the
// first-file search and the resume rule.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "FolderList.h"
#include "MultimediaConfig.h"
#include "StorageMap.h"
#include "ce/storage.h"
#include "ce/storage_path.h"
#include "ce/text.h"

namespace {

void MakeDir(std::u16string_view path) {
    std::u16string p(path);
    CreateDirectoryW(p.c_str(), nullptr);
}
void MakeFile(std::u16string_view path, DWORD attributes = 0) {
    std::u16string p(path);
    HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << ce::to_utf8(p);
    CloseHandle(h);
    if (attributes) SetFileAttributesW(p.c_str(), attributes);
}
std::filesystem::path Host(std::u16string_view ce) {
    auto hp = ce::storage::resolve_path(ce);
    return hp ? hp->path : std::filesystem::path{};
}

TEST(StorageMap, StorageOfAPathIsItsRootPrefix) {
    struct Case {
        LPCWSTR path;
        int id;
    } cases[] = {
        {u"\\SDMMC Card\\a.mp3", STORAGE_SDCARD},
        {u"\\SDMMC Card\\MUL_USB x\\a.mp3", STORAGE_SDCARD},
        {u"\\sdmmc card\\a.mp3", STORAGE_SDCARD},
        {u"\\MULTI Card\\v\\b.avi", STORAGE_MULTICARD},
        {u"\\MUL_USB\\a.mp3", STORAGE_USB1},
        {u"\\MUL_USB2\\a.mp3", STORAGE_USB2},
        {u"\\MUL_USB3", STORAGE_USB3},
        {u"\\MUL_USB4\\x\\MULTI Card\\a.mp3", STORAGE_USB4},
        {u"\\MUL_USB5\\a.mp3", STORAGE_NONE},
        {u"\\NAND FLASH\\a.mp3", STORAGE_NONE},
        {u"", STORAGE_NONE},
    };
    for (const Case& c : cases) EXPECT_EQ(StorageOfPath(c.path), c.id) << ce::to_utf8(c.path);
    EXPECT_EQ(StorageOfPath(nullptr), STORAGE_NONE);
    EXPECT_TRUE(IsStorageRoot(u"\\mul_usb2"));
    EXPECT_FALSE(IsStorageRoot(u"\\MUL_USB2\\"));
}

TEST(StorageMap, ResumeRecords) {
    struct Case {
        LPCWSTR path;
        DWORD source;
        int record;
    } cases[] = {
        {u"\\SDMMC Card\\a.mp3", 0, RESUME_CARD_MUSIC},
        {u"\\MULTI Card\\a.avi", 1, RESUME_CARD_MOVIE},
        {u"\\MUL_USB3\\a.avi", 1, RESUME_USB_MOVIE},
        {u"\\MUL_USB4\\a.mp3", 0, RESUME_USB_MUSIC},
        {u"\\SDMMC Card\\MUL_USB x\\a.mp3", 0, RESUME_CARD_MUSIC},  // one record only
        {u"\\Temp\\a.mp3", 0, -1},
        {u"\\MUL_USB\\a.mp3", 2, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResumeRecordOfPath(c.path, c.source), c.record) << ce::to_utf8(c.path);
    for (int id = 0; id < STORAGE_COUNT; ++id) {
        EXPECT_EQ(ResumeRecordOfStorage(id, 0), id < 2 ? RESUME_CARD_MUSIC : RESUME_USB_MUSIC);
        EXPECT_EQ(ResumeRecordOfStorage(id, 1), id < 2 ? RESUME_CARD_MOVIE : RESUME_USB_MOVIE);
    }
    EXPECT_EQ(ResumeRecordOfStorage(6, 0), -1);
    EXPECT_EQ(StorageDisplayName(5), std::u16string_view(u"USB 4"));
    EXPECT_EQ(StorageRoot(6), nullptr);
}

class Browser : public ::testing::Test {
protected:
    void SetUp() override { MakeDir(u"\\MUL_USB"); }
};

// A storage is in when its root is a folder, or a link to one (as a stick put in is); a
// file standing at the root, a link whose folder has gone and no root at all are out.
TEST_F(Browser, AStorageIsInOnlyWhenItsRootIsAFolder) {
    MakeFile(u"\\SDMMC Card");
    MakeDir(u"\\MULTI Card");
    const std::filesystem::path host = Host(u"\\MUL_USB").parent_path();
    std::filesystem::create_directories(host / "stick");
    std::error_code ec;
    std::filesystem::create_directory_symlink(host / "stick", host / "MUL_USB2", ec);
    std::filesystem::create_directory_symlink(host / "gone", host / "MUL_USB3", ec);
    const BOOL in[STORAGE_COUNT] = {FALSE, TRUE, TRUE, TRUE, FALSE, FALSE};
    for (int id = 0; id < STORAGE_COUNT; ++id) EXPECT_EQ(StoragePresent(id), in[id]) << id;
    EXPECT_FALSE(StoragePresent(STORAGE_COUNT));
    for (const char* name : {"SDMMC Card", "MUL_USB2", "MUL_USB3"})
        std::filesystem::remove(host / name, ec);
    std::filesystem::remove(host / "MULTI Card", ec);
}

TEST_F(Browser, ListingOrderHiddenEntriesAndFillers) {
    MakeDir(u"\\MUL_USB\\Songs");
    MakeFile(u"\\MUL_USB\\Songs\\b.mp3");
    MakeDir(u"\\MUL_USB\\Songs\\Live");
    MakeDir(u"\\MUL_USB\\Songs\\.secret");  // a dot name is hidden on the unit's storage
    MakeFile(u"\\MUL_USB\\Songs\\a.MP3");
    MakeFile(u"\\MUL_USB\\Songs\\.hidden.mp3");
    MakeFile(u"\\MUL_USB\\Songs\\clip.avi");
    MakeFile(u"\\MUL_USB\\Songs\\notes.txt");

    T_FOLDER_LISTING music = ListFolder(u"\\MUL_USB\\Songs", LIST_SOURCE_MUSIC);
    ASSERT_TRUE(music.ok);
    ASSERT_EQ(music.rows.size(), 6u);
    EXPECT_EQ(music.rows[0].kind, T_LIST_ROW::UP);
    EXPECT_EQ(music.rows[1].name, u"Live");
    EXPECT_EQ(music.firstFileRow, 2);
    EXPECT_EQ(music.fileCount, 2);
    EXPECT_EQ(music.fillerCount, 4);
    std::vector<std::u16string> files = {music.rows[2].name, music.rows[3].name};
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::u16string>{u"a.MP3", u"b.mp3"}));
    EXPECT_EQ(music.rows[2].path, u"\\MUL_USB\\Songs\\" + music.rows[2].name);
    EXPECT_EQ(music.rows[2].icon, MEDIA_MP3);
    EXPECT_EQ(music.rows[5].kind, T_LIST_ROW::FILLER);
    EXPECT_EQ(music.rows[5].icon, -1);

    T_FOLDER_LISTING movie = ListFolder(u"\\MUL_USB\\Songs", LIST_SOURCE_MOVIE);
    EXPECT_EQ(movie.fileCount, 1);
    EXPECT_EQ(movie.rows[2].name, u"clip.avi");
    EXPECT_EQ(ListFolder(u"\\MUL_USB\\Songs", LIST_SOURCE_BOTH).fileCount, 3);

    // A root has no "..".
    T_FOLDER_LISTING root = ListFolder(u"\\MUL_USB", LIST_SOURCE_MUSIC);
    EXPECT_EQ(root.rows[0].kind, T_LIST_ROW::FOLDER);
    EXPECT_EQ(root.rows[0].name, u"Songs");
}

TEST_F(Browser, SixFilesMakeOnePageAndSevenTwo) {
    MakeDir(u"\\MUL_USB2");  // a root: no ".." row
    for (int i = 0; i < 7; ++i) {
        if (i == 6) {
            T_FOLDER_LISTING six = ListFolder(u"\\MUL_USB2", LIST_SOURCE_MUSIC);
            EXPECT_EQ(six.Pages(), 1);
            EXPECT_EQ(six.fillerCount, 0);
        }
        std::u16string name = u"\\MUL_USB2\\t";
        name += static_cast<char16_t>(u'0' + i);
        name += u".mp3";
        MakeFile(name);
    }
    T_FOLDER_LISTING seven = ListFolder(u"\\MUL_USB2", LIST_SOURCE_MUSIC);
    EXPECT_EQ(seven.fileCount, 7);
    EXPECT_EQ(seven.Pages(), 2);
    EXPECT_EQ(seven.rows.size(), 12u);
}

TEST_F(Browser, AFolderThatCannotBeReadListsNothing) {
    T_FOLDER_LISTING l = ListFolder(u"\\MUL_USB\\nowhere", LIST_SOURCE_MUSIC);
    EXPECT_FALSE(l.ok);
    EXPECT_EQ(l.fileCount, 0);
    // Nor can an empty folder, as on the unit; one holding files of other sources alone
    // can, and shows none of them.
    MakeDir(u"\\MUL_USB\\empty");
    EXPECT_FALSE(ListFolder(u"\\MUL_USB\\empty", LIST_SOURCE_MUSIC).ok);
    MakeDir(u"\\MUL_USB\\docs");
    MakeFile(u"\\MUL_USB\\docs\\notes.txt");
    T_FOLDER_LISTING docs = ListFolder(u"\\MUL_USB\\docs", LIST_SOURCE_MUSIC);
    EXPECT_TRUE(docs.ok);
    EXPECT_EQ(docs.fileCount, 0);
}

TEST_F(Browser, PathsTooLongForThePlatformAreLeftOut) {
    std::u16string deep = u"\\MUL_USB\\";
    deep += std::u16string(200, u'd');
    MakeDir(deep);
    MakeFile(deep + u"\\short.mp3");
    MakeFile(deep + u"\\" + std::u16string(60, u'n') + u".mp3");
    T_FOLDER_LISTING l = ListFolder(deep.c_str(), LIST_SOURCE_MUSIC);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.fileCount, 1);
    EXPECT_EQ(l.rows[l.firstFileRow].name, u"short.mp3");
    EXPECT_FALSE(JoinPlayerPath(std::u16string(250, u'x'), u"123456789"));
    EXPECT_TRUE(JoinPlayerPath(std::u16string(249, u'x'), u"123456789"));
}

TEST_F(Browser, FirstMediaSkipsTheNavigationFoldersAndTakesFilesFirst) {
    MakeDir(u"\\MUL_USB\\Navi");
    MakeFile(u"\\MUL_USB\\Navi\\voice.mp3");
    MakeDir(u"\\MUL_USB\\RAREZIVED");
    MakeFile(u"\\MUL_USB\\RAREZIVED\\x.mp3");
    EXPECT_FALSE(FindFirstMedia(u"\\MUL_USB", LIST_SOURCE_MUSIC));

    MakeDir(u"\\MUL_USB\\Album");
    MakeDir(u"\\MUL_USB\\Album\\Disc");
    MakeFile(u"\\MUL_USB\\Album\\Disc\\deep.mp3");
    auto found = FindFirstMedia(u"\\MUL_USB", LIST_SOURCE_MUSIC);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->file, u"\\MUL_USB\\Album\\Disc\\deep.mp3");
    EXPECT_EQ(found->folder, u"\\MUL_USB\\Album\\Disc");

    MakeFile(u"\\MUL_USB\\top.mp3");
    found = FindFirstMedia(u"\\MUL_USB", LIST_SOURCE_MUSIC);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->file, u"\\MUL_USB\\top.mp3");
    EXPECT_FALSE(FindFirstMedia(u"\\MUL_USB", LIST_SOURCE_MOVIE));
    MakeFile(u"\\MUL_USB\\Album\\v.mkv");
    found = FindFirstMedia(u"\\MUL_USB", LIST_SOURCE_BOTH);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->file, u"\\MUL_USB\\top.mp3");
    EXPECT_EQ(FindFirstMedia(u"\\MUL_USB", 3), std::nullopt);
}

TEST_F(Browser, FirstMediaEndsInALinkLoop) {
    MakeDir(u"\\MUL_USB\\loop");
    std::error_code ec;
    std::filesystem::create_directory_symlink(Host(u"\\MUL_USB\\loop"),
                                              Host(u"\\MUL_USB\\loop") / "again", ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_FALSE(FindFirstMedia(u"\\MUL_USB", LIST_SOURCE_MUSIC));
}

// The host's count of runnable threads, from a fixture /proc while the object lives.
class RunnableThreads {
public:
    explicit RunnableThreads(unsigned n)
        : m_dir(std::filesystem::temp_directory_path() /
                ("runnable-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(m_dir);
        std::ofstream(m_dir / "loadavg") << "1.00 1.00 1.00 " << n << "/500 4242\n";
        ::setenv("HEADUNIT_PROC", m_dir.c_str(), 1);
    }
    ~RunnableThreads() {
        ::unsetenv("HEADUNIT_PROC");
        std::filesystem::remove_all(m_dir);
    }

private:
    std::filesystem::path m_dir;
};

// Threads other than the test's held in their first listing, as a busy host holds them.
std::thread::id g_search_thread;
std::atomic<bool> g_readers_go{false};
void HoldOtherReaders() {
    if (std::this_thread::get_id() == g_search_thread) return;
    while (!g_readers_go.load()) g_readers_go.wait(false);
}

// Many folders beside each other are read ahead of the search, on threads of its own when
// cores are free; the file found is still the first in the folders' own order, not the
// first listing to come back, and the search does not wait for a thread that is held.
TEST_F(Browser, FirstMediaFollowsTheFoldersOrderHoweverManyAreReadAhead) {
    auto folder = [](int f, int sub) {
        std::u16string name = u"\\MUL_USB\\f" + ce::from_utf8(std::to_string(100 + f));
        return sub < 0 ? name : name + u"\\s" + ce::from_utf8(std::to_string(sub));
    };
    for (int f = 0; f < 12; ++f) {
        MakeDir(folder(f, -1));
        for (int sub = 0; sub < 3; ++sub) MakeDir(folder(f, sub));
    }
    MakeDir(folder(3, 1) + u"\\d");
    MakeFile(folder(3, 1) + u"\\d\\deep.mp3");
    MakeFile(folder(3, 2) + u"\\later.mp3");
    MakeFile(folder(7, 2) + u"\\other.mp3");
    MakeFile(folder(10, -1) + u"\\top.mp3");
    MakeFile(folder(11, 2) + u"\\last.mkv");
    g_search_thread = std::this_thread::get_id();
    g_readers_go = false;
    struct Case {
        const char* what;
        unsigned runnable;  // threads on the host, the search's own included
        bool held;
    };
    const Case cases[] = {
        {"every core free", 1, false},
        {"every core taken", 10000, false},
        {"every core free, the threads held", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunnableThreads host(c.runnable);
        // A first listing, then the orders kept from it.
        ce::storage::forget_listed_folders();
        ce::storage::set_find_test_hooks(
            {.settled_ns = 0, .after_read = c.held ? HoldOtherReaders : nullptr});
        for (int round = 0; round < 3; ++round) {
            auto found = FindFirstMedia(u"\\MUL_USB", LIST_SOURCE_MUSIC);
            ASSERT_TRUE(found);
            EXPECT_EQ(found->file, folder(3, 1) + u"\\d\\deep.mp3");
            found = FindFirstMedia(u"\\MUL_USB", LIST_SOURCE_MOVIE);
            ASSERT_TRUE(found);
            EXPECT_EQ(found->file, folder(11, 2) + u"\\last.mkv");
        }
        ce::storage::set_find_test_hooks({});
    }
    g_readers_go = true;
    g_readers_go.notify_all();
}

T_RESUME_POINT Record(std::u16string_view path, int index, DWORD pos = 12) {
    T_RESUME_POINT r{};
    r.dwPosition = pos;
    r.nIndex = index;
    std::copy(path.begin(), path.end(), r.szPath);
    return r;
}

TEST_F(Browser, ResumeTakesOnlyAFileThatStillSitsAtItsIndex) {
    MakeDir(u"\\MUL_USB\\R");
    MakeDir(u"\\MUL_USB\\R\\sub");
    MakeFile(u"\\MUL_USB\\R\\one.mp3");
    T_FOLDER_LISTING l = ListFolder(u"\\MUL_USB\\R", LIST_SOURCE_MUSIC);
    ASSERT_EQ(l.fileCount, 1);
    ASSERT_EQ(l.rows.size(), 6u);  // "..", "sub", one file, three fillers
    struct Case {
        std::u16string_view path;
        int index;
        int storage;
        int want;
    } cases[] = {
        {u"\\MUL_USB\\R\\one.mp3", 0, STORAGE_USB1, 0},
        {u"\\MUL_USB\\R\\ONE.MP3", 0, STORAGE_USB1, 0},
        {u"\\MUL_USB\\R\\two.mp3", 0, STORAGE_USB1, -1},
        {u"\\MUL_USB\\R\\one.mp3", 1, STORAGE_USB1, -1},  // a filler row, not a file
        {u"\\MUL_USB\\R\\one.mp3", 3, STORAGE_USB1, -1},  // below the row count, not the file count
        {u"\\MUL_USB\\R\\one.mp3", -1, STORAGE_USB1, -1},
        {u"\\MUL_USB\\R\\one.mp3", 0, STORAGE_USB2, -1},  // the record is of another storage
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResumeIndex(Record(c.path, c.index), c.storage, l), c.want)
            << ce::to_utf8(std::u16string(c.path)) << " " << c.index;
    EXPECT_EQ(ResumeFolder(Record(u"\\MUL_USB\\R\\one.mp3", 0)), u"\\MUL_USB\\R");
    EXPECT_EQ(ResumeFolder(Record(u"nothing", 0)), u"");
}

}  // namespace
