#pragma once
// The graph helpers the controller's files share (FilterControl*.cpp): references released
// and queried, the graph's filters walked and found by name, a renderer mode made.
#include "ce/control.h"
#include "ce/soc_filters.h"

namespace filter_graph {

template <class T>
void SafeRelease(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

template <class I>
I* Query(IUnknown* from, REFIID iid) {
    if (!from) return nullptr;
    I* out = nullptr;
    if (from->QueryInterface(iid, reinterpret_cast<void**>(&out)) != S_OK) {
        if (out) out->Release();
        return nullptr;
    }
    return out;
}

// Calls f on each filter of the graph in enumeration order until it returns true.
template <class F>
void ForEachFilter(IFilterGraph* graph, F f) {
    if (!graph) return;
    IEnumFilters* pEnum = nullptr;
    if (FAILED(graph->EnumFilters(&pEnum)) || !pEnum) return;
    IBaseFilter* filter = nullptr;
    ULONG got = 0;
    while (pEnum->Next(1, &filter, &got) == S_OK && got == 1 && filter) {
        const bool stop = f(filter);
        filter->Release();
        filter = nullptr;
        if (stop) break;
    }
    pEnum->Release();
}

inline IBaseFilter* FindByName(IFilterGraph* graph, LPCWSTR name) {
    if (!graph) return nullptr;
    IBaseFilter* f = nullptr;
    if (FAILED(graph->FindFilterByName(name, &f))) return nullptr;
    return f;
}

inline T_RENDERER_MODE MakeMode(DWORD flags, int left, int top, int right, int bottom) {
    T_RENDERER_MODE m{};
    m.flags = flags;
    m.x = left;
    m.y = top;
    m.width = right - left;
    m.height = bottom - top;
    return m;
}

}  // namespace filter_graph
