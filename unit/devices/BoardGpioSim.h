#pragma once
// The simulated board driver "ZAL1:": GPIO ports whose every request is recorded with its
// time on the platform clock (the caller's clock for requests served by unit-devices), so
// tests can check reset pulses; listeners hear each pin edge (a simulated chip resets on
// its pin).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ce/devices.h"
#include "ce/gpio.h"

namespace unit::dev {

struct GpioEvent {
    enum class Op { kSet, kGet, kMode };
    uint64_t time_ms = 0;
    Op op = Op::kSet;
    uint8_t port = 0;
    uint32_t mask = 0;
    uint32_t value = 0;  // set: level; mode: 1 output, 0 input; get: the pin states read
};

// A change of one pin's level.
struct GpioEdge {
    uint64_t time_ms = 0;
    uint8_t port = 0;
    uint32_t pin = 0;  // one bit
    bool high = false;
};

class BoardGpioSim : public ce::devices::GpioPorts,
                     public std::enable_shared_from_this<BoardGpioSim> {
public:
    using Listener = std::function<void(const GpioEdge&)>;

    bool set_level(BYTE port, DWORD mask, BYTE level) override;
    std::optional<DWORD> get_levels(BYTE port) override;
    bool set_mode(BYTE port, DWORD mask, bool output) override;

    // Levels of input pins as the board's hardware drives them (no event is recorded).
    void drive_inputs(uint8_t port, uint32_t mask, bool high);

    // Called for every edge on a pin of `mask` on `port`, outside the simulator's lock.
    int add_listener(uint8_t port, uint32_t mask, Listener listener);
    void remove_listener(int id);
    // Each recorded event as one JSON line, as it happens.
    void set_sink(std::function<void(const std::string&)> sink);

    std::vector<GpioEvent> events() const;
    void clear_events();
    uint32_t levels(uint8_t port) const;
    uint32_t outputs(uint8_t port) const;

    // The device "ZAL1:" over this simulator, for the device table.
    ce::devices::SimulatorFactory factory();

private:
    struct Port {
        uint32_t levels = 0;
        uint32_t outputs = 0;
    };
    struct Subscription {
        int id;
        uint8_t port;
        uint32_t mask;
        Listener listener;
    };
    void record(const GpioEvent& e, const std::vector<GpioEdge>& edges);

    mutable std::mutex lock_;
    std::map<uint8_t, Port> ports_;
    std::vector<GpioEvent> events_;
    std::vector<Subscription> listeners_;
    std::function<void(const std::string&)> sink_;
    int next_id_ = 1;
};

std::string to_json(const GpioEvent& e);

}  // namespace unit::dev
