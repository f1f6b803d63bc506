// The viewer's state files: the record's bytes at their offsets, the checks that keep a bad
// record from restoring anything, and saving, loading and deleting both files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "ViewerState.h"
#include "ce/runtime.h"

namespace leafshow {
namespace {

void put_text(std::vector<uint8_t>& b, size_t at, std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        b[at + 2 * i] = uint8_t(text[i]);
        b[at + 2 * i + 1] = uint8_t(text[i] >> 8);
    }
}
void put_i32(std::vector<uint8_t>& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
}

T_MANUAL_INFO page_seven() {
    T_MANUAL_INFO r{};
    r.dwViewMode = 0;
    std::u16string path = u"\\SDMMC Card\\User\\Manual\\manual_07.jpg";
    std::copy(path.begin(), path.end(), r.szOpenFileName);
    std::u16string title = u"manual_07.jpg";
    std::copy(title.begin(), title.end(), r.szTitleText);
    r.nSelIndex = 6;
    r.nPageRow = 0;
    r.nSlideTime = 5;
    r.nDevice = 0;
    return r;
}

TEST(ViewerState, TheRecordIs1060BytesAtItsOffsets) {
    std::vector<uint8_t> want(1060, 0);
    put_i32(want, 0, 0);
    put_text(want, 4, u"\\SDMMC Card\\User\\Manual\\manual_07.jpg");
    put_text(want, 524, u"manual_07.jpg");
    put_i32(want, 1044, 6);
    put_i32(want, 1048, 0);
    put_i32(want, 1052, 5);
    put_i32(want, 1056, 0);
    EXPECT_EQ(encode_manual_info(page_seven()), want);

    T_MANUAL_INFO seven{};
    seven.dwViewMode = 7;
    EXPECT_EQ(encode_manual_info(seven), (std::vector<uint8_t>{7, 0, 0, 0}));
    auto read = parse_manual_info(std::vector<uint8_t>{7, 0, 0, 0});
    EXPECT_EQ(read.kind, RecordKind::ViewMode);
    EXPECT_EQ(read.info.dwViewMode, 7u);

    auto back = parse_manual_info(want);
    ASSERT_EQ(back.kind, RecordKind::Full);
    EXPECT_EQ(std::u16string(back.info.szTitleText), u"manual_07.jpg");
    EXPECT_EQ(back.info.nSelIndex, 6);
}

TEST(ViewerState, BadRecordsRestoreNothing) {
    struct Case {
        const char* name;
        void (*damage)(T_MANUAL_INFO&);
        RecordKind want;
    };
    const Case cases[] = {
        {"device 7", [](T_MANUAL_INFO& r) { r.nDevice = 7; }, RecordKind::Missing},
        {"device -1", [](T_MANUAL_INFO& r) { r.nDevice = -1; }, RecordKind::Missing},
        {"device 6", [](T_MANUAL_INFO& r) { r.nDevice = 6; }, RecordKind::Full},
        {"negative index", [](T_MANUAL_INFO& r) { r.nSelIndex = -1; }, RecordKind::Missing},
        {"row -1", [](T_MANUAL_INFO& r) { r.nPageRow = -1; }, RecordKind::Full},
        {"row -2", [](T_MANUAL_INFO& r) { r.nPageRow = -2; }, RecordKind::Missing},
        {"list row 6", [](T_MANUAL_INFO& r) { r.nPageRow = 6; }, RecordKind::Missing},
        {"thumbnail row 17",
         [](T_MANUAL_INFO& r) {
             r.dwViewMode = 1;
             r.nPageRow = 17;
         },
         RecordKind::Full},
        {"path not ended", [](T_MANUAL_INFO& r) { std::fill_n(r.szOpenFileName, 260, u'a'); },
         RecordKind::Missing},
        {"title not ended", [](T_MANUAL_INFO& r) { std::fill_n(r.szTitleText, 260, u'a'); },
         RecordKind::Missing},
    };
    for (const auto& c : cases) {
        T_MANUAL_INFO r = page_seven();
        c.damage(r);
        EXPECT_EQ(parse_manual_info(encode_manual_info(r)).kind, c.want) << c.name;
    }
    auto cut = encode_manual_info(page_seven());
    cut.resize(1059);
    EXPECT_EQ(parse_manual_info(cut).kind, RecordKind::Missing) << "short";
    EXPECT_EQ(parse_manual_info(std::vector<uint8_t>{0, 0}).kind, RecordKind::Missing);
}

TEST(ViewerState, FoldersAreEndedWithin260UnitsAndNeverCut) {
    auto bytes = encode_manual_path(u"\\SDMMC Card\\User\\Manual\\");
    ASSERT_EQ(bytes.size(), 520u);
    EXPECT_EQ(parse_manual_path(bytes), u"\\SDMMC Card\\User\\Manual\\");
    EXPECT_TRUE(encode_manual_path(std::u16string(260, u'a')).empty());
    EXPECT_EQ(encode_manual_path(std::u16string(259, u'a')).size(), 520u);
    EXPECT_FALSE(parse_manual_path(std::vector<uint8_t>(520, 'a')));
    EXPECT_FALSE(parse_manual_path(std::vector<uint8_t>(100, 0)));
}

TEST(ViewerState, BothFilesAreSavedLoadedAndDeleted) {
    std::filesystem::create_directories(ce::runtime::root_dir() / "Nand Flash");
    EXPECT_EQ(load_manual_info().kind, RecordKind::Missing);
    EXPECT_FALSE(load_manual_path());
    ASSERT_TRUE(save_viewer_state(page_seven(), u"\\SDMMC Card\\User\\Manual\\"));
    EXPECT_EQ(std::filesystem::file_size(ce::runtime::root_dir() / "Nand Flash" / "ManualInfo.cfg"),
              1060u);
    auto info = load_manual_info();
    ASSERT_EQ(info.kind, RecordKind::Full);
    const T_MANUAL_INFO saved = page_seven();
    EXPECT_EQ(std::memcmp(&info.info, &saved, sizeof(T_MANUAL_INFO)), 0);
    EXPECT_EQ(load_manual_path(), u"\\SDMMC Card\\User\\Manual\\");

    T_MANUAL_INFO other = page_seven();
    other.nSelIndex = 9;
    EXPECT_FALSE(save_viewer_state(other, std::u16string(300, u'x')));
    EXPECT_EQ(load_manual_path(), u"\\SDMMC Card\\User\\Manual\\") << "the old files stay";
    EXPECT_EQ(load_manual_info().info.nSelIndex, 6);

    delete_viewer_state();
    EXPECT_EQ(load_manual_info().kind, RecordKind::Missing);
    EXPECT_FALSE(load_manual_path());
}

}  // namespace
}  // namespace leafshow
