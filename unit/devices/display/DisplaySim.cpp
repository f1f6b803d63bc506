/*
 * Simulates two device drivers whose control requests arrive through small handle objects made by
 * each simulator's factory. Display requests read or change layer words held in memory, while
 * rotator requests map source and destination ranges of physical memory and turn a frame between
 * them. Both simulators guard their settings and request history with a mutex, describe each
 * request as a JSON line for an optional sink, and only then report an error to the caller. The
 * handles and factories refer back to the simulator, so it must outlive them.
 */
#include "DisplaySim.h"

#include <cstring>
#include <memory>

#include "DeviceLine.h"
#include "ce/error.h"
#include "ce/io.h"
#include "ce/memory.h"
#include "ce/mapping.h"

namespace unit::dev {
namespace {

template <typename Sim>
class Device : public ce::IoObject {
public:
    explicit Device(Sim& sim) : sim_(sim) {}
    BOOL io_control(DWORD code, void* in, DWORD in_size, void* out, DWORD out_size,
                    DWORD* returned) override {
        // Clears the count first, so a failed request or one without output reports zero bytes.
        if (returned) *returned = 0;
        // Only the display simulator produces output; for the rotator the output arguments are
        // dropped.
        if constexpr (std::is_same_v<Sim, DssSim>)
            return sim_.io_control(code, in, in_size, out, out_size, returned);
        else
            return sim_.io_control(code, in, in_size);
    }

private:
    Sim& sim_;
};

BOOL fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

ce::JsonArray words_json(const uint32_t* words, size_t n) {
    ce::JsonArray a;
    for (size_t i = 0; i < n; ++i) a.add(words[i]);
    return a;
}

// A window of the simulated physical memory over [physical, physical + size).
class PhysicalWindow {
public:
    PhysicalWindow(uint32_t physical, size_t size) {
        // Mapping works on whole 4 KiB pages, so the start is rounded down and the length up. For
        // physical 0x80001234 and size 0x1000, base is 0x80001000 and span is 0x2000, because the
        // range touches two pages.
        const uint32_t base = physical & ~0xFFFu;
        const uint64_t span = (uint64_t(physical) - base + size + 0xFFF) & ~uint64_t(0xFFF);
        // A rejected range leaves data() null, which is how callers learn of any failure here. The
        // sum is done in 64 bits so that a range ending exactly at 4 GiB passes and one beyond it
        // does not wrap.
        if (size == 0 || span > 0x10000000u || uint64_t(base) + span > 0x100000000ull) return;
        view_ = VirtualAlloc(nullptr, size_t(span), MEM_RESERVE, PAGE_NOACCESS);
        if (!view_) return;
        // The physical address is passed in units of 256 bytes, hence the shift by 8.
        DWORD in[3] = {base >> 8, DWORD(reinterpret_cast<uintptr_t>(view_)), DWORD(span)};
        if (!KernelIoControl(IOCTL_MAP_PHYSICAL, in, sizeof in, nullptr, 0, nullptr)) {
            VirtualFree(view_, 0, MEM_RELEASE);
            // Nulling the pointer keeps the destructor from releasing the reservation a second
            // time.
            view_ = nullptr;
            return;
        }
        // Adds back the offset within the page that rounding removed, 0x234 in the example above.
        data_ = static_cast<uint8_t*>(view_) + (physical - base);
    }
    ~PhysicalWindow() {
        if (view_) VirtualFree(view_, 0, MEM_RELEASE);
    }
    PhysicalWindow(const PhysicalWindow&) = delete;
    PhysicalWindow& operator=(const PhysicalWindow&) = delete;
    uint8_t* data() const { return data_; }

private:
    void* view_ = nullptr;
    uint8_t* data_ = nullptr;
};

// Returns 0 for an unknown format, which callers treat as a rejection. A 320 x 240 frame takes
// 153600 bytes in format 4 and 115200 in format 3.
size_t frame_bytes(uint32_t w, uint32_t h, uint32_t format) {
    const size_t pixels = size_t(w) * h;
    return format == 4 ? pixels * 2 : format == 3 ? pixels * 3 / 2 : 0;
}

// One plane of w x h with `bpp` bytes a pixel, turned.
void rotate_plane(const uint8_t* src, uint32_t w, uint32_t h, unsigned bpp, uint32_t mode,
                  uint8_t* dst) {
    // Modes 1 and 3 swap the dimensions, so the destination row is h pixels long. With w = 3 and h
    // = 2, source pixel (0, 0) lands at index 4 in mode 1, 5 in mode 2 and 1 in mode 3. Nothing is
    // bounds-checked here, and the two buffers must not overlap, since pixels are written while
    // others are still to be read.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            size_t to;
            switch (mode) {
                case 1:
                    to = size_t(w - 1 - x) * h + y;
                    break;  // counter-clockwise
                case 2:
                    to = size_t(h - 1 - y) * w + (w - 1 - x);
                    break;
                case 3:
                    to = size_t(x) * h + (h - 1 - y);
                    break;  // clockwise
                default:
                    to = size_t(y) * w + x;
                    break;
            }
            std::memcpy(dst + to * bpp, src + (size_t(y) * w + x) * bpp, bpp);
        }
}

}  // namespace

std::vector<uint8_t> rotate_frame(const uint8_t* src, size_t size, uint32_t w, uint32_t h,
                                  uint32_t format, uint32_t mode) {
    const size_t bytes = frame_bytes(w, h, format);
    if (!src || !bytes || size < bytes || mode > 3 || w == 0 || h == 0) return {};
    // The chroma planes are half as wide and half as high, so odd dimensions cannot be split
    // evenly.
    if (format == 3 && (w % 2 || h % 2)) return {};
    std::vector<uint8_t> out(bytes);
    if (format == 4) {
        rotate_plane(src, w, h, 2, mode, out.data());
        return out;
    }
    // The three planes lie back to back. A 4 x 2 frame has 8 luma bytes, then chroma planes of 2
    // bytes at offsets 8 and 10. Turning a plane keeps its size, so the same offsets serve the
    // output.
    const size_t luma = size_t(w) * h, chroma = luma / 4;
    rotate_plane(src, w, h, 1, mode, out.data());
    rotate_plane(src + luma, w / 2, h / 2, 1, mode, out.data() + luma);
    rotate_plane(src + luma + chroma, w / 2, h / 2, 1, mode, out.data() + luma + chroma);
    return out;
}

// ---- DSS1: --------------------------------------------------------------------------------

void DssSim::set_refuse(bool refuse) {
    std::lock_guard lock(mu_);
    refuse_ = refuse;
}

T_DSS_LAYER_STATE DssSim::state(int layer) const {
    std::lock_guard lock(mu_);
    // Any layer number other than 1 selects layer 0, so the index stays in range.
    return layers_[layer == 1 ? 1 : 0];
}

void DssSim::set_state(int layer, const T_DSS_LAYER_STATE& state) {
    std::lock_guard lock(mu_);
    layers_[layer == 1 ? 1 : 0] = state;
}

std::vector<DssSim::Request> DssSim::requests() const {
    std::lock_guard lock(mu_);
    return requests_;
}

void DssSim::set_sink(std::function<void(const std::string&)> sink) {
    std::lock_guard lock(mu_);
    sink_ = std::move(sink);
}

ce::devices::SimulatorFactory DssSim::factory() {
    return [this] { return std::make_shared<Device<DssSim>>(*this); };
}

BOOL DssSim::io_control(DWORD code, const void* in, DWORD in_size, void* out, DWORD out_size,
                        DWORD* returned) {
    std::function<void(const std::string&)> sink;
    std::string line;
    DWORD error = ERROR_SUCCESS;
    {
        // The lock covers validation, the state change and the history entry, so they appear as
        // one step to other threads.
        std::lock_guard lock(mu_);
        sink = sink_;
        // A read names its layer in the input and takes the state in the output.
        const bool read = out != nullptr;
        // Starts zeroed, so a request with a wrong size is still logged, with layer 0 and no
        // words.
        T_DSS_REQUEST r{};
        if (!in || in_size != sizeof r || (read && out_size != sizeof r)) {
            error = ERROR_INVALID_PARAMETER;
        } else {
            // The range checks on layer and count protect the array index and the word copy below.
            // They come before the refuse knob, so a malformed request gets
            // ERROR_INVALID_PARAMETER even while refusing.
            std::memcpy(&r, in, sizeof r);
            if (r.layer < 0 || r.layer > 1 || r.count < 0 || r.count > kDssLayerStateWords ||
                (read && code != IOCTL_DSS_LAYER_STATE))
                error = ERROR_INVALID_PARAMETER;
            else if (refuse_)
                error = ERROR_GEN_FAILURE;
        }
        if (error == ERROR_SUCCESS) {
            T_DSS_LAYER_STATE& layer = layers_[size_t(r.layer)];
            if (code == IOCTL_DSS_LAYER_STATE && read) {
                std::memcpy(r.words, layer.words, sizeof layer.words);
                // Setting the full count makes the history entry and the log line carry the whole
                // state that was returned.
                r.count = kDssLayerStateWords;
                std::memcpy(out, &r, sizeof r);
                if (returned) *returned = sizeof r;
            } else if (code == IOCTL_DSS_LAYER_STATE) {
                std::memcpy(layer.words, r.words, sizeof layer.words);
            } else if (code == IOCTL_DSS_LAYER_SWITCH && r.count >= 1) {
                // Only bit 7 changes: 0x01 becomes 0x81 when switched on and 0x01 again when
                // switched off.
                if (r.words[0])
                    layer.words[0] |= 0x80u;
                else
                    layer.words[0] &= ~0x80u;
            }
            // Only accepted requests enter the history.
            requests_.push_back(
                {code, read, r.layer, r.sub, std::vector<uint32_t>(r.words, r.words + r.count)});
        }
        // A rejected request may carry a count outside the array, so it is clamped before the
        // words are logged.
        ce::JsonObject o = device_line("dss1");
        o.add("code", code)
            .add("read", read)
            .add("layer", r.layer)
            .add("sub", r.sub)
            .add("words", words_json(r.words, size_t(std::clamp(r.count, 0, kDssLayerStateWords))));
        line = add_result(o, error).str();
    }
    // Runs after the mutex is released, so the sink may call back into the simulator without
    // deadlocking. The last error is set afterwards, so nothing the sink does can overwrite it.
    if (sink) sink(line);
    return error == ERROR_SUCCESS ? TRUE : fail(error);
}

// ---- IRD0: --------------------------------------------------------------------------------

void IrdSim::set_refuse(bool refuse) {
    std::lock_guard lock(mu_);
    refuse_ = refuse;
}

std::vector<T_IRD_ROTATE_REQ> IrdSim::requests() const {
    std::lock_guard lock(mu_);
    return requests_;
}

void IrdSim::set_sink(std::function<void(const std::string&)> sink) {
    std::lock_guard lock(mu_);
    sink_ = std::move(sink);
}

ce::devices::SimulatorFactory IrdSim::factory() {
    return [this] { return std::make_shared<Device<IrdSim>>(*this); };
}

BOOL IrdSim::io_control(DWORD code, const void* in, DWORD in_size) {
    std::function<void(const std::string&)> sink;
    T_IRD_ROTATE_REQ r{};
    DWORD error = ERROR_SUCCESS;
    bool refuse;
    {
        // Held just long enough to copy the settings, so a long rotation does not block other
        // callers.
        std::lock_guard lock(mu_);
        sink = sink_;
        refuse = refuse_;
    }
    if (code != IOCTL_IRD_ROTATE)
        error = ERROR_NOT_SUPPORTED;
    else if (!in || in_size != sizeof r)
        error = ERROR_INVALID_PARAMETER;
    if (error == ERROR_SUCCESS) {
        std::memcpy(&r, in, sizeof r);
        {
            std::lock_guard lock(mu_);
            // Unlike the display simulator, this records every well-sized rotate request, even one
            // that is then refused or rejected.
            requests_.push_back(r);
        }
        const size_t bytes = frame_bytes(r.width, r.height, r.srcFormat);
        if (refuse) {
            error = ERROR_GEN_FAILURE;
        } else if (!bytes || r.srcFormat != r.dstFormat || r.mode > 3) {
            error = ERROR_INVALID_PARAMETER;
        } else {
            // The whole frame, chroma included, is read in one run from srcY and written in one
            // run to dstY. It is turned into a separate buffer first, so the two ranges may
            // overlap.
            PhysicalWindow src(r.srcY, bytes), dst(r.dstY, bytes);
            std::vector<uint8_t> turned =
                src.data() ? rotate_frame(src.data(), bytes, r.width, r.height, r.srcFormat, r.mode)
                           : std::vector<uint8_t>{};
            if (turned.empty() || !dst.data())
                error = ERROR_INVALID_PARAMETER;
            else
                std::memcpy(dst.data(), turned.data(), turned.size());
        }
    }
    ce::JsonObject o = device_line("ird0");
    o.add("code", code)
        .add("words", words_json(reinterpret_cast<const uint32_t*>(&r), sizeof r / 4));
    const std::string line = add_result(o, error).str();
    if (sink) sink(line);
    return error == ERROR_SUCCESS ? TRUE : fail(error);
}

bool set_video_hardware_ready() {
    PhysicalWindow scaler(kScalerRegs + kScalerStatusOffset, 4);
    PhysicalWindow rotator(kRotatorRegs + kRotatorStatusOffset, 4);
    // Both registers must be mapped before either is written, so a failure changes neither.
    if (!scaler.data() || !rotator.data()) return false;
    uint32_t v = 0;
    std::memcpy(&v, scaler.data(), 4);
    // The value is read first and the bit merged in, which keeps the register's other bits.
    v |= kScalerIdle;
    std::memcpy(scaler.data(), &v, 4);
    std::memcpy(&v, rotator.data(), 4);
    v |= kRotatorDone;
    std::memcpy(rotator.data(), &v, 4);
    return true;
}

}  // namespace unit::dev
