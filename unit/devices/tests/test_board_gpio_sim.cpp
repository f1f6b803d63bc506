// The simulated board driver: requests recorded on the platform clock, edges heard by
// listeners.
#include <gtest/gtest.h>

#include <thread>

#include "BoardGpioSim.h"
#include "ce/clock.h"
#include "ce/devices.h"
#include "system/BoardGpio.h"

namespace {

using unit::dev::BoardGpioSim;
using unit::dev::GpioEvent;

// Gives each test a BoardGpioSim of its own behind the name ZAL1:. Requests go in by the ordinary
// device calls, and sim_ shows what the simulator recorded, so events and levels start fresh in
// every test.
class ZalSim : public ::testing::Test {
protected:
    void SetUp() override {
        ce::devices::register_simulator("zal1", sim_->factory());
        ASSERT_EQ(ce::devices::bind(u"ZAL1:", u"sim:zal1"), 0);
    }
    void TearDown() override { ce::devices::unregister_simulator("zal1"); }
    std::shared_ptr<BoardGpioSim> sim_ = std::make_shared<BoardGpioSim>();
};

// As the Bluetooth link sends it: each request on a fresh open of the driver.
bool gpio(DWORD code, BYTE level, BYTE port, DWORD mask) {
    // False means either a failed open or a refused request. The handle is closed in both outcomes
    // of the request.
    HANDLE h = CreateFileW(ZAL_BOARD_DRIVER, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    T_ZAL_GPIO r{level, port, {0, 0}, mask};
    // No output buffer is passed, so this helper suits the set requests; a get needs its own call.
    BOOL ok = DeviceIoControl(h, code, &r, sizeof r, nullptr, 4, nullptr, nullptr);
    CloseHandle(h);
    return ok;
}

TEST_F(ZalSim, ResetPulseIsRecordedWithItsTiming) {
    ce::clock::use_manual();
    ce::clock::advance(1000);
    std::thread link([] {
        gpio(IOCTL_ZAL_GPIO_SET, 0, GPIO_PORT_BT_RESET, GPIO_MASK_BT_RESET);
        Sleep(100);
        gpio(IOCTL_ZAL_GPIO_SET, 1, GPIO_PORT_BT_RESET, GPIO_MASK_BT_RESET);
    });
    while (ce::clock::sleepers() < 1) std::this_thread::yield();
    // The clock may move only once the link thread is inside Sleep(100). Advanced earlier, the
    // sleep would start at 1100 and wait for 1200, which nobody brings about, and join() would
    // hang.
    ce::clock::advance(100);
    link.join();

    const auto events = sim_->events();
    // The thread drops the results of gpio(), so this count is what shows that both requests
    // arrived. It also guards the indexing below.
    ASSERT_EQ(events.size(), 2u);
    for (const auto& e : events) {
        EXPECT_EQ(e.op, GpioEvent::Op::kSet);
        EXPECT_EQ(e.port, 2);
        EXPECT_EQ(e.mask, 0x04000000u);
    }
    EXPECT_EQ(events[0].value, 0u);
    EXPECT_EQ(events[1].value, 1u);
    EXPECT_EQ(events[0].time_ms, 1000u);
    EXPECT_EQ(events[1].time_ms - events[0].time_ms, 100u);
    // The second request raised the line again, so its bit stays set after the pulse.
    EXPECT_EQ(sim_->levels(2), 0x04000000u);
}

TEST_F(ZalSim, ListenersHearEdgesOfTheirPinsOnly) {
    std::vector<std::pair<uint32_t, bool>> heard;
    // The edges are compared right after the last request without any wait, so listeners must have
    // run by the time gpio() returns.
    sim_->add_listener(2, 0x00000001, [&](const unit::dev::GpioEdge& e) {
        heard.push_back({e.pin, e.high});
    });
    // The tuner's reset sequence.
    EXPECT_TRUE(gpio(IOCTL_ZAL_GPIO_MODE_SET, 1, 2, 0x10000000));
    EXPECT_TRUE(gpio(IOCTL_ZAL_GPIO_SET, 1, 2, 0x00000001));  // rising: the line starts low
    EXPECT_TRUE(gpio(IOCTL_ZAL_GPIO_SET, 0, 2, 0x00000001));
    EXPECT_TRUE(gpio(IOCTL_ZAL_GPIO_SET, 0, 2, 0x00000001));  // no change: no edge
    EXPECT_TRUE(gpio(IOCTL_ZAL_GPIO_SET, 0, 2, 0x10000000));  // another pin
    EXPECT_TRUE(gpio(IOCTL_ZAL_GPIO_SET, 1, 3, 0x00000001));  // another port
    EXPECT_TRUE(gpio(IOCTL_ZAL_GPIO_SET, 1, 2, 0x00000001));
    EXPECT_TRUE(gpio(IOCTL_ZAL_GPIO_MODE_SET, 0, 2, 0x10000000));
    // Pin 0x00000001 goes low to high, high to low and up again: three edges from the five set
    // requests that follow the mode request.
    const std::vector<std::pair<uint32_t, bool>> want = {{1, true}, {1, false}, {1, true}};
    EXPECT_EQ(heard, want);
    EXPECT_EQ(sim_->outputs(2), 0u);
    // All eight requests are recorded, including those that caused no edge.
    EXPECT_EQ(sim_->events().size(), 8u);
}

TEST_F(ZalSim, GetReadsThePortAsDrivenAndAsTheBoardHoldsItsInputs) {
    sim_->drive_inputs(4, 0x00000300, true);
    EXPECT_TRUE(gpio(IOCTL_ZAL_GPIO_SET, 1, 4, 0x00000001));
    HANDLE h = CreateFileW(ZAL_BOARD_DRIVER, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The zero mask does not narrow the answer: the whole of port 4 comes back.
    T_ZAL_GPIO r{0, 4, {0, 0}, 0};
    DWORD levels = 0, returned = 0;
    ASSERT_TRUE(DeviceIoControl(h, IOCTL_ZAL_GPIO_GET, &r, sizeof r, &levels, sizeof levels,
                                &returned, nullptr));
    CloseHandle(h);
    // Inputs 0x300 held by the board, together with output 0x001 driven by the request, give
    // 0x301.
    EXPECT_EQ(levels, 0x00000301u);
    EXPECT_EQ(sim_->events().back().op, GpioEvent::Op::kGet);
}

TEST(ZalSimJson, EventsAreOneJsonLineEach) {
    // The mask becomes a quoted hex string of eight digits, while time, port and value stay plain
    // numbers.
    GpioEvent e{100, GpioEvent::Op::kSet, 2, 0x04000000, 1};
    EXPECT_EQ(unit::dev::to_json(e),
              "{\"dev\":\"zal1\",\"t\":100,\"op\":\"set\",\"port\":2,\"mask\":\"0x04000000\","
              "\"value\":1}");
}

}  // namespace
