// CopyFile / CopyFileEx: chunked progress, the routine's answers, the cancel flag, and
// what is left behind when a copy does not finish.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ce/storage.h"
#include "storage_test_util.h"

namespace {

namespace fs = std::filesystem;
using storage_test::get;
using storage_test::put;
using storage_test::root;

constexpr const char16_t* kSource = u"\\SDMMC Card\\RareziVed\\APP\\Radio\\radio.exe";
constexpr const char16_t* kTarget = u"\\ZAL\\System\\radio.exe";
const fs::path kSourceHost = "SDMMC Card/RareziVed/APP/Radio/radio.exe";
const fs::path kTargetHost = "ZAL/System/radio.exe";

struct Report {
    int64_t total, transferred;
    DWORD reason;
    bool handles_valid;
};

// What the routine sees, and what it answers at which call.
struct Progress {
    std::vector<Report> reports;
    int answer_at = -1;  // call index (0-based) that answers `answer`
    DWORD answer = PROGRESS_CONTINUE;
    BOOL* cancel = nullptr;  // set at call `answer_at` instead, when given
};

DWORD progress_routine(LARGE_INTEGER total, LARGE_INTEGER transferred, LARGE_INTEGER, LARGE_INTEGER,
                       DWORD, DWORD reason, HANDLE from, HANDLE to, LPVOID data) {
    auto* p = static_cast<Progress*>(data);
    p->reports.push_back({total.QuadPart, transferred.QuadPart, reason,
                          from != INVALID_HANDLE_VALUE && to != INVALID_HANDLE_VALUE});
    if (static_cast<int>(p->reports.size()) - 1 != p->answer_at) return PROGRESS_CONTINUE;
    if (p->cancel) {
        *p->cancel = TRUE;
        return PROGRESS_CONTINUE;
    }
    return p->answer;
}

std::string pattern_bytes(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + i / 251);
    return bytes;
}

class Update : public ::testing::Test {
protected:
    void SetUp() override {
        source_bytes = pattern_bytes(3 * 64 * 1024 + 17);
        put(root() / kSourceHost, source_bytes);
        fs::create_directories(root() / "ZAL/System");
    }
    std::string source_bytes;
};

TEST_F(Update, ProgressComesChunkByChunkUpToTheTotal) {
    Progress p;
    ASSERT_TRUE(CopyFileExW(kSource, kTarget, progress_routine, &p, nullptr, 0));
    EXPECT_EQ(get(root() / kTargetHost), source_bytes);
    const int64_t total = static_cast<int64_t>(source_bytes.size());
    ASSERT_GE(p.reports.size(), 3u);
    EXPECT_EQ(p.reports.front().reason, CALLBACK_STREAM_SWITCH);
    EXPECT_EQ(p.reports.front().transferred, 0);
    for (size_t i = 1; i < p.reports.size(); ++i) {
        EXPECT_EQ(p.reports[i].reason, CALLBACK_CHUNK_FINISHED);
        EXPECT_GT(p.reports[i].transferred, p.reports[i - 1].transferred);
    }
    for (const Report& r : p.reports) {
        EXPECT_EQ(r.total, total);
        EXPECT_TRUE(r.handles_valid);
    }
    EXPECT_EQ(p.reports.back().transferred, total);
}

struct Answer {
    const char* what;
    int at;
    DWORD answer;
    bool use_cancel_flag;
    bool succeeds;
};

TEST_F(Update, RoutineAnswersAndTheCancelFlagEndTheCopy) {
    const Answer cases[] = {
        {"continue", 1, PROGRESS_CONTINUE, false, true},
        {"quiet", 0, PROGRESS_QUIET, false, true},
        {"cancel at the start", 0, PROGRESS_CANCEL, false, false},
        {"cancel midway", 2, PROGRESS_CANCEL, false, false},
        {"stop midway", 1, PROGRESS_STOP, false, false},
        {"cancel flag midway", 1, PROGRESS_CONTINUE, true, false},
    };
    for (const Answer& c : cases) {
        SCOPED_TRACE(c.what);
        put(root() / kTargetHost, "previous");
        BOOL cancel = FALSE;
        Progress p;
        p.answer_at = c.at;
        p.answer = c.answer;
        if (c.use_cancel_flag) p.cancel = &cancel;
        BOOL ok = CopyFileExW(kSource, kTarget, progress_routine, &p, &cancel, 0);
        EXPECT_EQ(ok != FALSE, c.succeeds);
        if (c.succeeds) {
            EXPECT_EQ(get(root() / kTargetHost), source_bytes);
        } else {
            EXPECT_EQ(GetLastError(), ERROR_REQUEST_ABORTED);
            EXPECT_FALSE(fs::exists(root() / kTargetHost)) << "a half copy was left";
            EXPECT_EQ(p.reports.size(), static_cast<size_t>(c.at + 1));
        }
        if (c.answer == PROGRESS_QUIET) {
            EXPECT_EQ(p.reports.size(), 1u);
        }
    }
}

TEST_F(Update, ExistingTargetsAndFailures) {
    put(root() / kTargetHost, "previous");
    EXPECT_FALSE(CopyFileW(kSource, kTarget, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(get(root() / kTargetHost), "previous");
    EXPECT_TRUE(CopyFileW(kSource, u"\\zal\\system\\RADIO.EXE", FALSE));
    EXPECT_EQ(get(root() / kTargetHost), source_bytes);

    EXPECT_FALSE(CopyFileW(u"\\SDMMC Card\\none.exe", kTarget, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(CopyFileW(kSource, u"\\ZAL\\Missing\\radio.exe", FALSE));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // Onto itself: refused before anything is truncated.
    EXPECT_FALSE(CopyFileW(kSource, kSource, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(get(root() / kSourceHost), source_bytes);
    // A read-only target is not overwritten.
    ASSERT_TRUE(SetFileAttributesW(kTarget, FILE_ATTRIBUTE_READONLY));
    put(root() / kSourceHost, "new");
    EXPECT_FALSE(CopyFileW(kSource, kTarget, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(get(root() / kTargetHost), source_bytes);
}

TEST_F(Update, CopyKeepsTimesAndTheReadOnlyMark) {
    fs::last_write_time(root() / kSourceHost,
                        fs::file_time_type::clock::now() - std::chrono::hours(48));
    ASSERT_TRUE(SetFileAttributesW(kSource, FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CopyFileW(kSource, kTarget, FALSE));
    EXPECT_EQ(fs::last_write_time(root() / kTargetHost), fs::last_write_time(root() / kSourceHost));
    EXPECT_EQ(GetFileAttributesW(kTarget), FILE_ATTRIBUTE_READONLY);
}

}  // namespace
