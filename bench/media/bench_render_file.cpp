// RenderFile to a prerolled graph, per container, against GStreamer's own playbin with fake
// sinks prerolling the same file (made by ffmpeg at start). Prints the ratio per container.
#include <benchmark/benchmark.h>
#include <gst/gst.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_main.h"
#include "ce/com_object.h"
#include "ce/control.h"
#include "ce/objbase.h"
#include "ce/text.h"
#include "ce/uuids.h"

namespace {

namespace fs = std::filesystem;

struct File {
    const char* name;
    const char* args;
};
// Two seconds of a test picture and a tone in each container.
const File kFiles[] = {
    {"a.wav", "-c:a pcm_s16le"},
    {"a.mp3", "-c:a libmp3lame"},
    {"a.mp4", "-c:v libx264 -c:a aac"},
    {"a.mkv", "-c:v libx264 -c:a aac"},
    {"a.avi", "-c:v mpeg4 -c:a libmp3lame"},
    {"a.ts", "-c:v libx264 -c:a aac"},
};

fs::path g_root;

void make_files(const fs::path& root) {
    g_root = root;
    ::setenv("HEADUNIT_AUDIO", "file", 1);
    ::setenv("HEADUNIT_AUDIO_OUT", "/dev/null", 1);
    for (const File& f : kFiles) {
        bool audio_only = std::string(f.name) == "a.wav" || std::string(f.name) == "a.mp3";
        std::string inputs =
            audio_only ? "" : "-f lavfi -i testsrc=size=320x240:rate=25:duration=2 ";
        inputs += "-f lavfi -i sine=frequency=440:duration=2 ";
        std::string cmd = "ffmpeg -nostdin -y -loglevel error " + inputs + f.args + " '" +
                          (g_root / f.name).string() + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cannot make %s\n", f.name);
    }
}

void BM_RenderFile(benchmark::State& state, const char* name) {
    std::u16string path = u"\\" + ce::from_utf8(name);
    for (auto _ : state) {
        ce::com::ComPtr<IGraphBuilder> g;
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                         g.put_void());
        if (FAILED(g->RenderFile(path.c_str(), nullptr))) state.SkipWithError("RenderFile failed");
    }
}

void BM_Playbin(benchmark::State& state, const char* name) {
    std::string uri = "file://" + (g_root / name).string();
    for (auto _ : state) {
        GstElement* play = gst_element_factory_make("playbin", nullptr);
        g_object_set(play, "uri", uri.c_str(), "audio-sink",
                     gst_element_factory_make("fakesink", nullptr), "video-sink",
                     gst_element_factory_make("fakesink", nullptr), nullptr);
        gst_element_set_state(play, GST_STATE_PAUSED);
        if (gst_element_get_state(play, nullptr, nullptr, 10 * GST_SECOND) !=
            GST_STATE_CHANGE_SUCCESS)
            state.SkipWithError("playbin does not preroll");
        gst_element_set_state(play, GST_STATE_NULL);
        gst_object_unref(play);
    }
}

int print_ratios(bench::Run& run) {
    std::printf("\nRenderFile to preroll, ratio to playbin with fake sinks:\n");
    for (const File& f : kFiles)
        if (double r =
                run.ratio(std::string("RenderFile/") + f.name, std::string("Playbin/") + f.name);
            r > 0)
            std::printf("  %-8s %6.2fx\n", f.name, r);
    CoUninitialize();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    auto prepare = [](bench::Run& run) {
        make_files(run.root());
        gst_init(nullptr, nullptr);
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        for (const File& f : kFiles) {
            benchmark::RegisterBenchmark((std::string("RenderFile/") + f.name).c_str(),
                                         BM_RenderFile, f.name)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((std::string("Playbin/") + f.name).c_str(), BM_Playbin,
                                         f.name)
                ->Unit(benchmark::kMillisecond);
        }
        return 0;
    };
    return bench::bench_main(argc, argv, {.prepare = prepare, .report = print_ratios});
}
