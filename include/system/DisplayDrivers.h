#pragma once
// The SoC's display-subsystem driver "DSS1:" and image rotator "IRD0:" as the viewer and
// the simulated unit both speak them. A display request carries its parameter words inline
// (no pointer crosses processes): layer, sub-index, word count, then the words; a layer
// state is 89 words (356 bytes).
#include <cstdint>

#include "ce/types.h"

inline constexpr int kDssLayerStateWords = 89;

struct T_DSS_LAYER_STATE {
    uint32_t words[kDssLayerStateWords];  // word 0: bit 7 on, bit 8 second field, bit 31 update
};
static_assert(sizeof(T_DSS_LAYER_STATE) == 356);

struct T_DSS_REQUEST {
    int32_t layer;  // 0 or 1
    int32_t sub;    // sub-index
    int32_t count;  // words used
    uint32_t words[kDssLayerStateWords];
};
static_assert(sizeof(T_DSS_REQUEST) == 12 + 356);

// The saved word of sub-index s is the state's word at byte 128 + 56 x s.
inline constexpr int dss_saved_word_index(int sub) {
    return (128 + 56 * sub) / 4;
}

#define IOCTL_DSS_LAYER_STATE 0x223F5Cu  // output: read the state; input: write it
#define IOCTL_DSS_RESTORE 0x223F00u
#define IOCTL_DSS_FRAME_ADDR 0x223EB0u
#define IOCTL_DSS_LINE_WIDTH 0x223EB4u
#define IOCTL_DSS_BLEND 0x223EB8u
#define IOCTL_DSS_KEY 0x223EBCu
#define IOCTL_DSS_KEY_MASK 0x223EC0u
#define IOCTL_DSS_KEY_COLOUR 0x223EC4u
#define IOCTL_DSS_CHROMA 0x223EC8u
#define IOCTL_DSS_POSITION 0x223ECCu
#define IOCTL_DSS_BLEND_LEVEL 0x223ED0u
#define IOCTL_DSS_LAYER_SWITCH 0x223ED4u
#define IOCTL_DSS_PREPARE_A 0x223EE8u
#define IOCTL_DSS_PREPARE_B 0x223EECu
#define IOCTL_DSS_FORMAT 0x223F50u
#define IOCTL_DSS_CLEAR 0x223F58u

// The rotator's one request: eleven words, no output. A quarter turn (mode 1 or 3)
// exchanges width and height of the destination.
struct T_IRD_ROTATE_REQ {
    uint32_t srcY, srcU, srcV;
    uint32_t width, height;
    uint32_t dstY, dstU, dstV;
    uint32_t mode;  // 0 none, 1 quarter counter-clockwise, 2 half, 3 quarter clockwise
    uint32_t srcFormat, dstFormat;  // 3 YUV 4:2:0, 4 RGB565
};
static_assert(sizeof(T_IRD_ROTATE_REQ) == 44);

#define IOCTL_IRD_ROTATE 0x223FE8u

// The memory-to-memory scaler's registers (physical) and its status bit.
inline constexpr uint32_t kScalerRegs = 0xF0220000u;
inline constexpr uint32_t kScalerStatusOffset = 72;
inline constexpr uint32_t kScalerIdle = 0x1u;
// The rotator's registers and its done bit.
inline constexpr uint32_t kRotatorRegs = 0xF0560000u;
inline constexpr uint32_t kRotatorStatusOffset = 196;
inline constexpr uint32_t kRotatorDone = 0x10000u;
