#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ce/clock.h"
#include "gst/gst_common.h"
#include "gst/platform_clock.h"

namespace {

using ce::media::gst::GRef;

class GraphClock : public ::testing::Test {
protected:
    void SetUp() override {
        ce::clock::use_manual();
        ce::media::gst::init();
    }
    void TearDown() override { ce::clock::use_real(); }
};

// Ten seconds of sound to a sink that keeps time: the end comes with the tenth second.
GRef<GstElement> ten_second_pipeline() {
    GError* error = nullptr;
    auto pipeline = GRef<GstElement>::adopt(gst_parse_launch(
        "audiotestsrc num-buffers=100 samplesperbuffer=441 ! audio/x-raw,rate=4410 ! "
        "fakesink sync=true",
        &error));
    g_clear_error(&error);
    return pipeline;
}

bool ended_within(GstElement* pipeline, int real_ms) {
    auto bus = GRef<GstBus>::adopt(gst_element_get_bus(pipeline));
    auto msg = GRef<GstMessage>::adopt(gst_bus_timed_pop_filtered(
        bus.get(), real_ms * GST_MSECOND,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    return msg && GST_MESSAGE_TYPE(msg.get()) == GST_MESSAGE_EOS;
}

TEST_F(GraphClock, TenSecondsOfMediaEndWhenTenSecondsAreAdvanced) {
    auto pipeline = ten_second_pipeline();
    ASSERT_TRUE(pipeline);
    auto clock = ce::media::gst::platform_clock();
    gst_pipeline_use_clock(GST_PIPELINE(pipeline.get()), clock.get());
    ASSERT_EQ(ce::media::gst::set_state_and_wait(pipeline.get(), GST_STATE_PLAYING, 5000),
              GST_STATE_CHANGE_SUCCESS);
    for (int ms = 0; ms < 9800; ms += 100) {
        ce::clock::advance(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(ended_within(pipeline.get(), 200)) << "ended before its time";
    ce::clock::advance(300);
    EXPECT_TRUE(ended_within(pipeline.get(), 5000));
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
}

TEST_F(GraphClock, AStoppedPipelineLeavesNoWaiterBehind) {
    auto pipeline = ten_second_pipeline();
    auto clock = ce::media::gst::platform_clock();
    gst_pipeline_use_clock(GST_PIPELINE(pipeline.get()), clock.get());
    ASSERT_EQ(ce::media::gst::set_state_and_wait(pipeline.get(), GST_STATE_PLAYING, 5000),
              GST_STATE_CHANGE_SUCCESS);
    // The sink waits on the clock for its next buffer; stopping unschedules that wait.
    while (ce::clock::sleepers() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(gst_element_set_state(pipeline.get(), GST_STATE_NULL), GST_STATE_CHANGE_SUCCESS);
    EXPECT_EQ(ce::clock::sleepers(), 0);
}

TEST(GraphClockReal, FollowsTheMonotonicClockWhenNotManual) {
    ce::media::gst::init();
    auto clock = ce::media::gst::platform_clock();
    GstClockTime a = gst_clock_get_time(clock.get());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    GstClockTime b = gst_clock_get_time(clock.get());
    EXPECT_GE(b - a, 15 * GST_MSECOND);
}

}  // namespace
