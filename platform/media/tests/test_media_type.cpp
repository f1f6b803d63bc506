// Media types: copies own their format blocks; partial types match as wildcards.
#include <gtest/gtest.h>

#include <cstring>

#include "ce/streams.h"
#include "media_test_filters.h"

namespace {

TEST(MediaType, CopiesOwnTheirFormatBlock) {
    CMediaType a = mediatest::pcm_type(2, 44100, 16);
    CMediaType b = a;
    ASSERT_EQ(b.FormatLength(), 18u);
    EXPECT_NE(a.Format(), b.Format());
    EXPECT_TRUE(a == b);
    reinterpret_cast<WAVEFORMATEX*>(b.Format())->nChannels = 1;
    EXPECT_FALSE(a == b) << "the format bytes are compared";

    AM_MEDIA_TYPE* heap = CreateMediaType(&a);
    ASSERT_NE(heap, nullptr);
    EXPECT_NE(heap->pbFormat, a.pbFormat);
    EXPECT_EQ(std::memcmp(heap->pbFormat, a.pbFormat, 18), 0);
    DeleteMediaType(heap);

    const CMediaType& same = a;
    a = same;  // self-assignment keeps the block
    EXPECT_EQ(a.FormatLength(), 18u);
    ASSERT_NE(a.ReallocFormatBuffer(40), nullptr);
    EXPECT_EQ(reinterpret_cast<WAVEFORMATEX*>(a.Format())->nSamplesPerSec, 44100u);
    EXPECT_EQ(a.Format()[39], 0);
    a.ResetFormatBuffer();
    EXPECT_EQ(a.Format(), nullptr);
}

TEST(MediaType, PartialTypesMatchAsWildcards) {
    CMediaType full = mediatest::pcm_type(2, 48000, 16);
    CMediaType any;
    EXPECT_TRUE(any.IsPartiallySpecified());
    EXPECT_TRUE(any.MatchesPartial(&full));
    CMediaType audio(&MEDIATYPE_Audio);
    EXPECT_TRUE(audio.MatchesPartial(&full));
    CMediaType video(&MEDIATYPE_Video);
    EXPECT_FALSE(video.MatchesPartial(&full));
    EXPECT_FALSE(full.IsPartiallySpecified());
    EXPECT_TRUE(full.MatchesPartial(&full));
    CMediaType mono = mediatest::pcm_type(1, 48000, 16);
    EXPECT_FALSE(full.MatchesPartial(&mono));
}

}  // namespace
