#pragma once
// The SoC's filters are GStreamer bins in the graph's pipeline. A filter's bin joins the
// pipeline when the filter joins the graph and leaves with it; each pin stands for one of
// the bin's ghost pads, and connecting two such pins links the pads. The pins' media types
// come from the pads' caps (ce/caps_types.h), so intelligent connect chooses filters by
// the same types a base-class filter would offer.
#include <gst/gst.h>

#include <memory>
#include <string>
#include <vector>

#include "ce/amfilter.h"
#include "filters/bridge.h"
#include "graph/gst_graph.h"
#include "gst/gst_ref.h"

// {6B1A0C21-8E4F-4B53-9A55-0F1C2D3E4A03}
inline constexpr IID IID_IGstPadPin{
    0x6B1A0C21, 0x8E4F, 0x4B53, {0x9A, 0x55, 0x0F, 0x1C, 0x2D, 0x3E, 0x4A, 0x03}};

// What a pin of a GStreamer filter tells its peer: its pad.
struct IGstPadPin : IUnknown {
    virtual GstPad* Pad() = 0;  // borrowed

protected:
    ~IGstPadPin() = default;
};
HU_COM_INTERFACE(IGstPadPin, IUnknown, IID_IGstPadPin);

namespace ce::media {

class GstFilter;

// Between two pins of GStreamer filters the pads are linked; a base-class pin on the other
// side is met through the bridge (filters/bridge.h), so an input pin also takes samples.
class GstPadPin final : public CBasePin, public IGstPadPin, public IMemInputPin {
public:
    // `types` are what the pin offers (outputs) or takes (inputs: checked by the filter).
    GstPadPin(GstFilter* filter, CCritSec* lock, LPCWSTR name, PIN_DIRECTION dir,
              gst::GRef<GstPad> pad, std::vector<CMediaType> types);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CheckConnect(IPin* peer) override;
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT GetMediaType(int position, CMediaType* mt) override;
    HRESULT CompleteConnect(IPin* peer) override;
    HRESULT BreakConnect() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
    HRESULT EndOfStream() override;

    // IMemInputPin, for a base-class output feeding this input.
    HRESULT GetAllocator(IMemAllocator** allocator) override;
    HRESULT NotifyAllocator(IMemAllocator*, BOOL) override { return S_OK; }
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT ReceiveMultiple(IMediaSample** samples, LONG n, LONG* done) override;
    HRESULT ReceiveCanBlock() override { return S_OK; }

    ~GstPadPin() override;
    GstPad* Pad() override { return pad_.get(); }
    const std::vector<CMediaType>& types() const { return types_; }
    void set_types(std::vector<CMediaType> types) { types_ = std::move(types); }
    // While connecting or connected: whether the peer is a base-class pin, not a pad.
    bool bridged() const { return bridged_; }
    // While connecting or connected: the caps the peer's pad gives (or could give).
    gst::GRef<GstCaps> peer_caps() const;
    // The filter stops, or pauses or runs: samples from a base-class output are refused
    // while stopped, and a push blocked behind the paused pipeline gives up.
    void Stopping();
    void Streaming();

private:
    GstFilter* owner_;
    gst::GRef<GstPad> pad_;
    gst::GRef<GstPad> peer_pad_;
    bool bridged_ = false;  // the peer is a base-class pin
    SenderPtr sender_;
    ReceiverPtr receiver_;
    std::vector<CMediaType> types_;
};

class GstFilter : public CBaseFilter {
public:
    GstFilter(LPCWSTR name, REFCLSID clsid);
    ~GstFilter() override;

    int GetPinCount() override { return static_cast<int>(pins_.size()); }
    CBasePin* GetPin(int n) override;
    // Joining a graph puts the bin into its pipeline; leaving takes it out, stopped.
    HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;

    // Whether an input pin takes `mt` (S_OK) and may prepare the bin for it.
    virtual HRESULT CheckInput(GstPadPin* pin, const CMediaType* mt) { return S_OK; }
    // A pin was connected (an output's pads are linked by then) or is being disconnected.
    virtual void Linked(GstPadPin* pin) {}
    virtual void Unlinked(GstPadPin* pin) {}

    GstElement* bin() const { return bin_.get(); }
    IGstGraph* graph() const { return gst_graph_; }

protected:
    // Adds a pin over `pad` (a pad of an element in the bin; ghosted on the bin).
    GstPadPin* add_pin(LPCWSTR name, PIN_DIRECTION dir, GstPad* pad, std::vector<CMediaType> types);
    // Brings the bin to its pipeline's state (after it changed inside a running graph).
    void sync_state();

    CCritSec lock_;
    gst::GRef<GstElement> bin_;
    std::vector<std::unique_ptr<GstPadPin>> pins_;
    IGstGraph* gst_graph_ = nullptr;  // no reference: the graph holds us
};

// The first media type of `mt`'s list that a pin type list admits (major and subtype,
// GUID_NULL matching anything).
bool type_listed(const std::vector<CMediaType>& list, const CMediaType& mt);

}  // namespace ce::media
