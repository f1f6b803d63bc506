#pragma once
// The simulated hardware of a whole unit, as unit-devices hosts it: the simulators, their
// device names, the JSON-lines log and the commands of the control channel.
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BoardGpioSim.h"

namespace unitdev {

class UnitDevices {
public:
    struct Device {
        std::string simulator;       // "zal1"
        std::u16string device_name;  // "ZAL1:"
    };

    UnitDevices();
    ~UnitDevices();

    // Registers every simulator in this process; with `bind`, binds their device names to
    // "unit:<simulator>" in the device table.
    void install(bool bind);
    // Appends every recorded event to this file as JSON lines; false when it cannot open it.
    bool open_log(const std::string& path);

    // One command line ("list", "gpio-log", "gpio-clear", "quit"); the answer's lines.
    // Sets *quit for "quit".
    std::vector<std::string> command(const std::string& line, bool* quit);

    const std::vector<Device>& devices() const { return devices_; }
    BoardGpioSim& gpio() { return *gpio_; }

private:
    void log(const std::string& line);

    std::shared_ptr<BoardGpioSim> gpio_;
    std::vector<Device> devices_;
    std::mutex log_lock_;
    FILE* log_ = nullptr;
};

}  // namespace unitdev
