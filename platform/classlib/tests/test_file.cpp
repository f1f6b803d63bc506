// CFile on CE paths: a round trip, the open modes, and failures as codes, never throws.
#include <gtest/gtest.h>

#include <array>

#include "ce/afxfile.h"
#include "ce/error.h"
#include "ce/storage.h"

namespace {

constexpr const char16_t* kCfg = u"\\NAND Flash\\Multimedia.cfg";

class Files : public ::testing::Test {
protected:
    void SetUp() override { CreateDirectoryW(u"\\NAND Flash", nullptr); }

    void write(const char16_t* path, const std::string& bytes) {
        CFile f;
        ASSERT_TRUE(f.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary));
        ASSERT_TRUE(f.Write(bytes.data(), static_cast<UINT>(bytes.size())));
    }
    std::string read(const char16_t* path) {
        CFile f;
        if (!f.Open(path, CFile::modeRead | CFile::typeBinary)) return "<none>";
        std::string s(static_cast<size_t>(f.GetLength()), '\0');
        s.resize(f.Read(s.data(), static_cast<UINT>(s.size())));
        return s;
    }
};

TEST_F(Files, WhatIsWrittenReadsBackThroughAnySpellingOfThePath) {
    std::array<uint32_t, 533> block{};  // 2132 bytes, the size of the player's settings
    block[2] = 1;
    {
        CFile f;
        ASSERT_TRUE(f.Open(kCfg, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary));
        EXPECT_TRUE(f.Write(block.data(), sizeof block));
        EXPECT_EQ(f.GetLength(), sizeof block);
    }  // closed by the destructor
    CFile f;
    ASSERT_TRUE(f.Open(u"\\NAND FLASH\\multimedia.CFG", CFile::modeRead));
    std::array<uint32_t, 533> back{};
    EXPECT_EQ(f.Read(back.data(), sizeof back), sizeof back);
    EXPECT_EQ(back, block);
    EXPECT_EQ(f.Read(back.data(), sizeof back), 0u) << "at the end";
    EXPECT_EQ(f.GetFilePath(), u"\\NAND FLASH\\multimedia.CFG");
}

TEST_F(Files, ModeCreateTruncatesUnlessNoTruncateAndWritingInPlaceKeepsTheRest) {
    write(kCfg, "0123456789");
    {
        CFile f;
        ASSERT_TRUE(f.Open(kCfg, CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite));
        EXPECT_EQ(f.GetLength(), 10u);
        EXPECT_EQ(f.Seek(8, CFile::begin), 8u);
        EXPECT_TRUE(f.Write("ab", 2));
    }
    EXPECT_EQ(read(kCfg), "01234567ab");
    {
        CFile f;  // write without create: the file must exist, and keeps its length
        ASSERT_TRUE(f.Open(kCfg, CFile::modeWrite));
        EXPECT_TRUE(f.Write("XY", 2));
    }
    EXPECT_EQ(read(kCfg), "XY234567ab");
    write(kCfg, "z");
    EXPECT_EQ(read(kCfg), "z");
}

TEST_F(Files, SeekMovesFromEachOriginAndAFailedSeekLeavesThePosition) {
    write(kCfg, "abcdef");
    CFile f;
    ASSERT_TRUE(f.Open(kCfg, CFile::modeReadWrite | CFile::shareDenyNone));
    EXPECT_EQ(f.SeekToEnd(), 6u);
    EXPECT_EQ(f.Seek(-2, CFile::current), 4u);
    char c = 0;
    EXPECT_EQ(f.Read(&c, 1), 1u);
    EXPECT_EQ(c, 'e');
    EXPECT_EQ(f.Seek(-10, CFile::current), static_cast<ULONGLONG>(-1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    EXPECT_EQ(f.GetPosition(), 5u);
    f.SeekToBegin();
    EXPECT_EQ(f.GetPosition(), 0u);
}

struct OpenFailure {
    const char* name;
    const char16_t* path;
    UINT flags;
    LONG os_error;
    int cause;
};
void PrintTo(const OpenFailure& c, std::ostream* os) {
    *os << c.name;
}

class OpenFails : public Files, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(OpenFails, WithTheCauseAndThePlatformsCode) {
    const auto& c = GetParam();
    CFile f;
    CFileException e;
    EXPECT_FALSE(f.Open(c.path, c.flags, &e));
    EXPECT_EQ(e.m_lOsError, c.os_error);
    EXPECT_EQ(e.m_cause, c.cause);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.os_error)) << "the last error says it too";
    EXPECT_EQ(f.m_hFile, CFile::hFileNull);
    EXPECT_FALSE(f.Open(c.path, c.flags)) << "and without an exception object";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFails,
    ::testing::Values(OpenFailure{"missing_file", u"\\NAND Flash\\none.cfg", CFile::modeRead,
                                  ERROR_FILE_NOT_FOUND, CFileException::fileNotFound},
                      OpenFailure{"missing_file_for_write", u"\\NAND Flash\\none.cfg",
                                  CFile::modeWrite, ERROR_FILE_NOT_FOUND,
                                  CFileException::fileNotFound},
                      OpenFailure{"missing_folder", u"\\NoSuchCard\\x.cfg",
                                  CFile::modeCreate | CFile::modeWrite, ERROR_PATH_NOT_FOUND,
                                  CFileException::badPath},
                      OpenFailure{"read_and_write_bits", kCfg, CFile::modeRead | 3,
                                  ERROR_INVALID_PARAMETER, CFileException::genericException},
                      OpenFailure{"empty_name", u"", CFile::modeRead, ERROR_INVALID_NAME,
                                  CFileException::badPath}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Files, OpenFailureLeavesNoFileBehind) {
    CFile f;
    EXPECT_FALSE(f.Open(kCfg, CFile::modeWrite));
    EXPECT_EQ(GetFileAttributesW(kCfg), INVALID_FILE_ATTRIBUTES) << "without modeCreate";
}

TEST_F(Files, ReadAndWriteOnAClosedFileFailWithoutHarm) {
    CFile f;
    char buf[4];
    EXPECT_EQ(f.Read(buf, sizeof buf), 0u);
    EXPECT_FALSE(f.Write(buf, sizeof buf));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(f.GetLength(), 0u);
    f.Close();
}

}  // namespace
