#include "UnitDevices.h"

#include "ce/devices.h"
#include "ce/text.h"

namespace unitdev {

UnitDevices::UnitDevices() : gpio_(std::make_shared<BoardGpioSim>()) {
    devices_.push_back({"zal1", u"ZAL1:"});
}

UnitDevices::~UnitDevices() {
    gpio_->set_sink(nullptr);
    if (log_) std::fclose(log_);
}

void UnitDevices::install(bool bind) {
    ce::devices::register_simulator("zal1", gpio_->factory());
    gpio_->set_sink([this](const std::string& line) { log(line); });
    if (bind)
        for (const auto& d : devices_)
            ce::devices::bind(d.device_name, u"unit:" + ce::from_utf8(d.simulator));
}

bool UnitDevices::open_log(const std::string& path) {
    std::lock_guard guard(log_lock_);
    if (log_) std::fclose(log_);
    log_ = std::fopen(path.c_str(), "a");
    return log_ != nullptr;
}

void UnitDevices::log(const std::string& line) {
    std::lock_guard guard(log_lock_);
    if (!log_) return;
    std::fputs(line.c_str(), log_);
    std::fputc('\n', log_);
    std::fflush(log_);
}

std::vector<std::string> UnitDevices::command(const std::string& line, bool* quit) {
    std::vector<std::string> out;
    if (line == "list") {
        std::string list = "{\"devices\":[";
        for (size_t i = 0; i < devices_.size(); ++i) {
            if (i) list += ",";
            list += "{\"name\":\"" + ce::to_utf8(devices_[i].device_name) + "\",\"sim\":\"" +
                    devices_[i].simulator + "\"}";
        }
        out.push_back(list + "]}");
    } else if (line == "gpio-log") {
        const auto events = gpio_->events();
        for (const auto& e : events) out.push_back(to_json(e));
        out.push_back("{\"end\":\"gpio-log\",\"count\":" + std::to_string(events.size()) + "}");
    } else if (line == "gpio-clear") {
        gpio_->clear_events();
        out.push_back("{\"ok\":\"gpio-clear\"}");
    } else if (line == "quit") {
        if (quit) *quit = true;
        out.push_back("{\"ok\":\"quit\"}");
    } else if (!line.empty()) {
        out.push_back("{\"error\":\"unknown command\"}");
    }
    return out;
}

}  // namespace unitdev
