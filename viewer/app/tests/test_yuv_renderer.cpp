// The picture output against the simulated display driver and rotator in this process: the
// codec memory plan from the registry, nothing mapped past the codec memory, the display
// requests at start and at the end, and a render through scaler, rotator and layer 1.
#include <gtest/gtest.h>

#include <cstring>

#include "YUVRenderer.h"
#include "ce/devices.h"
#include "ce/registry.h"
#include "display/DisplaySim.h"

namespace {

void set_dword(const char16_t* key, const char16_t* name, DWORD value) {
    HKEY k = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, 0, nullptr, &k, &disposition),
              ERROR_SUCCESS);
    RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(k);
}

class Renderer : public ::testing::Test {
protected:
    void SetUp() override {
        ce::devices::register_simulator("dss1", dss_.factory());
        ce::devices::register_simulator("ird0", ird_.factory());
        ce::devices::bind(u"DSS1:", u"sim:dss1");
        ce::devices::bind(u"IRD0:", u"sim:ird0");
    }
    void TearDown() override {
        ce::devices::unregister_simulator("dss1");
        ce::devices::unregister_simulator("ird0");
    }
    static void ConfigureCodecMemory(DWORD length) {
        set_dword(u"Drivers\\Quintara\\CONFIG", u"CODEC_BASE", 0x86000000);
        set_dword(u"Drivers\\Quintara\\CONFIG", u"CODEC_LEN", length);
        set_dword(u"Drivers\\Quintara\\CONFIG", u"VIRTUAL_OFFSET", 0x40000000);
    }
    unitdev::DssSim dss_;
    unitdev::IrdSim ird_;
};

TEST_F(Renderer, WithoutConfigurationThePlanStandsOnItsDefaultsAndMapsOnlyWhatFits) {
    CYUVRenderer r(800, 480);
    EXPECT_EQ(r.PhysicalBase(), 0x46000000u);
    EXPECT_EQ(r.GetVideoPhys(), 0x47300000u);
    EXPECT_EQ(r.GetConvertPhys(), 0x4A1E2000u);
    EXPECT_EQ(r.GetBitWorkPhys(), 0x46800000u);
    EXPECT_EQ(r.GetBitStreamPhys(), 0x46900000u);
    // CODEC_LEN 0x2000000 holds the bit buffers, not the video and convert areas.
    EXPECT_NE(r.GetBitWorkVirt(), nullptr);
    EXPECT_NE(r.GetBitStreamVirt(), nullptr);
    EXPECT_EQ(r.GetVideoVirt(), nullptr);
    EXPECT_EQ(r.GetConvertVirt(), nullptr);
    EXPECT_FALSE(r.Render({r.GetVideoPhys(), 320, 240, 4}, {0, 0, 320, 240}, {0, 0, 320, 240}));
    // No "NewLCDCDriver": no display requests, also not at the end.
    EXPECT_FALSE(r.HasDisplayClient());
}

TEST_F(Renderer, NoDisplayRequestsWithoutTheNewDriverAndLayerOneRestoredWithIt) {
    set_dword(u"Drivers\\BuiltIn\\TCC_DSS", u"NewLCDCDriver", 0);
    { CYUVRenderer r(800, 480); }
    EXPECT_TRUE(dss_.requests().empty());

    T_DSS_LAYER_STATE saved{};
    saved.words[0] = 0x80;
    saved.words[dss_saved_word_index(0)] = 0x1111;
    saved.words[dss_saved_word_index(1)] = 0x2222;
    dss_.set_state(1, saved);
    set_dword(u"Drivers\\BuiltIn\\TCC_DSS", u"NewLCDCDriver", 1);
    {
        CYUVRenderer r(800, 480);
        ASSERT_TRUE(r.HasDisplayClient());
        auto first = dss_.requests();
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(first[0].code, IOCTL_DSS_LAYER_STATE);
        EXPECT_TRUE(first[0].read);
        EXPECT_EQ(first[0].layer, 1);
        EXPECT_EQ(r.IsLayerOn(), 1);  // bit 7 on, bit 8 clear
        T_DSS_LAYER_STATE changed = saved;
        changed.words[0] = 0x12345;
        dss_.set_state(1, changed);
    }
    auto all = dss_.requests();
    ASSERT_GE(all.size(), 10u);
    // The end: the saved state written back, both sub-indexes' words, blend, key, layer off.
    size_t at = 0;
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].code == IOCTL_DSS_LAYER_STATE && !all[i].read) at = i;
    ASSERT_GT(at, 0u);
    EXPECT_EQ(all[at].words[0], 0x80u);
    struct Expected {
        DWORD code;
        int sub;
        std::vector<uint32_t> words;
    } const expected[] = {
        {IOCTL_DSS_RESTORE, 0, {0x1111}},      {IOCTL_DSS_RESTORE, 1, {0x2222}},
        {IOCTL_DSS_BLEND, 0, {0}},             {IOCTL_DSS_BLEND_LEVEL, 0, {255}},
        {IOCTL_DSS_KEY, 0, {0}},               {IOCTL_DSS_KEY_COLOUR, 0, {16, 0, 16}},
        {IOCTL_DSS_KEY_MASK, 0, {255, 255, 255}}, {IOCTL_DSS_LAYER_SWITCH, 0, {0}},
    };
    ASSERT_EQ(all.size(), at + 1 + std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto& got = all[at + 1 + i];
        EXPECT_EQ(got.code, expected[i].code) << i;
        EXPECT_EQ(got.layer, 1) << i;
        EXPECT_EQ(got.sub, expected[i].sub) << i;
        EXPECT_EQ(got.words, expected[i].words) << i;
    }
    EXPECT_EQ(dss_.state(1).words[0] & 0x80u, 0u);  // switched off
}

TEST_F(Renderer, AnAddressOffAPageIsNotMapped) {
    EXPECT_EQ(MapPhysical(0x46000010u, 4096), nullptr);
    void* v = MapPhysical(0x46000000u, 4096);
    ASSERT_NE(v, nullptr);
    UnmapPhysical(v);
}

TEST_F(Renderer, ARenderScalesTurnsAndShowsThePictureOnLayerOne) {
    ConfigureCodecMemory(0x6000000);
    set_dword(u"Drivers\\BuiltIn\\TCC_DSS", u"NewLCDCDriver", 1);
    CYUVRenderer r(800, 480);
    ASSERT_NE(r.GetVideoVirt(), nullptr);
    ASSERT_NE(r.GetConvertVirt(), nullptr);
    std::memset(r.GetVideoVirt(), 0x40, 320 * 240 * 3 / 2);
    // A scaler that never reports idle ends the render after a bounded wait.
    EXPECT_FALSE(r.Render({r.GetVideoPhys(), 320, 240, 3}, {0, 0, 320, 240}, {0, 0, 320, 240}));
    ASSERT_TRUE(unitdev::set_video_hardware_ready());
    r.SetRotation(1, 3);
    EXPECT_TRUE(r.Render({r.GetVideoPhys(), 320, 240, 3}, {0, 0, 320, 240}, {0, 0, 320, 240}));
    auto turns = ird_.requests();
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].mode, 3u);
    EXPECT_EQ(turns[0].width, 320u);
    EXPECT_EQ(turns[0].height, 240u);
    bool switched_on = false, positioned = false;
    for (const auto& q : dss_.requests()) {
        if (q.code == IOCTL_DSS_LAYER_SWITCH && q.words == std::vector<uint32_t>{1})
            switched_on = true;
        // A quarter turn shows 240 x 320, centred: left (800 - 240) / 2, top (480 - 320) / 2.
        if (q.code == IOCTL_DSS_POSITION)
            positioned = q.words == std::vector<uint32_t>{280, 80, 240, 320};
    }
    EXPECT_TRUE(switched_on);
    EXPECT_TRUE(positioned);
}

TEST(RotateFrame, QuarterAndHalfTurnsOfBothFormats) {
    // 2 x 2 luma 1 2 / 3 4 with one chroma sample each: a clockwise quarter gives 3 1 / 4 2.
    const uint8_t yuv[] = {1, 2, 3, 4, 9, 8};
    auto cw = unitdev::rotate_frame(yuv, sizeof yuv, 2, 2, 3, 3);
    EXPECT_EQ(cw, (std::vector<uint8_t>{3, 1, 4, 2, 9, 8}));
    auto ccw = unitdev::rotate_frame(yuv, sizeof yuv, 2, 2, 3, 1);
    EXPECT_EQ(ccw, (std::vector<uint8_t>{2, 4, 1, 3, 9, 8}));
    const uint16_t rgb[] = {1, 2, 3, 4, 5, 6};  // 3 x 2
    auto half = unitdev::rotate_frame(reinterpret_cast<const uint8_t*>(rgb), sizeof rgb, 3, 2, 4, 2);
    ASSERT_EQ(half.size(), sizeof rgb);
    uint16_t out[6];
    std::memcpy(out, half.data(), sizeof out);
    EXPECT_EQ(std::vector<uint16_t>(out, out + 6), (std::vector<uint16_t>{6, 5, 4, 3, 2, 1}));
    EXPECT_TRUE(unitdev::rotate_frame(yuv, 3, 2, 2, 3, 3).empty());  // short
    EXPECT_TRUE(unitdev::rotate_frame(yuv, sizeof yuv, 2, 2, 3, 5).empty());  // a mode above 3
}

}  // namespace
