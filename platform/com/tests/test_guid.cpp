// GUID comparison and the registry's text form.
#include <gtest/gtest.h>

#include "ce/guid.h"

namespace {

constexpr GUID kFactory{
    0x327ABDA8, 0x072B, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};

TEST(Guid, EveryFieldTakesPartInEquality) {
    GUID g = kFactory;
    EXPECT_TRUE(IsEqualGUID(g, kFactory));
    EXPECT_TRUE(g == kFactory);
    for (int field = 0; field < 11; ++field) {
        GUID other = kFactory;
        if (field == 0) other.Data1 ^= 1;
        if (field == 1) other.Data2 ^= 1;
        if (field == 2) other.Data3 ^= 1;
        if (field >= 3) other.Data4[field - 3] ^= 0x80;
        EXPECT_FALSE(IsEqualGUID(other, kFactory)) << "field " << field;
    }
}

TEST(Guid, TextRoundTripsInTheRegistryForm) {
    EXPECT_EQ(ce::com::guid_to_string(kFactory), u"{327ABDA8-072B-11D3-9D7B-0000F81EF32E}");
    auto back = ce::com::guid_from_string(u"{327abda8-072b-11d3-9d7b-0000f81ef32e}");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, kFactory);
}

TEST(Guid, MalformedTextIsRefused) {
    const char16_t* cases[] = {
        u"",
        u"327ABDA8-072B-11D3-9D7B-0000F81EF32E",     // no braces
        u"{327ABDA8-072B-11D3-9D7B-0000F81EF32}",    // short
        u"{327ABDA8-072B-11D3-9D7B-0000F81EF32EE}",  // long
        u"{327ABDA8+072B-11D3-9D7B-0000F81EF32E}",   // separator
        u"{327ABDG8-072B-11D3-9D7B-0000F81EF32E}",   // digit
        u"{327ABDA8-072B-11D3-9D7B-0000F81EF3 E}",
    };
    for (auto* text : cases) EXPECT_FALSE(ce::com::guid_from_string(text)) << (text - text);
}

}  // namespace
