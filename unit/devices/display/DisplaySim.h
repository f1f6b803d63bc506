#pragma once
// The SoC's display-subsystem driver "DSS1:" and image rotator "IRD0:" as unit-devices
// hosts them. The display driver keeps each layer's 356-byte state (word 0 bit 7 follows
// the layer switch) and takes every other request as given; the rotator turns YUV 4:2:0 or
// RGB565 frames in the simulated physical memory (rotation modes 0 to 3). Every request is
// a JSON line: its code and words. A request's record is its input; a state read gets the
// record back in its output with the state's words. Knob: refuse (every request fails with
// ERROR_GEN_FAILURE).
#include <array>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ce/devices.h"
#include "system/DisplayDrivers.h"

namespace unit::dev {

class DssSim {
public:
    struct Request {
        DWORD code;
        bool read;  // a layer state read back
        int layer, sub;
        std::vector<uint32_t> words;
    };

    void set_refuse(bool refuse);
    T_DSS_LAYER_STATE state(int layer) const;
    void set_state(int layer, const T_DSS_LAYER_STATE& state);
    std::vector<Request> requests() const;
    void set_sink(std::function<void(const std::string&)> sink);
    ce::devices::SimulatorFactory factory();

    BOOL io_control(DWORD code, const void* in, DWORD in_size, void* out, DWORD out_size,
                    DWORD* returned);

private:
    mutable std::mutex mu_;
    bool refuse_ = false;
    std::array<T_DSS_LAYER_STATE, 2> layers_{};
    std::vector<Request> requests_;
    std::function<void(const std::string&)> sink_;
};

class IrdSim {
public:
    void set_refuse(bool refuse);
    std::vector<T_IRD_ROTATE_REQ> requests() const;
    void set_sink(std::function<void(const std::string&)> sink);
    ce::devices::SimulatorFactory factory();

    BOOL io_control(DWORD code, const void* in, DWORD in_size);

private:
    mutable std::mutex mu_;
    bool refuse_ = false;
    std::vector<T_IRD_ROTATE_REQ> requests_;
    std::function<void(const std::string&)> sink_;
};

// The scaler's idle bit and the rotator's done bit set in the simulated physical memory, so
// that a program driving their registers finds them ready. False when the memory cannot be
// mapped.
bool set_video_hardware_ready();

// A frame of w x h in `format` (3 YUV 4:2:0, 4 RGB565) turned by `mode` (0 copy, 1 a quarter
// counter-clockwise, 2 a half, 3 a quarter clockwise); empty for anything else.
std::vector<uint8_t> rotate_frame(const uint8_t* src, size_t size, uint32_t w, uint32_t h,
                                  uint32_t format, uint32_t mode);

}  // namespace unit::dev
