#include "BoardGpioSim.h"

#include <cstdio>

#include "ce/devices.h"
#include "ce/json.h"

namespace unit::dev {

bool BoardGpioSim::set_level(BYTE port, DWORD mask, BYTE level) {
    const uint64_t now = ce::devices::request_time_ms();
    std::vector<GpioEdge> edges;
    {
        std::lock_guard guard(lock_);
        Port& p = ports_[port];
        const uint32_t before = p.levels;
        p.levels = level ? (p.levels | mask) : (p.levels & ~mask);
        const uint32_t changed = before ^ p.levels;
        for (unsigned bit = 0; bit < 32; ++bit)
            if (changed & (1u << bit))
                edges.push_back({now, port, 1u << bit, (p.levels & (1u << bit)) != 0});
        events_.push_back({now, GpioEvent::Op::kSet, port, mask, level ? 1u : 0u});
    }
    record(GpioEvent{now, GpioEvent::Op::kSet, port, mask, level ? 1u : 0u}, edges);
    return true;
}

std::optional<DWORD> BoardGpioSim::get_levels(BYTE port) {
    const uint64_t now = ce::devices::request_time_ms();
    uint32_t levels;
    {
        std::lock_guard guard(lock_);
        levels = ports_[port].levels;
        events_.push_back({now, GpioEvent::Op::kGet, port, 0, levels});
    }
    record({now, GpioEvent::Op::kGet, port, 0, levels}, {});
    return levels;
}

bool BoardGpioSim::set_mode(BYTE port, DWORD mask, bool output) {
    const uint64_t now = ce::devices::request_time_ms();
    {
        std::lock_guard guard(lock_);
        Port& p = ports_[port];
        p.outputs = output ? (p.outputs | mask) : (p.outputs & ~mask);
        events_.push_back({now, GpioEvent::Op::kMode, port, mask, output ? 1u : 0u});
    }
    record({now, GpioEvent::Op::kMode, port, mask, output ? 1u : 0u}, {});
    return true;
}

void BoardGpioSim::drive_inputs(uint8_t port, uint32_t mask, bool high) {
    std::lock_guard guard(lock_);
    Port& p = ports_[port];
    p.levels = high ? (p.levels | mask) : (p.levels & ~mask);
}

// Runs the sink and the listeners outside the lock, so a listener may call back in.
void BoardGpioSim::record(const GpioEvent& e, const std::vector<GpioEdge>& edges) {
    std::function<void(const std::string&)> sink;
    std::vector<Subscription> listeners;
    {
        std::lock_guard guard(lock_);
        sink = sink_;
        if (!edges.empty()) listeners = listeners_;
    }
    if (sink) sink(to_json(e));
    for (const auto& edge : edges)
        for (const auto& s : listeners)
            if (s.port == edge.port && (s.mask & edge.pin)) s.listener(edge);
}

int BoardGpioSim::add_listener(uint8_t port, uint32_t mask, Listener listener) {
    std::lock_guard guard(lock_);
    const int id = next_id_++;
    listeners_.push_back({id, port, mask, std::move(listener)});
    return id;
}

void BoardGpioSim::remove_listener(int id) {
    std::lock_guard guard(lock_);
    std::erase_if(listeners_, [id](const Subscription& s) { return s.id == id; });
}

void BoardGpioSim::set_sink(std::function<void(const std::string&)> sink) {
    std::lock_guard guard(lock_);
    sink_ = std::move(sink);
}

std::vector<GpioEvent> BoardGpioSim::events() const {
    std::lock_guard guard(lock_);
    return events_;
}

void BoardGpioSim::clear_events() {
    std::lock_guard guard(lock_);
    events_.clear();
}

uint32_t BoardGpioSim::levels(uint8_t port) const {
    std::lock_guard guard(lock_);
    auto it = ports_.find(port);
    return it == ports_.end() ? 0 : it->second.levels;
}

uint32_t BoardGpioSim::outputs(uint8_t port) const {
    std::lock_guard guard(lock_);
    auto it = ports_.find(port);
    return it == ports_.end() ? 0 : it->second.outputs;
}

ce::devices::SimulatorFactory BoardGpioSim::factory() {
    std::weak_ptr<BoardGpioSim> self = weak_from_this();
    return [self]() -> std::shared_ptr<ce::IoObject> {
        auto sim = self.lock();
        if (!sim) return nullptr;
        return ce::devices::make_board_gpio_device(std::move(sim));
    };
}

std::string to_json(const GpioEvent& e) {
    static constexpr const char* ops[] = {"set", "get", "mode"};
    char mask[16];
    std::snprintf(mask, sizeof mask, "0x%08x", e.mask);
    return ce::JsonObject()
        .add("dev", "zal1")
        .add("t", e.time_ms)
        .add("op", ops[static_cast<int>(e.op)])
        .add("port", e.port)
        .add("mask", mask)
        .add("value", e.value)
        .str();
}

}  // namespace unit::dev
