#pragma once
// The board driver "ZAL1:"'s interface: its 8-byte GPIO request and device-control codes.
// The platform's front (ce/gpio.h) decodes them; the system's programs send them.
#include <cstddef>
#include <cstdint>

#include "ce/types.h"

inline constexpr const WCHAR* ZAL_BOARD_DRIVER = u"ZAL1:";

#pragma pack(push, 1)
struct T_ZAL_GPIO {
    uint8_t level;  // 0 low, 1 high (or the mode for a mode request)
    uint8_t port;
    uint8_t reserved[2];  // sent as 0
    uint32_t pinMask;     // the pins concerned, one bit per pin
};
#pragma pack(pop)
static_assert(sizeof(T_ZAL_GPIO) == 8);
static_assert(offsetof(T_ZAL_GPIO, pinMask) == 4);

inline constexpr DWORD IOCTL_ZAL_GPIO_SET = 0x223F88;       // drive the masked pins to level
inline constexpr DWORD IOCTL_ZAL_GPIO_GET = 0x223F70;       // out: DWORD pin states of the port
inline constexpr DWORD IOCTL_ZAL_GPIO_MODE_SET = 0x223F9C;  // level holds the mode: 1 out, 0 in
