// CreateFile dispositions and their last-error codes, share modes (in one process and
// across two), the handle calls, device names, C streams and the program's own path.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "ce/io.h"
#include "ce/storage.h"
#include "ce/testing.h"
#include "ce/text.h"
#include "storage_test_util.h"

namespace {

namespace fs = std::filesystem;
using storage_test::get;
using storage_test::put;
using storage_test::root;

constexpr const char16_t* kRadio = u"\\NAND Flash\\Radio.DB";
const fs::path kRadioHost = fs::path("NAND Flash") / "Radio.DB";

HANDLE open(const char16_t* path, DWORD access, DWORD share, DWORD creation) {
    return CreateFileW(path, access, share, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string read_all(HANDLE h) {
    std::string out;
    char buffer[256];
    DWORD done = 0;
    while (ReadFile(h, buffer, sizeof buffer, &done, nullptr) && done > 0) out.append(buffer, done);
    return out;
}

struct Disposition {
    DWORD creation;
    bool exists_before;
    bool opens;
    DWORD error;
    const char* content_after;  // nullptr: no file
};

TEST(FileOpen, DispositionsSetTheirCodes) {
    const Disposition cases[] = {
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
    };
    for (const Disposition& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "disposition " << c.creation << " exists " << c.exists_before);
        fs::remove(root() / kRadioHost);
        if (c.exists_before) put(root() / kRadioHost, "old");
        SetLastError(12345);
        HANDLE h = open(kRadio, GENERIC_READ | GENERIC_WRITE, 0, c.creation);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        EXPECT_EQ(fs::exists(root() / kRadioHost), c.content_after != nullptr);
        if (c.content_after) {
            EXPECT_EQ(get(root() / kRadioHost), c.content_after);
        }
    }
}

TEST(FileOpen, RefusalsLeaveTheFileAsItWas) {
    put(root() / kRadioHost, "old");
    fs::create_directories(root() / "NAND Flash/Folder");
    struct Refusal {
        const char16_t* path;
        DWORD access;
        DWORD creation;
        DWORD error;
    };
    const Refusal cases[] = {
        {u"\\Missing\\Radio.DB", GENERIC_WRITE, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {u"\\Missing\\Radio.DB", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {u"\\NAND Flash\\Folder", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {u"\\NAND Flash\\Folder", GENERIC_WRITE, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
        {u"\\NAND Flash\\*.DB", GENERIC_READ, OPEN_EXISTING, ERROR_INVALID_NAME},
        {kRadio, GENERIC_READ, TRUNCATE_EXISTING, ERROR_INVALID_PARAMETER},
        {kRadio, GENERIC_READ, 0, ERROR_INVALID_PARAMETER},
        {u"", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {nullptr, GENERIC_READ, OPEN_EXISTING, ERROR_INVALID_PARAMETER},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << (c.path ? ce::to_utf8(c.path) : "null") << " " << c.creation);
        EXPECT_EQ(open(c.path, c.access, 0, c.creation), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(get(root() / kRadioHost), "old");
}

TEST(FileOpen, ReadOnlyFileRefusesWritersButNotReaders) {
    put(root() / kRadioHost, "old");
    ASSERT_TRUE(SetFileAttributesW(kRadio, FILE_ATTRIBUTE_READONLY));
    for (DWORD creation : {CREATE_ALWAYS, TRUNCATE_EXISTING, OPEN_EXISTING, OPEN_ALWAYS}) {
        EXPECT_EQ(open(kRadio, GENERIC_WRITE, 0, creation), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    EXPECT_EQ(get(root() / kRadioHost), "old");
    HANDLE h = open(kRadio, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(read_all(h), "old");
    CloseHandle(h);
}

struct Sharing {
    DWORD first_access, first_share, second_access, second_share;
    bool second_opens;
};

TEST(FileOpen, ShareModesDecideTheSecondOpen) {
    constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ,
                    SW = FILE_SHARE_WRITE;
    const Sharing cases[] = {
        {R, SR, R, SR, true},
        {R, SR, W, SR | SW, false},  // the first does not share writing
        {R, 0, R, SR | SW, false},   // nor reading
        {W, SR, R, SR | SW, true},
        {W, SR, R, SR, false},  // the second refuses the first's writing
        {R | W, SR | SW, R | W, SR | SW, true},
        {W, SW, W, SW, true},
        {0, 0, R | W, 0, true},  // an open for attributes only takes no part
        {R, SR | SW, 0, 0, true},
    };
    put(root() / kRadioHost, "data");
    for (const Sharing& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.first_access << "/" << c.first_share
                                          << " then " << c.second_access << "/" << c.second_share);
        HANDLE first = open(kRadio, c.first_access, c.first_share, OPEN_EXISTING);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        HANDLE second =
            open(u"\\nand flash\\RADIO.DB", c.second_access, c.second_share, OPEN_EXISTING);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.second_opens);
        if (second == INVALID_HANDLE_VALUE) {
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        } else {
            CloseHandle(second);
        }
        CloseHandle(first);
        // Closing the first lifts its refusal.
        second = open(kRadio, c.second_access, c.second_share, OPEN_EXISTING);
        EXPECT_NE(second, INVALID_HANDLE_VALUE);
        CloseHandle(second);
    }
}

TEST(FileOpen, RefusedSharingDoesNotTruncate) {
    put(root() / kRadioHost, "keep me");
    HANDLE reader = open(kRadio, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_EQ(open(kRadio, GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(read_all(reader), "keep me");
    CloseHandle(reader);
}

HU_CHILD_ROLE(hold_radio_db) {
    HANDLE h = open(kRadio, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
    ce::testing::tell_parent(h == INVALID_HANDLE_VALUE ? "failed" : "holding");
    ce::testing::read_parent_line();
    CloseHandle(h);
    return 0;
}

TEST(FileOpen, ShareModesHoldAcrossProcesses) {
    put(root() / kRadioHost, "data");
    auto child = ce::testing::Child::spawn("hold_radio_db");
    ASSERT_EQ(child.read_line(), "holding");
    EXPECT_EQ(open(kRadio, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(DeleteFileW(kRadio));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    child.send_line("release");
    EXPECT_EQ(child.wait(), 0);
    HANDLE h = open(kRadio, GENERIC_READ, 0, OPEN_EXISTING);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
}

TEST(FileHandle, ReadWriteAndAccessChecks) {
    fs::create_directories(root() / "NAND Flash");
    HANDLE w = open(kRadio, GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(w, INVALID_HANDLE_VALUE);
    DWORD done = 99;
    char byte = 0;
    EXPECT_FALSE(ReadFile(w, &byte, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(done, 0u);
    ASSERT_TRUE(WriteFile(w, "0123456789", 10, &done, nullptr));
    EXPECT_EQ(done, 10u);
    EXPECT_TRUE(FlushFileBuffers(w));
    CloseHandle(w);

    HANDLE r = open(kRadio, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_FALSE(WriteFile(r, "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    char buffer[32];
    ASSERT_TRUE(ReadFile(r, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "0123456789");
    // At the end: success with nothing read.
    ASSERT_TRUE(ReadFile(r, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(done, 0u);
    CloseHandle(r);

    EXPECT_FALSE(ReadFile(r, buffer, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(r));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

struct Seek {
    LONG distance;
    std::optional<LONG> high;
    DWORD method;
    DWORD result;
    DWORD error;
};

TEST(FileHandle, SetFilePointerMovesAndRefuses) {
    put(root() / kRadioHost, "0123456789");
    HANDLE h = open(kRadio, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const Seek cases[] = {
        {4, std::nullopt, FILE_BEGIN, 4, ERROR_SUCCESS},
        {-2, std::nullopt, FILE_CURRENT, 2, ERROR_SUCCESS},
        {0, std::nullopt, FILE_END, 10, ERROR_SUCCESS},
        {-11, std::nullopt, FILE_END, INVALID_SET_FILE_POINTER, ERROR_NEGATIVE_SEEK},
        {-1, std::nullopt, FILE_BEGIN, INVALID_SET_FILE_POINTER, ERROR_NEGATIVE_SEEK},
        {0, std::nullopt, 7, INVALID_SET_FILE_POINTER, ERROR_INVALID_PARAMETER},
        {5, 1, FILE_BEGIN, 5, ERROR_SUCCESS},  // 4 GiB + 5
        {-1, -1, FILE_END, 9, ERROR_SUCCESS},  // a 64-bit -1
    };
    for (const Seek& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.distance << " method " << c.method);
        LONG high = c.high.value_or(0);
        SetLastError(12345);
        DWORD result = SetFilePointer(h, c.distance, c.high ? &high : nullptr, c.method);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // The position survives a refused move, and reads go on from it.
    SetFilePointer(h, 3, nullptr, FILE_BEGIN);
    SetFilePointer(h, -5, nullptr, FILE_CURRENT);
    char c = 0;
    DWORD done = 0;
    ASSERT_TRUE(ReadFile(h, &c, 1, &done, nullptr));
    EXPECT_EQ(c, '3');
    CloseHandle(h);
}

TEST(FileHandle, SizesBeyondFourGigabytesKeepTheirHighPart) {
    fs::create_directories(root() / "NAND Flash");
    HANDLE h = open(kRadio, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LONG high = 1;
    ASSERT_EQ(SetFilePointer(h, 5, &high, FILE_BEGIN), 5u);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(h, "x", 1, &done, nullptr));
    DWORD size_high = 0;
    EXPECT_EQ(GetFileSize(h, &size_high), 6u);
    EXPECT_EQ(size_high, 1u);
    // A 32-bit caller cannot be given a position it cannot hold.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(h);
    EXPECT_EQ(GetFileSize(h, nullptr), INVALID_FILE_SIZE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// A device object as the device layer makes them: ReadFile and WriteFile reach it.
class EchoDevice : public ce::IoObject {
public:
    BOOL write(const void* buffer, DWORD size, DWORD* done) override {
        last.assign(static_cast<const char*>(buffer), size);
        *done = size;
        return TRUE;
    }
    std::string last;
};

TEST(FileOpen, DeviceNamesGoToTheDeviceLayer) {
    auto device = std::make_shared<EchoDevice>();
    std::u16string asked;
    ce::set_device_opener([&](std::u16string_view name, DWORD, DWORD, DWORD, DWORD) {
        asked = name;
        return ce::insert_handle(device);
    });
    HANDLE h = CreateFileW(u"COM2:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ce::set_device_opener(nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(asked, u"COM2:");
    DWORD done = 0;
    EXPECT_TRUE(WriteFile(h, "AT", 2, &done, nullptr));
    EXPECT_EQ(device->last, "AT");
    EXPECT_FALSE(ReadFile(h, &done, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    CloseHandle(h);
    EXPECT_FALSE(fs::exists(root() / "COM2:"));
}

TEST(Streams, OpenCePathsWithTheUnitsModes) {
    fs::create_directories(root() / "NAND Flash");
    FILE* f = _wfopen(u"NAND Flash\\BT.cvc", u"w");
    ASSERT_TRUE(f);
    uint32_t value = 2;
    EXPECT_EQ(std::fwrite(&value, 4, 1, f), 1u);
    std::fclose(f);
    EXPECT_EQ(fs::file_size(root() / "NAND Flash/BT.cvc"), 4u);

    f = _wfopen(u"\\nand flash\\bt.CVC", u"rb");
    ASSERT_TRUE(f);
    value = 0;
    EXPECT_EQ(std::fread(&value, 4, 1, f), 1u);
    EXPECT_EQ(value, 2u);
    std::fclose(f);

    f = ce_fopen("\\SDMMC Card\\SwcInfo.txt", "w+t");
    EXPECT_FALSE(f);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    fs::create_directories(root() / "SDMMC Card");
    f = ce_fopen("\\SDMMC Card\\SwcInfo.txt", "w+t");
    ASSERT_TRUE(f);
    std::fputs("Index = 0\n", f);
    std::fclose(f);
    EXPECT_EQ(get(root() / "SDMMC Card/SwcInfo.txt"), "Index = 0\r\n");

    EXPECT_FALSE(_wfopen(u"\\NAND Flash\\missing.cfg", u"rb"));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(_wfopen(u"\\NAND Flash\\BT.cvc", u"q"));
    EXPECT_EQ(errno, EINVAL);
}

// Text streams end lines with CR LF on disk and give LF back; binary streams are bytes.
TEST(Streams, TextModeTranslatesLineEndsAndBinaryModeDoesNot) {
    struct Case {
        const char16_t* write_mode;
        const char16_t* read_mode;
        std::string written;
        std::string on_disk;
        std::string read_back;
    };
    const Case cases[] = {
        {u"wt", u"rt", "a\nb\n", "a\r\nb\r\n", "a\nb\n"},
        {u"w", u"r", "a\nb\n", "a\r\nb\r\n", "a\nb\n"},  // text is the default
        {u"wb", u"rb", "a\nb\r\n", "a\nb\r\n", "a\nb\r\n"},
        {u"wt", u"rb", "a\n\n", "a\r\n\r\n", "a\r\n\r\n"},
        // Written binary, read as text: only a CR before an LF goes; a lone CR stays.
        {u"wb", u"rt", "a\r\nb\rc\nd\r", "a\r\nb\rc\nd\r", "a\nb\rc\nd\r"},
        {u"w+b", u"r+t", "\r\r\n", "\r\r\n", "\r\n"},
    };
    fs::create_directories(root() / "NAND Flash");
    for (const Case& c : cases) {
        SCOPED_TRACE(ce::to_utf8(std::u16string(c.write_mode) + u" then " + c.read_mode));
        FILE* f = _wfopen(u"\\NAND Flash\\Text.txt", c.write_mode);
        ASSERT_TRUE(f);
        EXPECT_EQ(std::fwrite(c.written.data(), 1, c.written.size(), f), c.written.size());
        std::fclose(f);
        EXPECT_EQ(get(root() / "NAND Flash/Text.txt"), c.on_disk);
        f = _wfopen(u"\\NAND Flash\\Text.txt", c.read_mode);
        ASSERT_TRUE(f);
        std::string back(64, '\0');
        back.resize(std::fread(back.data(), 1, back.size(), f));
        std::fclose(f);
        EXPECT_EQ(back, c.read_back);
    }
}

TEST(Streams, TextStreamsAppendSeekAndReadAcrossTheirReadAhead) {
    fs::create_directories(root() / "NAND Flash");
    put(root() / "NAND Flash/Log.txt", "x\r\n");
    FILE* f = ce_fopen("\\NAND Flash\\Log.txt", "a+t");
    ASSERT_TRUE(f);
    std::fprintf(f, "%s\n%s\n", "ab", "cd");
    std::rewind(f);
    char line[16];
    ASSERT_TRUE(std::fgets(line, sizeof line, f));
    EXPECT_STREQ(line, "x\n");
    const long at = std::ftell(f);
    EXPECT_EQ(at, 3);  // the file's own offset
    ASSERT_TRUE(std::fgets(line, sizeof line, f));
    EXPECT_STREQ(line, "ab\n");
    ASSERT_EQ(std::fseek(f, at, SEEK_SET), 0);
    ASSERT_TRUE(std::fgets(line, sizeof line, f));
    EXPECT_STREQ(line, "ab\n");
    std::fclose(f);
    EXPECT_EQ(get(root() / "NAND Flash/Log.txt"), "x\r\nab\r\ncd\r\n");

    // A CR at the end of one block of the read-ahead and its LF at the start of the next.
    put(root() / "NAND Flash/Long.txt", std::string(4095, 'x') + "\r\ny");
    f = ce_fopen("\\NAND Flash\\Long.txt", "r");
    ASSERT_TRUE(f);
    std::string back(5000, '\0');
    back.resize(std::fread(back.data(), 1, back.size(), f));
    std::fclose(f);
    EXPECT_EQ(back, std::string(4095, 'x') + "\ny");
}

TEST(Streams, ReadOnlyFilesRefuseWritingModes) {
    put(root() / "Nand Flash/ManualInfo.cfg", "info");
    ASSERT_TRUE(SetFileAttributesW(u"\\Nand Flash\\ManualInfo.cfg", FILE_ATTRIBUTE_READONLY));
    for (const char16_t* mode : {u"wb+", u"a", u"r+b"}) {
        EXPECT_FALSE(_wfopen(u"\\Nand Flash\\ManualInfo.cfg", mode));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    FILE* f = _wfopen(u"\\Nand Flash\\ManualInfo.cfg", u"rb");
    EXPECT_TRUE(f);
    if (f) std::fclose(f);
    EXPECT_EQ(get(root() / "Nand Flash/ManualInfo.cfg"), "info");
}

TEST(ModuleFileName, NamesTheProgramsCePath) {
    WCHAR buffer[MAX_PATH];
    ::unsetenv("HEADUNIT_PROGRAM_PATH");
    DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    std::u16string path(buffer, n);
    EXPECT_EQ(path, u"\\ZAL\\System\\test_platform_storage.exe");

    ::setenv("HEADUNIT_PROGRAM_PATH", "\\SDMMC Card\\Viewer\\viewer.exe", 1);
    n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    EXPECT_EQ(std::u16string(buffer, n), u"\\SDMMC Card\\Viewer\\viewer.exe");
    // Too small a buffer: cut, terminated, and said so.
    WCHAR small[8];
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 8), 8u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(small), u"\\SDMMC ");
    ::unsetenv("HEADUNIT_PROGRAM_PATH");
}

}  // namespace
