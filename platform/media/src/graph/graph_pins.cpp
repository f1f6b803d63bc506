#include "graph/graph_pins.h"

#include <algorithm>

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

ComPtr<IBaseFilter> owner_of(IPin* pin) {
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info))) return {};
    return ComPtr<IBaseFilter>::adopt(info.pFilter);
}

bool reaches_pipeline(IBaseFilter* f) {
    std::vector<IBaseFilter*> seen;
    std::vector<ComPtr<IBaseFilter>> next{ComPtr<IBaseFilter>(f)};
    while (!next.empty()) {
        ComPtr<IBaseFilter> at = std::move(next.back());
        next.pop_back();
        if (!at || std::find(seen.begin(), seen.end(), at.get()) != seen.end()) continue;
        seen.push_back(at.get());
        if (is_gst_filter(at.get())) return true;
        for (auto dir : {PINDIR_INPUT, PINDIR_OUTPUT})
            for (auto& pin : pins_of(at.get(), dir)) {
                ComPtr<IPin> peer;
                if (SUCCEEDED(pin->ConnectedTo(peer.put())) && peer)
                    next.push_back(owner_of(peer.get()));
            }
    }
    return false;
}

}  // namespace ce::media
