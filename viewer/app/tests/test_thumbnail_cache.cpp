// The thumbnail cache's index "map.txt": its bytes, numbering across a restart, and what a
// damaged or cut index loads as.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "CThumbnailCache.h"
#include "ce/runtime.h"

namespace {

namespace fs = std::filesystem;

fs::path host_folder() {
    return ce::runtime::root_dir() / "Temp" / "_Thumb";
}
std::vector<uint8_t> index_bytes() {
    std::ifstream in(host_folder() / "map.txt", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void write_index(const std::vector<uint8_t>& bytes) {
    fs::create_directories(host_folder());
    std::ofstream(host_folder() / "map.txt", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
std::vector<uint8_t> utf16(const std::u16string& text) {
    std::vector<uint8_t> out;
    for (char16_t c : text) {
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}

TEST(ThumbnailCache, TheIndexIsUtf16LinesAndKeepsItsNumbersAcrossARestart) {
    {
        CThumbnailCache cache;
        EXPECT_TRUE(fs::is_directory(host_folder())) << "made at start";
        cache.AddPath(u"\\SDMMC Card\\a.jpg");
        cache.AddPath(u"\\SDMMC Card\\\uD55C.png");  // a Korean name
        cache.AddPath(u"\\SDMMC Card\\a.jpg");
    }  // saved at the end
    EXPECT_EQ(index_bytes(), utf16(u"\\SDMMC Card\\a.jpg\r\n\\SDMMC Card\\\uD55C.png\r\n"));

    CThumbnailCache again;
    ASSERT_EQ(again.Index().size(), 2u);
    again.AddPath(u"\\SDMMC Card\\a.jpg");
    again.AddPath(u"\\SDMMC Card\\A.JPG");  // another path: case counts
    WCHAR name[260];
    ASSERT_TRUE(again.GetThumbFileName(u"\\SDMMC Card\\A.JPG", name, FALSE));
    EXPECT_EQ(std::u16string(name), u"\\Temp\\_Thumb\\2");
    EXPECT_FALSE(again.GetThumbFileName(u"\\nowhere.jpg", name, FALSE));

    // With the check, a missing cache file empties its line.
    EXPECT_FALSE(again.GetThumbFileName(u"\\SDMMC Card\\a.jpg", name, TRUE));
    EXPECT_EQ(again.Index()[0], u"");
    std::ofstream(host_folder() / "1") << "BM";
    ASSERT_TRUE(again.GetThumbFileName(u"\\SDMMC Card\\\uD55C.png", name, TRUE));
    EXPECT_EQ(std::u16string(name), u"\\Temp\\_Thumb\\1");
}

TEST(ThumbnailCache, DamagedIndexesLoadWhatTheirLinesHold) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<std::u16string> lines;
    };
    auto with_odd_byte = utf16(u"a\r\nb\r\n");
    with_odd_byte.push_back('x');
    for (const auto& c : {Case{"last line without CR LF", utf16(u"a\r\nb"), {u"a"}},
                          Case{"final CR", utf16(u"a\r\nb\r"), {u"a", u"b"}},
                          Case{"odd last byte", with_odd_byte, {u"a", u"b"}},
                          Case{"CR without LF", utf16(u"a\rb\r\n"), {u"a", u"b"}},
                          Case{"empty", {}, {}}, Case{"one byte", {0x0D}, {}}}) {
        write_index(c.bytes);
        CThumbnailCache cache;
        EXPECT_EQ(cache.Index(), c.lines) << c.name;
    }
    fs::remove(host_folder() / "map.txt");
    CThumbnailCache none;
    EXPECT_TRUE(none.Index().empty());
}

}  // namespace
