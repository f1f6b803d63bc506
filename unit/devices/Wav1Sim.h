#pragma once
// The simulated audio driver "WAV1:": its one private request, the microphone volume
// (IOCTL_WAV_MIC_VOLUME, a 32-bit number 0..31, no output). Every request is logged; other
// input sizes or values fail with ERROR_INVALID_PARAMETER, other codes with
// ERROR_NOT_SUPPORTED. Knob: refuse (every volume request fails with ERROR_GEN_FAILURE).
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ce/devices.h"

namespace unit::dev {

class Wav1Sim {
public:
    static constexpr DWORD kMicVolume = 0x00223A00;

    void set_refuse(bool refuse);
    // The volume the last accepted request set (-1 before any).
    int volume() const;
    // Every volume request's value, accepted or not, oldest first.
    std::vector<DWORD> requests() const;
    // JSON lines of every request ({"dev":"wav1",...}).
    void set_sink(std::function<void(const std::string&)> sink);
    ce::devices::SimulatorFactory factory();

    BOOL io_control(DWORD code, const void* in, DWORD in_size);

private:
    mutable std::mutex mu_;
    bool refuse_ = false;
    int volume_ = -1;
    std::vector<DWORD> requests_;
    std::function<void(const std::string&)> sink_;
};

}  // namespace unit::dev
