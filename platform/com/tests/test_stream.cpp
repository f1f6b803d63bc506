// The memory stream over a global block.
#include <gtest/gtest.h>

#include <cstring>

#include "ce/com_object.h"
#include "ce/memory.h"
#include "ce/stream.h"

namespace {

using ce::com::ComPtr;

HGLOBAL block_of(const char* text) {
    size_t n = std::strlen(text);
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, n);
    std::memcpy(GlobalLock(h), text, n);
    GlobalUnlock(h);
    return h;
}

ComPtr<IStream> stream_over(HGLOBAL h, BOOL owns) {
    IStream* s = nullptr;
    EXPECT_EQ(CreateStreamOnHGlobal(h, owns, &s), S_OK);
    return ComPtr<IStream>::adopt(s);
}

LARGE_INTEGER offset(int64_t v) {
    LARGE_INTEGER li;
    li.QuadPart = v;
    return li;
}

TEST(HGlobalStream, ReadsTheBlockAndStopsShortAtItsEnd) {
    auto s = stream_over(block_of("abcdef"), TRUE);
    char buf[8] = {};
    ULONG got = 0;
    ASSERT_EQ(s->Read(buf, 4, &got), S_OK);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    ASSERT_EQ(s->Read(buf, 8, &got), S_OK);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(std::string(buf, 2), "ef");
    ASSERT_EQ(s->Read(buf, 8, &got), S_OK);
    EXPECT_EQ(got, 0u);

    STATSTG st{};
    ASSERT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.cbSize.QuadPart, 6u);
    EXPECT_EQ(st.type, STGTY_STREAM);
}

TEST(HGlobalStream, SeeksFromEachOriginAndRefusesBeforeTheStart) {
    auto s = stream_over(block_of("0123456789"), TRUE);
    ULARGE_INTEGER pos{};
    struct Case {
        int64_t move;
        DWORD origin;
        HRESULT hr;
        uint64_t at;
    };
    const Case cases[] = {
        {3, STREAM_SEEK_SET, S_OK, 3},
        {2, STREAM_SEEK_CUR, S_OK, 5},
        {-1, STREAM_SEEK_END, S_OK, 9},
        {-10, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 9},
        {100, STREAM_SEEK_SET, S_OK, 100},
        {INT64_MAX, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 100},
        {0, 7, STG_E_INVALIDFUNCTION, 100},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(s->Seek(offset(c.move), c.origin, &pos), c.hr) << c.move;
        ULARGE_INTEGER now{};
        s->Seek(offset(0), STREAM_SEEK_CUR, &now);
        EXPECT_EQ(now.QuadPart, c.at) << c.move;
    }
    char buf[4];
    ULONG got = 1;
    EXPECT_EQ(s->Read(buf, 4, &got), S_OK);
    EXPECT_EQ(got, 0u) << "a position past the end reads nothing";
}

TEST(HGlobalStream, LeavesABlockItDoesNotOwn) {
    HGLOBAL h = block_of("keep");
    stream_over(h, FALSE).reset();
    EXPECT_EQ(GlobalSize(h), 4u);
    EXPECT_EQ(std::memcmp(GlobalLock(h), "keep", 4), 0);
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(HGlobalStream, NullBlockIsAnEmptyStream) {
    auto s = stream_over(nullptr, TRUE);
    char c;
    ULONG got = 1;
    EXPECT_EQ(s->Read(&c, 1, &got), S_OK);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, nullptr), E_INVALIDARG);
}

}  // namespace
