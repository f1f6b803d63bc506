#pragma once
// The board driver "ZAL1:" as the unit's programs use it: its interface (the GPIO request
// and the device-control codes) is the platform's, and the pins are the board's.
#include <cstdint>

#include "ce/board_gpio.h"

// The Bluetooth module's reset line.
inline constexpr uint8_t GPIO_PORT_BT_RESET = 2;
inline constexpr uint32_t GPIO_MASK_BT_RESET = 0x04000000;
