// The picture output against the simulated display driver and rotator in this process: the
// codec memory plan from the registry and its defaults, the display requests at start and at
// the end, a render through scaler, rotator and layer 1, and the view of a zoomed and panned
// picture (centred or clipped, turned, the smallest drawn).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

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
    unit::dev::DssSim dss_;
    unit::dev::IrdSim ird_;
};

// With no configuration key the plan stands on its defaults, and every area of it is mapped
// (CODEC_LEN plays no part): a picture in the video area renders.
TEST_F(Renderer, WithoutConfigurationThePlanStandsOnItsDefaultsAndRenders) {
    CYUVRenderer r(800, 480);
    EXPECT_EQ(r.PhysicalBase(), 0x46000000u);
    EXPECT_EQ(r.GetVideoPhys(), 0x47300000u);
    EXPECT_EQ(r.GetConvertPhys(), 0x4A1E2000u);
    EXPECT_EQ(r.GetBitWorkPhys(), 0x46800000u);
    EXPECT_EQ(r.GetBitStreamPhys(), 0x46900000u);
    for (void* v : {r.GetBitWorkVirt(), r.GetBitStreamVirt(), r.GetVideoVirt(), r.GetConvertVirt()})
        ASSERT_NE(v, nullptr);
    // The video area is the physical memory at 0x47300000, as another mapping sees it.
    auto* other = static_cast<uint8_t*>(MapPhysical(0x47300000u, 4096));
    ASSERT_NE(other, nullptr);
    static_cast<uint8_t*>(r.GetVideoVirt())[10] = 0x5A;
    EXPECT_EQ(other[10], 0x5A);
    UnmapPhysical(other);
    ASSERT_TRUE(unit::dev::set_video_hardware_ready());
    EXPECT_TRUE(r.Render({r.GetVideoPhys(), 320, 240, 3}, {0, 0, 320, 240}, {0, 0, 320, 240}, 0));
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
        {IOCTL_DSS_RESTORE, 0, {0x1111}},
        {IOCTL_DSS_RESTORE, 1, {0x2222}},
        {IOCTL_DSS_BLEND, 0, {0}},
        {IOCTL_DSS_BLEND_LEVEL, 0, {255}},
        {IOCTL_DSS_KEY, 0, {0}},
        {IOCTL_DSS_KEY_COLOUR, 0, {16, 0, 16}},
        {IOCTL_DSS_KEY_MASK, 0, {255, 255, 255}},
        {IOCTL_DSS_LAYER_SWITCH, 0, {0}},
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
    EXPECT_FALSE(r.Render({r.GetVideoPhys(), 320, 240, 3}, {0, 0, 320, 240}, {0, 0, 320, 240}, 0));
    ASSERT_TRUE(unit::dev::set_video_hardware_ready());
    r.SetRotation(1, 3);
    EXPECT_TRUE(r.Render({r.GetVideoPhys(), 320, 240, 3}, {0, 0, 320, 240}, {0, 0, 320, 240}, 0));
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

// CalcViewRect through a renderer whose scaler is ready: the crop the scaler was given, the
// rectangle layer 1 was placed at, and the rectangle written back.
class ViewRect : public Renderer {
protected:
    void SetUp() override {
        Renderer::SetUp();
        ConfigureCodecMemory(0x6000000);
        set_dword(u"Drivers\\BuiltIn\\TCC_DSS", u"NewLCDCDriver", 1);
        r_ = std::make_unique<CYUVRenderer>(800, 480);
        ASSERT_NE(r_->GetVideoVirt(), nullptr);
        ASSERT_TRUE(unit::dev::set_video_hardware_ready());
        scaler_ = static_cast<volatile uint32_t*>(MapPhysical(0xF0220000u, 100));
        ASSERT_NE(scaler_, nullptr);
    }
    void TearDown() override {
        if (scaler_) UnmapPhysical(const_cast<uint32_t*>(scaler_));
        r_.reset();
        Renderer::TearDown();
    }
    T_ZOOM_DESC Zoom(int w, int h, int num, int den, uint32_t extra = 0) {
        return {{r_->GetVideoPhys(), w, h, 3}, num, den, extra};
    }
    // The last position request to layer 1 as {left, top, width, height}; empty when none.
    std::vector<uint32_t> Position() {
        std::vector<uint32_t> last;
        for (const auto& q : dss_.requests())
            if (q.code == IOCTL_DSS_POSITION) last = q.words;
        return last;
    }
    std::unique_ptr<CYUVRenderer> r_;
    volatile uint32_t* scaler_ = nullptr;
};

TEST_F(ViewRect, CentredWhileTheZoomedPictureFitsAndClippedAroundThePanPointWhenNot) {
    struct Case {
        const char* what;
        int w, h, num, den;
        POINT pan;
        int rotation;  // 0 none, else the rotation mode
        RECT shown;    // written back: where the screen shows it
        uint32_t crop_x, crop_y, crop_w, crop_h;
    };
    const Case cases[] = {
        {"fits, centred", 320, 240, 1, 1, {0, 0}, 0, {240, 120, 560, 360}, 0, 0, 320, 240},
        {"zoomed to fit the height", 320, 240, 2, 1, {0, 0}, 0, {80, 0, 720, 480}, 0, 0, 320, 240},
        {"clipped around the pan point",
         1600,
         960,
         1,
         1,
         {800, 480},
         0,
         {0, 0, 800, 480},
         400,
         240,
         800,
         480},
        {"a pan point near the corner held inside",
         1600,
         960,
         1,
         1,
         {10, 5},
         0,
         {0, 0, 800, 480},
         0,
         0,
         800,
         480},
        {"halved: one axis clipped, one centred",
         3200,
         320,
         1,
         2,
         {3200, 0},
         0,
         {0, 160, 800, 320},
         1600,
         0,
         1600,
         320},
        {"a quarter turn exchanges the axes and centres",
         320,
         240,
         1,
         1,
         {0, 0},
         3,
         {280, 80, 520, 400},
         0,
         0,
         320,
         240},
        {"a quarter turn clips the width to the screen's height",
         1000,
         288,
         1,
         1,
         {500, 0},
         1,
         {256, 0, 544, 480},
         256,
         0,
         480,
         288},
        {"a half turn neither exchanges nor centres itself",
         320,
         240,
         1,
         1,
         {0, 0},
         2,
         {240, 120, 560, 360},
         0,
         0,
         320,
         240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        r_->SetRotation(c.rotation != 0, c.rotation);
        RECT picture{0, 0, c.w, c.h};
        EXPECT_TRUE(r_->CalcViewRect(picture, c.pan, Zoom(c.w, c.h, c.num, c.den)));
        EXPECT_EQ(picture.left, c.shown.left);
        EXPECT_EQ(picture.top, c.shown.top);
        EXPECT_EQ(picture.right, c.shown.right);
        EXPECT_EQ(picture.bottom, c.shown.bottom);
        EXPECT_EQ(Position(), (std::vector<uint32_t>{uint32_t(c.shown.left), uint32_t(c.shown.top),
                                                     uint32_t(c.shown.right - c.shown.left),
                                                     uint32_t(c.shown.bottom - c.shown.top)}));
        // Crop: source Y at its top-left corner, its size in the scaler's source size.
        const uint32_t frame = r_->GetVideoPhys();
        EXPECT_EQ(scaler_[0], frame + c.crop_y * uint32_t(c.w) + c.crop_x);
        EXPECT_EQ(scaler_[3], c.crop_w | c.crop_h << 16);
    }
    ASSERT_FALSE(ird_.requests().empty());
    EXPECT_EQ(ird_.requests().back().mode, 2u);
}

TEST_F(ViewRect, FewerThanSixteenColumnsOrTwoRowsVisibleDrawNothing) {
    struct Case {
        int w, h, num, den;
        bool drew;
    };
    const Case cases[] = {
        {15, 100, 1, 1, false},   {16, 100, 1, 1, true},  // the columns of the picture
        {100, 1, 1, 1, false},    {100, 2, 1, 1, true},   // its rows
        {100, 100, 53, 1, false},                         // 800 / 53: 15 columns on the screen
        {100, 100, 50, 1, true},                          // 16 columns, 9 rows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " at " +
                     std::to_string(c.num));
        const size_t before = dss_.requests().size();
        RECT picture{0, 0, c.w, c.h};
        EXPECT_EQ(
            r_->CalcViewRect(picture, {c.w / 2, c.h / 2}, Zoom(c.w, c.h, c.num, c.den)) != FALSE,
            c.drew);
        EXPECT_EQ(dss_.requests().size() > before, c.drew) << "layer 1 left alone";
    }
    // A rectangle reaching past its frame is cut to it: 8 columns of a 100-wide frame.
    RECT past{92, 0, 400, 100};
    EXPECT_FALSE(r_->CalcViewRect(past, {0, 0}, Zoom(100, 100, 1, 1)));
    EXPECT_EQ(past.right - past.left, 8);
}

TEST_F(ViewRect, TheDescriptorsExtraLinesMoveTheChromaPlanesAndStayForLaterRenders) {
    // A 320 x 240 picture in a frame with 16 lines below it: chroma starts 256 lines down.
    RECT picture{0, 0, 320, 240};
    ASSERT_TRUE(r_->CalcViewRect(picture, {0, 0}, Zoom(320, 240, 1, 1, 0x1210)));
    EXPECT_EQ(r_->ExtraLines(), 16);
    const uint32_t frame = r_->GetVideoPhys();
    EXPECT_EQ(scaler_[1], frame + 256u * 320u);
    EXPECT_EQ(scaler_[2], frame + 256u * 320u + 256u * 320u / 4);
    // A render that names none keeps them; a view whose descriptor has none clears them.
    ASSERT_TRUE(r_->Render({frame, 320, 240, 3}, {0, 0, 320, 240}, {0, 0, 320, 240}, 0));
    EXPECT_EQ(scaler_[1], frame + 256u * 320u);
    picture = RECT{0, 0, 320, 240};
    ASSERT_TRUE(r_->CalcViewRect(picture, {0, 0}, Zoom(320, 240, 1, 1)));
    EXPECT_EQ(scaler_[1], frame + 240u * 320u);
}

TEST(RotateFrame, QuarterAndHalfTurnsOfBothFormats) {
    // 2 x 2 luma 1 2 / 3 4 with one chroma sample each: a clockwise quarter gives 3 1 / 4 2.
    const uint8_t yuv[] = {1, 2, 3, 4, 9, 8};
    auto cw = unit::dev::rotate_frame(yuv, sizeof yuv, 2, 2, 3, 3);
    EXPECT_EQ(cw, (std::vector<uint8_t>{3, 1, 4, 2, 9, 8}));
    auto ccw = unit::dev::rotate_frame(yuv, sizeof yuv, 2, 2, 3, 1);
    EXPECT_EQ(ccw, (std::vector<uint8_t>{2, 4, 1, 3, 9, 8}));
    const uint16_t rgb[] = {1, 2, 3, 4, 5, 6};  // 3 x 2
    auto half =
        unit::dev::rotate_frame(reinterpret_cast<const uint8_t*>(rgb), sizeof rgb, 3, 2, 4, 2);
    ASSERT_EQ(half.size(), sizeof rgb);
    uint16_t out[6];
    std::memcpy(out, half.data(), sizeof out);
    EXPECT_EQ(std::vector<uint16_t>(out, out + 6), (std::vector<uint16_t>{6, 5, 4, 3, 2, 1}));
    EXPECT_TRUE(unit::dev::rotate_frame(yuv, 3, 2, 2, 3, 3).empty());           // short
    EXPECT_TRUE(unit::dev::rotate_frame(yuv, sizeof yuv, 2, 2, 3, 5).empty());  // a mode above 3
}

}  // namespace
