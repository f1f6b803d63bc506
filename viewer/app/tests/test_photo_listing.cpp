// The list window's folder listing: which entries it takes, their order, its pages, and the
// next and previous picture with their wrapping.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "PhotoListing.h"
#include "ce/runtime.h"
#include "ce/storage.h"

namespace leafshow {
namespace {

namespace fs = std::filesystem;

fs::path make_folder(const std::string& name) {
    fs::path p = ce::runtime::root_dir() / name;
    fs::create_directories(p);
    return p;
}
void touch(const fs::path& p) {
    std::ofstream(p) << "x";
}

std::vector<std::u16string> names(const std::vector<PhotoEntry>& entries) {
    std::vector<std::u16string> out;
    for (const auto& e : entries) out.push_back(e.name);
    return out;
}

TEST(PhotoListing, FoldersAndPicturesSortedWithoutCase) {
    fs::path dir = make_folder("SDMMC Card/Photos");
    for (const char* f : {"a.JPG", "B.bmp", "d.png", "E.Gif", "notes.txt", "f.jpeg", ".hidden.jpg"})
        touch(dir / f);
    fs::create_directories(dir / "c");
    // A dot name is hidden on the host's own file systems.
    ASSERT_TRUE(GetFileAttributesW(u"\\SDMMC Card\\Photos\\.hidden.jpg") & FILE_ATTRIBUTE_HIDDEN);
    auto entries = list_photo_folder(u"\\SDMMC Card\\Photos\\");
    EXPECT_EQ(names(entries),
              (std::vector<std::u16string>{u"a.JPG", u"B.bmp", u"c", u"d.png", u"E.Gif"}));
    std::vector<UINT> types;
    for (const auto& e : entries) types.push_back(e.type);
    EXPECT_EQ(types,
              (std::vector<UINT>{PHOTO_JPEG, PHOTO_BMP, PHOTO_FOLDER, PHOTO_PNG, PHOTO_GIF}));
    EXPECT_TRUE(list_photo_folder(u"\\SDMMC Card\\Missing\\").empty());
}

TEST(PhotoListing, JoinsLongerThanAPathAreRefused) {
    EXPECT_EQ(join_path(u"\\a\\", u"b.jpg"), u"\\a\\b.jpg");
    EXPECT_FALSE(join_path(std::u16string(250, u'a'), u"0123456789"));
    EXPECT_TRUE(join_path(std::u16string(250, u'a'), u"012345678"));
    EXPECT_TRUE(list_photo_folder(std::u16string(258, u'a') + u"\\").empty());
}

TEST(PhotoListing, PagesOfSixRows) {
    EXPECT_EQ(page_count(13, 6), 3);
    EXPECT_EQ(page_text(3, page_count(13, 6)), u"3/3");
    EXPECT_EQ(page_count(12, 6), 2);
    EXPECT_EQ(page_count(0, 6), 1);
    EXPECT_EQ(page_text(1, page_count(0, 6)), u"1/1");
    EXPECT_EQ(page_count(20, 18), 2);
}

TEST(PhotoListing, NextAndPreviousSkipFoldersAndWrap) {
    const std::vector<PhotoEntry> e = {{u"a", PHOTO_FOLDER},
                                       {u"b.jpg", PHOTO_JPEG},
                                       {u"c", PHOTO_FOLDER},
                                       {u"d.png", PHOTO_PNG},
                                       {u"e.gif", PHOTO_GIF}};
    EXPECT_EQ(next_picture(e, 1), 3);
    EXPECT_EQ(next_picture(e, 4), 1) << "the last wraps to the first picture";
    EXPECT_EQ(previous_picture(e, 3), 1);
    EXPECT_EQ(previous_picture(e, 1), 4) << "the first wraps to the last picture";
    EXPECT_EQ(previous_picture(e, 0), 4);
    // A folder after the last picture: next finds nothing before the end.
    const std::vector<PhotoEntry> f = {{u"b.jpg", PHOTO_JPEG}, {u"z", PHOTO_FOLDER}};
    EXPECT_EQ(next_picture(f, 0), -1);
    EXPECT_EQ(previous_picture(f, 0), 0) << "the only picture is found again";
    EXPECT_EQ(previous_picture({{u"b.jpg", PHOTO_JPEG}}, 0), -1);
}

}  // namespace
}  // namespace leafshow
