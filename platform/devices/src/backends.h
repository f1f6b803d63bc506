#pragma once
// The backends the device table opens (each sets the last error when it returns null).
#include <memory>
#include <string>

#include "ce/io.h"

namespace ce::devices {

class I2cTarget;

// "host:<path>" for the device name's kind (COM, I2C/I2G, ZAL).
std::shared_ptr<IoObject> open_host_device(const std::string& device_name, const std::string& path);
// "unit:<simulator>" through unit-devices.
std::shared_ptr<IoObject> open_unit_device(const std::string& device_name,
                                           const std::string& simulator);
// The bus driver's front over any target (simulated chip, i2c-dev, unit-devices).
std::shared_ptr<IoObject> make_i2c_device(std::shared_ptr<I2cTarget> target);
// A Linux i2c-dev bus as a target.
std::shared_ptr<I2cTarget> open_i2c_dev(const std::string& path);

}  // namespace ce::devices
