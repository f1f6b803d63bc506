// The memory allocator and its samples.
#include <gtest/gtest.h>

#include <thread>

#include "ce/streams.h"

namespace {

struct Allocator {
    Allocator() { EXPECT_EQ(CreateMemoryAllocator(&a), S_OK); }
    ~Allocator() { a->Release(); }
    IMemAllocator* a = nullptr;
};

TEST(MemAllocator, GrantsAlignedBuffersAndChecksItsState) {
    Allocator alloc;
    ALLOCATOR_PROPERTIES want{2, 1000, 3, 0}, got{};
    EXPECT_EQ(alloc.a->SetProperties(&want, &got), VFW_E_BADALIGN);
    want.cbAlign = 64;
    ASSERT_EQ(alloc.a->SetProperties(&want, &got), S_OK);
    EXPECT_EQ(got.cBuffers, 2);
    EXPECT_EQ(got.cbBuffer, 1024) << "rounded up to the alignment";

    IMediaSample* s = nullptr;
    EXPECT_EQ(alloc.a->GetBuffer(&s, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    ASSERT_EQ(alloc.a->Commit(), S_OK);
    EXPECT_EQ(alloc.a->SetProperties(&want, &got), VFW_E_ALREADY_COMMITTED);

    IMediaSample *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(alloc.a->GetBuffer(&a, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(alloc.a->GetBuffer(&b, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(alloc.a->GetBuffer(&c, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    BYTE* p = nullptr;
    a->GetPointer(&p);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
    EXPECT_EQ(a->GetSize(), 1024);
    EXPECT_EQ(a->SetActualDataLength(1025), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(a->SetActualDataLength(1024), S_OK);

    // A waiter gets the sample another thread gives back.
    std::thread back([&] { a->Release(); });
    ASSERT_EQ(alloc.a->GetBuffer(&c, nullptr, nullptr, 0), S_OK);
    back.join();
    EXPECT_EQ(c->GetActualDataLength(), 0) << "a sample comes back without its data length";

    // Decommit wakes a waiter; samples still out stay usable until released.
    std::thread waiter([&] {
        IMediaSample* d = nullptr;
        EXPECT_EQ(alloc.a->GetBuffer(&d, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(alloc.a->Decommit(), S_OK);
    waiter.join();
    EXPECT_EQ(b->SetActualDataLength(10), S_OK);
    b->Release();
    c->Release();
}

TEST(MediaSample, KeepsTimesFlagsAndANewTypeUntilItGoesBack) {
    Allocator alloc;
    ALLOCATOR_PROPERTIES want{1, 16, 1, 0}, got{};
    ASSERT_EQ(alloc.a->SetProperties(&want, &got), S_OK);
    ASSERT_EQ(alloc.a->Commit(), S_OK);
    IMediaSample* s = nullptr;
    ASSERT_EQ(alloc.a->GetBuffer(&s, nullptr, nullptr, 0), S_OK);

    REFERENCE_TIME t0 = 0, t1 = 0;
    EXPECT_EQ(s->GetTime(&t0, &t1), VFW_E_SAMPLE_TIME_NOT_SET);
    REFERENCE_TIME start = 100, stop = 200;
    s->SetTime(&start, &stop);
    EXPECT_EQ(s->GetTime(&t0, &t1), S_OK);
    EXPECT_EQ(t1, 200);
    s->SetTime(&start, nullptr);
    EXPECT_EQ(s->GetTime(&t0, &t1), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(s->IsSyncPoint(), S_FALSE);
    s->SetSyncPoint(TRUE);
    s->SetDiscontinuity(TRUE);
    EXPECT_EQ(s->IsSyncPoint(), S_OK);
    EXPECT_EQ(s->IsDiscontinuity(), S_OK);
    EXPECT_EQ(s->IsPreroll(), S_FALSE);

    AM_MEDIA_TYPE* mt = reinterpret_cast<AM_MEDIA_TYPE*>(1);
    EXPECT_EQ(s->GetMediaType(&mt), S_FALSE);
    EXPECT_EQ(mt, nullptr);
    CMediaType audio(&MEDIATYPE_Audio);
    ASSERT_EQ(s->SetMediaType(&audio), S_OK);
    ASSERT_EQ(s->GetMediaType(&mt), S_OK);
    EXPECT_EQ(mt->majortype, MEDIATYPE_Audio);
    DeleteMediaType(mt);

    s->Release();
    ASSERT_EQ(alloc.a->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(s->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(s->GetMediaType(&mt), S_FALSE);
    EXPECT_EQ(s->GetTime(&t0, &t1), VFW_E_SAMPLE_TIME_NOT_SET);
    s->Release();
}

}  // namespace
