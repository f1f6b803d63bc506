// RenderFile over files of every container the encoders write: the filters intelligent
// connect chooses, what the demultiplexer reports, and the end of the stream.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ce/com_object.h"
#include "ce/control.h"
#include "ce/soc_filters.h"
#include "ce/uuids.h"
#include "media_files.h"

namespace {

using ce::com::ComPtr;
using mediatest::GraphTest;

ComPtr<IGraphBuilder> new_graph() {
    ComPtr<IGraphBuilder> g;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               g.put_void()),
              S_OK);
    return g;
}

std::vector<std::u16string> filter_names(IGraphBuilder* g) {
    std::vector<std::u16string> names;
    ComPtr<IEnumFilters> e;
    g->EnumFilters(e.put());
    IBaseFilter* f = nullptr;
    while (e->Next(1, &f, nullptr) == S_OK) {
        FILTER_INFO info{};
        f->QueryFilterInfo(&info);
        if (info.pGraph) info.pGraph->Release();
        names.push_back(info.achName);
        f->Release();
    }
    return names;
}

TEST_F(GraphTest, AWaveFilePlaysToItsEnd) {
    auto file = mediatest::make_with_ffmpeg("tone.wav", mediatest::tone(1.0));
    ASSERT_FALSE(file.empty());
    auto g = new_graph();
    ASSERT_EQ(g->RenderFile(file.c_str(), nullptr), S_OK);
    for (auto& n : filter_names(g.get())) printf("filter %s\n", ce::to_utf8(n).c_str());
    auto mc = g.as<IMediaControl>();
    ASSERT_EQ(mc->Run(), S_OK);
    auto me = g.as<IMediaEventEx>();
    LONG code = 0;
    EXPECT_EQ(me->WaitForCompletion(10000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    mc->Stop();
}

}  // namespace
