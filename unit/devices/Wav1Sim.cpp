/*
 * Answers the control requests of a simulated audio device and logs each one as a JSON line.
 * Device objects made by the factory hold no state of their own: they forward to one shared
 * Wav1Sim, whose mutex guards the volume, the request history, the refuse switch and the sink. A
 * request is judged and recorded under that lock, then reported to the sink once it is released.
 */
#include "Wav1Sim.h"

#include <cstring>
#include <memory>

#include "DeviceLine.h"
#include "ce/error.h"
#include "ce/io.h"

namespace unit::dev {

namespace {

class Wav1Device : public ce::IoObject {
public:
    explicit Wav1Device(Wav1Sim& sim) : sim_(sim) {}
    BOOL io_control(DWORD code, void* in, DWORD in_size, void*, DWORD, DWORD* returned) override {
        if (returned) *returned = 0;
        return sim_.io_control(code, in, in_size);
    }

private:
    Wav1Sim& sim_;
};

}  // namespace

void Wav1Sim::set_refuse(bool refuse) {
    std::lock_guard lock(mu_);
    refuse_ = refuse;
}

int Wav1Sim::volume() const {
    std::lock_guard lock(mu_);
    return volume_;
}

std::vector<DWORD> Wav1Sim::requests() const {
    std::lock_guard lock(mu_);
    return requests_;
}

void Wav1Sim::set_sink(std::function<void(const std::string&)> sink) {
    std::lock_guard lock(mu_);
    sink_ = std::move(sink);
}

// The factory and the devices it makes keep a bare reference to this object, so it must outlive
// them.
ce::devices::SimulatorFactory Wav1Sim::factory() {
    return [this] { return std::make_shared<Wav1Device>(*this); };
}

BOOL Wav1Sim::io_control(DWORD code, const void* in, DWORD in_size) {
    std::function<void(const std::string&)> sink;
    std::string line;
    DWORD error = ERROR_SUCCESS;
    {
        std::lock_guard lock(mu_);
        sink = sink_;
        if (code != kMicVolume) {
            error = ERROR_NOT_SUPPORTED;
            line = device_line("wav1").add("code", code).add("result", "not supported").str();
        } else {
            DWORD value = 0;
            bool sized = in && in_size == sizeof value;
            if (sized) std::memcpy(&value, in, sizeof value);
            // Recorded before the range check: a well-sized 40 shows up in requests(), yet fails
            // and leaves volume_ as it was.
            if (sized) requests_.push_back(value);
            if (!sized || value > 31)
                error = ERROR_INVALID_PARAMETER;
            else if (refuse_)
                error = ERROR_GEN_FAILURE;
            else
                volume_ = static_cast<int>(value);
            ce::JsonObject o = device_line("wav1");
            o.add("req", "IOCTL_WAV_MIC_VOLUME").add("size", in_size);
            if (sized) o.add("volume", value);
            line = add_result(o, error).str();
        }
    }
    // Called on a copy and outside the lock, because a sink that asks for volume() or requests()
    // would otherwise deadlock on mu_.
    if (sink) sink(line);
    if (error == ERROR_SUCCESS) return TRUE;
    SetLastError(error);
    return FALSE;
}

}  // namespace unit::dev
