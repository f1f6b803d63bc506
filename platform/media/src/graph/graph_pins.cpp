#include "graph/graph_pins.h"

#include "filters/gst_filter.h"

namespace ce::media {

using com::ComPtr;

std::vector<ComPtr<IPin>> pins_of(IBaseFilter* f, PIN_DIRECTION dir) {
    std::vector<ComPtr<IPin>> pins;
    ComPtr<IEnumPins> e;
    if (!f || FAILED(f->EnumPins(e.put())) || !e) return pins;
    IPin* p = nullptr;
    while (e->Next(1, &p, nullptr) == S_OK) {
        auto pin = ComPtr<IPin>::adopt(p);
        PIN_DIRECTION d;
        if (SUCCEEDED(pin->QueryDirection(&d)) && d == dir) pins.push_back(pin);
    }
    return pins;
}

bool connected(IPin* pin) {
    ComPtr<IPin> peer;
    return SUCCEEDED(pin->ConnectedTo(peer.put())) && peer;
}

// A filter whose pins are pads of the pipeline.
bool is_gst_filter(IBaseFilter* f) {
    for (auto dir : {PINDIR_INPUT, PINDIR_OUTPUT})
        for (auto& pin : pins_of(f, dir)) {
            ComPtr<IUnknown> pad;
            if (SUCCEEDED(pin->QueryInterface(IID_IGstPadPin, pad.put_void()))) return true;
        }
    return false;
}

}  // namespace ce::media
