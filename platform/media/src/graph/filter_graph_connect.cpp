// The graph's building (IGraphBuilder): intelligent connect over the filter mapper, a
// file's source and the rendering of its streams.
#include <algorithm>
#include <cstdlib>

#include "ce/combase.h"
#include "ce/debug.h"
#include "ce/filter_mapper.h"
#include "ce/mtype.h"
#include "ce/objbase.h"
#include "ce/soc_filters.h"
#include "ce/text.h"
#include "ce/uuids.h"
#include "filters/soc_classes.h"
#include "graph/filter_graph.h"
#include "graph/graph_pins.h"

namespace ce::media {
namespace {

using com::ComPtr;

// The first pin is rendered at depth 0 and depth 11 is refused, so a chain has at most 11 levels.
// Without a bound, filters that keep accepting each other's output could recurse endlessly.
constexpr int kMaxDepth = 10;
constexpr DWORD kDefaultBuildTimeoutMs = 10000;

// Keeps only the major type and subtype, which is all the mapper query in render_pin uses. A pin
// that enumerates nothing gives an empty list, and so no registered candidates.
std::vector<com::FilterPinType> types_of(IPin* pin) {
    std::vector<com::FilterPinType> types;
    ComPtr<IEnumMediaTypes> e;
    if (FAILED(pin->EnumMediaTypes(e.put())) || !e) return types;
    AM_MEDIA_TYPE* mt = nullptr;
    while (e->Next(1, &mt, nullptr) == S_OK) {
        types.push_back({mt->majortype, mt->subtype});
        // Next hands over ownership of each type, format block included, so it is freed once the
        // two GUIDs are copied.
        DeleteMediaType(mt);
    }
    return types;
}

// The case is folded first, so "Film.SRT" matches "srt". A dot in a directory name does no harm:
// "/a.b/film" yields "b/film", which matches nothing.
bool is_caption_file(LPCWSTR file) {
    std::u16string f = file;
    auto dot = f.rfind(u'.');
    if (dot == std::u16string::npos) return false;
    std::u16string ext = fold_case(f.substr(dot + 1));
    return ext == u"smi" || ext == u"srt" || ext == u"sub" || ext == u"ssa";
}

}  // namespace

// --- intelligent connect -------------------------------------------------------------

HRESULT FilterGraph::render_outputs(IBaseFilter* filter, int depth) {
    auto outs = pins_of(filter, PINDIR_OUTPUT);
    int rendered = 0, tried = 0;
    HRESULT first_error = S_OK;
    for (auto& pin : outs) {
        // Pins connected earlier count neither as tried nor as rendered, so they cannot turn the
        // result into a partial one.
        if (connected(pin.get())) continue;
        ++tried;
        HRESULT hr = render_pin(pin.get(), depth);
        if (SUCCEEDED(hr))
            ++rendered;
        else if (SUCCEEDED(first_error))
            first_error = hr;
    }
    // No open output is a success, which is how the recursion ends at a renderer. With three pins
    // tried, three rendered give S_OK, one or two give VFW_S_PARTIAL_RENDER, and none gives the
    // first error.
    if (tried == 0 || rendered == tried) return S_OK;
    return rendered ? VFW_S_PARTIAL_RENDER : first_error;
}

// A connection counts only if the filter's own outputs can be rendered too. A partial render
// downstream is accepted and comes back as S_OK.
HRESULT FilterGraph::try_filter(IPin* out, IBaseFilter* filter, IPin* in, int depth) {
    HRESULT hr = out->Connect(in, nullptr);
    if (FAILED(hr)) return hr;
    hr = render_outputs(filter, depth + 1);
    if (FAILED(hr)) {
        // Disconnect releases one pin's side only, so both ends are told. That leaves the output
        // open for the next input or candidate.
        out->Disconnect();
        in->Disconnect();
        return hr;
    }
    return S_OK;
}

// A depth-first search with backtracking: each input that accepts the pin is followed to its end
// through try_filter, and a dead end is undone before the next is tried. Callers hold mu_.
HRESULT FilterGraph::render_pin(IPin* out, int depth) {
    if (depth > kMaxDepth) return VFW_E_CANNOT_RENDER;
    if (aborted_) return E_ABORT;
    if (connected(out)) return VFW_E_ALREADY_CONNECTED;
    auto own = owner_of(out);
    HRESULT last = VFW_E_CANNOT_RENDER;
    // Filters already in the graph first (newest first).
    for (auto& f : snapshot()) {
        // A filter's output must not feed its own input, which would make a loop.
        if (f.get() == own.get()) continue;
        for (auto& in : pins_of(f.get(), PINDIR_INPUT)) {
            if (connected(in.get())) continue;
            HRESULT hr = try_filter(out, f.get(), in.get(), depth);
            if (SUCCEEDED(hr)) return S_OK;
        }
    }
    // Then registered filters that take one of the pin's types, by descending merit.
    std::vector<com::FilterEntry> candidates;
    // A filter registered for several of the pin's types is found once per type but kept once, so
    // it is not created and tried again after failing.
    for (const auto& type : types_of(out)) {
        com::FilterQuery q;
        q.input = type;
        q.min_merit = MERIT_DO_NOT_USE + 1;
        for (auto& entry : com::find_filters(q))
            if (std::none_of(candidates.begin(), candidates.end(),
                             [&](const com::FilterEntry& c) { return c.clsid == entry.clsid; }))
                candidates.push_back(std::move(entry));
    }
    // The sort is stable, so candidates of equal merit stay in the order in which the pin lists
    // its types.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.merit > b.merit; });
    for (const auto& entry : candidates) {
        if (aborted_) return E_ABORT;
        ComPtr<IBaseFilter> f;
        if (FAILED(CoCreateInstance(entry.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                    f.put_void())))
            continue;
        // The candidate joins before its pins are tried. A name already taken gives a success
        // code, so a second instance of the same filter passes this test.
        if (FAILED(AddFilter(f.get(), entry.name.c_str()))) continue;
        bool joined = false;
        for (auto& in : pins_of(f.get(), PINDIR_INPUT)) {
            HRESULT hr = try_filter(out, f.get(), in.get(), depth);
            if (SUCCEEDED(hr)) {
                joined = true;
                break;
            }
            last = hr;
        }
        if (joined) return S_OK;
        // No input led to a full chain and try_filter has undone its connections, so the candidate
        // leaves before the next one is tried.
        RemoveFilter(f.get());
    }
    // A refused type only says that the last candidate did not fit, so it is reported as a pin
    // that cannot be rendered. Other errors pass through.
    return last == VFW_E_TYPE_NOT_ACCEPTED || last == VFW_E_NO_ACCEPTABLE_TYPES
               ? VFW_E_CANNOT_RENDER
               : last;
}

HRESULT FilterGraph::Render(IPin* out) {
    if (!out) return E_POINTER;
    std::lock_guard guard(mu_);
    aborted_ = false;
    return render_pin(out, 0);
}

HRESULT FilterGraph::Connect(IPin* out, IPin* in) {
    if (!out || !in) return E_POINTER;
    std::lock_guard guard(mu_);
    if (SUCCEEDED(out->Connect(in, nullptr))) return S_OK;
    return VFW_E_CANNOT_CONNECT;
}

HRESULT FilterGraph::AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** out) {
    if (!file || !out) return E_POINTER;
    *out = nullptr;
    // A reference, not a copy: the default name below is chosen by comparing addresses, which
    // works only while clsid is bound to the constant itself.
    const CLSID& clsid = is_caption_file(file) ? CLSID_AsyncReader : CLSID_TCCDemux;
    ComPtr<IBaseFilter> f;
    HRESULT hr =
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, f.put_void());
    if (FAILED(hr)) return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    auto source = f.as<IFileSourceFilter>();
    if (!source) return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    // Unnamed, a source takes the name of its kind, as the player looks the demultiplexer
    // up by it.
    hr = AddFilter(f.get(),
                   name ? name : (&clsid == &CLSID_TCCDemux ? kDemuxFilterName : u"File Source"));
    if (FAILED(hr)) return hr;
    // Load follows AddFilter, so the source already belongs to the graph when it opens the file.
    // Its error is returned unchanged, because RenderFile treats VFW_E_UNKNOWN_FILE_TYPE apart.
    hr = source->Load(file, nullptr);
    if (FAILED(hr)) {
        RemoveFilter(f.get());
        return hr;
    }
    *out = f.detach();
    return S_OK;
}

HRESULT FilterGraph::RenderFile(LPCWSTR file, LPCWSTR) {
    if (!file) return E_POINTER;
    std::lock_guard guard(mu_);
    aborted_ = false;
    {
        std::lock_guard eguard(error_mu_);
        stream_error_ = S_OK;
        build_error_.clear();
        // Raised under the lock that on_bus takes, so an error is either seen before the fields
        // are cleared or collected for this build.
        building_ = true;
    }
    HRESULT hr = build_file(file);
    std::string said;
    {
        std::lock_guard eguard(error_mu_);
        building_ = false;
        said.swap(build_error_);
    }
    // A file that is no media at all is normal use: the source said so in its own line.
    if (hr == VFW_E_UNKNOWN_FILE_TYPE) return hr;
    // An element can report an error although the build succeeds; the line then carries the stored
    // stream error instead of the build's result.
    if (!said.empty())
        log_line("Media", "ERROR: %s: %s (0x%08X)", to_utf8(file).c_str(), said.c_str(),
                 static_cast<unsigned>(FAILED(hr) ? hr : StreamError()));
    return hr;
}

HRESULT FilterGraph::build_file(LPCWSTR file) {
    size_t before = filters_.size();
    auto undo = [&] {
        // What this build added leaves again, so a failed file leaves the graph as it was.
        while (filters_.size() > before) RemoveFilter(filters_.back().filter.get());
    };
    ComPtr<IBaseFilter> source;
    HRESULT hr = AddSourceFilter(file, nullptr, source.put());
    if (FAILED(hr)) {
        if (hr != VFW_E_UNKNOWN_FILE_TYPE)
            log_line("Media", "ERROR: RenderFile: no source for the file (0x%08X)",
                     static_cast<unsigned>(hr));
        undo();
        return hr;
    }
    hr = render_outputs(source.get(), 0);
    // render_outputs calls a source without outputs a success, as nothing was tried. For a file
    // that means nothing to play, so it becomes a failure.
    if (SUCCEEDED(hr) && pins_of(source.get(), PINDIR_OUTPUT).empty()) hr = VFW_E_CANNOT_RENDER;
    if (FAILED(hr)) {
        log_line("Media", "ERROR: RenderFile: the streams cannot be rendered (0x%08X)",
                 static_cast<unsigned>(hr));
        undo();
        return hr;
    }
    HRESULT ready = preroll(false);
    if (FAILED(ready)) {
        log_line("Media", "ERROR: RenderFile: the graph does not get ready (0x%08X)",
                 static_cast<unsigned>(ready));
        undo();
        return ready;
    }
    // Returns the rendering result rather than the preroll's, so VFW_S_PARTIAL_RENDER reaches the
    // caller.
    return hr;
}

HRESULT FilterGraph::Abort() {
    // Takes no lock, since the build to be stopped holds mu_. render_pin looks at the flag on
    // entry and before each registered candidate, so a step under way finishes first.
    aborted_ = true;
    return S_OK;
}

HRESULT FilterGraph::ShouldOperationContinue() {
    return aborted_ ? S_FALSE : S_OK;
}

DWORD FilterGraph::BuildTimeoutMs() {
    if (const char* v = std::getenv("HEADUNIT_MEDIA_TIMEOUT_MS")) {
        // "2500" gives 2500 ms; "abc" parses as 0 and, like a negative number, falls back to the
        // default.
        long ms = std::strtol(v, nullptr, 10);
        if (ms > 0) return static_cast<DWORD>(ms);
    }
    return kDefaultBuildTimeoutMs;
}

}  // namespace ce::media
