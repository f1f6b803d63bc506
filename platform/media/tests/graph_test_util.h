#pragma once
// Helpers of the graph tests: a new graph, its filters' names, the first filter that
// answers an interface, and ffprobe's duration of a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "ce/com_object.h"
#include "ce/control.h"
#include "ce/text.h"
#include "ce/uuids.h"

namespace mediatest {

using ce::com::ComPtr;

inline ComPtr<IGraphBuilder> new_graph() {
    ComPtr<IGraphBuilder> g;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               g.put_void()),
              S_OK);
    return g;
}

inline std::vector<ComPtr<IBaseFilter>> filters_of(IFilterGraph* g) {
    std::vector<ComPtr<IBaseFilter>> out;
    ComPtr<IEnumFilters> e;
    if (FAILED(g->EnumFilters(e.put()))) return out;
    IBaseFilter* f = nullptr;
    while (e->Next(1, &f, nullptr) == S_OK) out.push_back(ComPtr<IBaseFilter>::adopt(f));
    return out;
}

inline std::u16string name_of(IBaseFilter* f) {
    FILTER_INFO info{};
    f->QueryFilterInfo(&info);
    if (info.pGraph) info.pGraph->Release();
    return info.achName;
}

// Names newest first, joined with ", " for readable failures.
inline std::string filter_names(IFilterGraph* g) {
    std::string s;
    for (auto& f : filters_of(g)) s += (s.empty() ? "" : ", ") + ce::to_utf8(name_of(f.get()));
    return s;
}

template <class I>
ComPtr<I> first_answering(IFilterGraph* g) {
    for (auto& f : filters_of(g))
        if (auto i = f.template as<I>()) return i;
    return {};
}

inline std::optional<double> ffprobe_duration(const std::string& path) {
    std::string cmd = "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return std::nullopt;
    double d = 0;
    bool ok = std::fscanf(p, "%lf", &d) == 1;
    pclose(p);
    if (!ok) return std::nullopt;
    return d;
}

}  // namespace mediatest
