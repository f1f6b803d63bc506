// The graph controller over a scripted graph: the builds' results, the renderer's records,
// the clock among audio streams, the caption chain and its fan-out, time and teardown.
#include <gtest/gtest.h>

#include "FakeGraph.h"
#include "FilterControl.h"
#include "ce/objbase.h"
#include "ce/storage.h"
#include "ce/uuids.h"

namespace {

using fake::FilterSpec;

// The build finds the video renderer by name and then asks it for interfaces: VideoBuildResults
// gets -2 when no such filter is in the graph and 0 when one is there but answers nothing. The
// name is also the key for its record in filterLog.
FilterSpec Renderer(std::u16string name = kVideoRendererName) {
    FilterSpec f;
    f.name = std::move(name);
    f.answers = {IID_ITCVideoRendererMode, IID_ITCFrameResize, IID_ITCChromaKey, IID_ITCOutputPath};
    return f;
}
// Answering IID_IReferenceClock lets the filter serve as a clock. Each test passes its own names
// because syncSources records the chosen clock by name.
FilterSpec AudioRenderer(std::u16string name) {
    FilterSpec f;
    f.name = std::move(name);
    f.clsid = CLSID_AudioRender;
    f.answers = {IID_IReferenceClock};
    return f;
}
// currentResult makes the current stream query fail while the stream count stays readable. Two
// streams with VFW_E_NOT_CONNECTED is how VideoBuildResults reaches the result -3.
FilterSpec Demux(DWORD streams, DWORD current, HRESULT currentResult = S_OK) {
    FilterSpec f;
    f.name = kDemuxFilterName;
    f.answers = {IID_ITCAudioStreamInfo, IID_ITCVideoStreamInfo, IID_ITCAudioCodecInfo,
                 IID_ITCSeekInfo};
    f.audioStreams = streams;
    f.currentStream = current;
    f.currentStreamResult = currentResult;
    // TimeReadsAndSeeks reads the container and the codec 0x55 back through the controller, so
    // changing these values breaks that test.
    f.vinfo = {TC_CONTAINER_MP4, 1};
    f.ainfo = {0x55, 44100, 2, 128000};
    return f;
}

// CoCreateInstance of the clock renderer and the caption filters makes scripted filters.
HRESULT MakeClock(IUnknown*, REFIID iid, void** ppv) {
    // The clock test looks for this same text in syncSources and in filterLog, so the name must
    // change in both places together.
    return fake::MakeFilterFor(AudioRenderer(u"CLSID_AudioRender"), iid, ppv);
}
// The parser stands in the middle of the caption chain, so it gets both an input and an output
// pin.
HRESULT MakeParser(IUnknown*, REFIID iid, void** ppv) {
    FilterSpec f;
    f.name = kCaptionParserName;
    f.answers = {IID_ITCCaptionParser};
    f.hasInputPin = f.hasOutputPin = true;
    return fake::MakeFilterFor(f, iid, ppv);
}
// This one exists only when the controller creates the class itself, unlike the caption renderers
// that the fan-out test scripts straight into the graph.
HRESULT MakeCaptionRenderer(IUnknown*, REFIID iid, void** ppv) {
    FilterSpec f;
    f.name = kCaptionRendererName;
    f.answers = {IID_ITCCaptionRenderer};
    return fake::MakeFilterFor(f, iid, ppv);
}

// The fake graph's script and logs are global, and so is the factory set on the class, so each
// test begins with a reset and ends by giving the factory back. A test sets fake::script() first,
// builds through ctl, then reads graphLog() and filterLog(). Teardown goes in one order: stop,
// delete the filters, destroy the graph.
class FilterControl : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset comes before anything else so that counts such as liveGraphs and notifySets
        // start from this test alone.
        fake::reset();
        CoInitializeEx(nullptr, 0);
        CFilterControl::SetGraphFactory(&fake::MakeGraph);
        ce::com::register_builtin_class(CLSID_TCCCAPTIONPARSER, &MakeParser);
        ce::com::register_builtin_class(CLSID_TCCCAPTIONRENDERER, &MakeCaptionRenderer);
    }
    // This runs even when the test has already torn its graph down, so the three calls must be
    // harmless when repeated or when no graph was built. A graph that is still alive afterwards
    // fails the test here.
    void TearDown() override {
        ctl.StopGraph();
        ctl.DeleteFilters();
        ctl.DestroyFilterGraph();
        EXPECT_EQ(fake::graphLog().liveGraphs, 0);
        // The factory belongs to the class and not to ctl, so it would otherwise outlive the
        // fixture.
        CFilterControl::SetGraphFactory(nullptr);
    }
    // The four numbers are edges, not a size: RendererRecords sees y 73 and height 267, which is
    // 340 - 73. The window handle is just a number that gets carried along.
    int BuildVideo(LPCWSTR file = u"\\MUL_USB\\v.mp4") {
        return ctl.CreateFilterForPlaying(file, 0, 73, 800, 340, reinterpret_cast<HWND>(0x1234));
    }
    void TearDownGraph() {
        ctl.StopGraph();
        ctl.DeleteFilters();
        ctl.DestroyFilterGraph();
    }
    CFilterControl ctl;
};

// Each row scripts one graph and the code the build must return: 1 for success, 0 or a negative
// number for the step that failed. The order of the filters in a row is the order in which they
// are scripted.
TEST_F(FilterControl, VideoBuildResults) {
    struct Case {
        const char* what;
        HRESULT render;
        std::vector<FilterSpec> filters;
        int want;
    } cases[] = {
        {"built and placed", S_OK, {Renderer(), Demux(1, 0)}, 1},
        {"the other renderer name", S_OK, {Renderer(kVideoRendererAltName), Demux(1, 0)}, 1},
        {"no renderer", S_OK, {Demux(1, 0)}, -2},
        {"no mode interface", S_OK, {FilterSpec{kVideoRendererName, {}}, Demux(1, 0)}, 0},
        {"audio track not connected", S_OK, {Renderer(), Demux(2, 1, VFW_E_NOT_CONNECTED)}, -3},
        {"not rendered", VFW_E_UNSUPPORTED_STREAM, {}, -1},
    };
    for (const Case& c : cases) {
        // Without a reset for each row, notifySets would add up over the rows and the check for
        // exactly 1 would fail from the second row on.
        fake::reset();
        fake::script().renderFile = c.render;
        fake::script().filters = c.filters;
        EXPECT_EQ(BuildVideo(), c.want) << c.what;
        // The status stays NONE even after a successful build, since building does not run the
        // graph.
        EXPECT_EQ(ctl.GetCurrentGraphStatus(), GRAPH_STATUS_NONE) << c.what;
        // Results 0, -2 and -3 come after the window has been registered, so these failed builds
        // can still send events until they are torn down. Only the row whose file does not render
        // is left out of the check.
        if (c.want != -1) {
            EXPECT_EQ(fake::graphLog().notifySets, 1) << c.what;
        }
        // Starting from S_OK means that a GetRenderError which writes nothing is caught in the -1
        // row, where the render's own failure code is expected.
        HRESULT hr = S_OK;
        ctl.GetRenderError(&hr);
        if (c.want == -1) {
            EXPECT_EQ(hr, c.render);
        }
        // The failed builds need this as much as the good one, because a build made while a graph
        // is still there is refused.
        TearDownGraph();
    }
}

// Both overloads must refuse while a graph exists, the video one with -1 and the music one with
// FALSE. The single entry in files shows that the refused paths never reached the graph.
TEST_F(FilterControl, ASecondBuildWithoutTeardownLeavesTheFirstGraph) {
    fake::script().filters = {Renderer(), Demux(1, 0)};
    ASSERT_EQ(BuildVideo(), 1);
    EXPECT_EQ(BuildVideo(u"\\MUL_USB\\other.mp4"), -1);
    EXPECT_FALSE(ctl.CreateFilterForPlaying(u"\\MUL_USB\\x.mp3", nullptr));
    EXPECT_EQ(fake::graphLog().files.size(), 1u);
    EXPECT_EQ(fake::graphLog().liveGraphs, 1);
    EXPECT_EQ(ctl.GetCurrentGraphStatus(), GRAPH_STATUS_NONE);
}

// The music overload takes only a path and a window and answers yes or no, without the video
// build's result codes.
TEST_F(FilterControl, MusicBuildRegistersTheEventWindow) {
    fake::script().filters = {AudioRenderer(kAudioRendererName)};
    EXPECT_TRUE(ctl.CreateFilterForPlaying(u"\\MUL_USB\\a.mp3", reinterpret_cast<HWND>(0x77)));
    EXPECT_EQ(fake::graphLog().notifyWindow, 0x77);
    EXPECT_TRUE(ctl.HasAudioRenderer());
    EXPECT_EQ(ctl.GetCurrentGraphStatus(), GRAPH_STATUS_NONE);
    // One event is queued, so the first GetEvent takes it and the second finds the queue empty and
    // fails. After teardown the same call has no graph to ask and returns exactly E_FAIL.
    fake::queueEvent(EC_COMPLETE, 0, 0);
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    EXPECT_EQ(ctl.GetEvent(&code, &p1, &p2), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_TRUE(FAILED(ctl.GetEvent(&code, &p1, &p2)));
    TearDownGraph();
    EXPECT_EQ(ctl.GetEvent(&code, &p1, &p2), E_FAIL);
}

// Follows one renderer's log through a series of calls. The log is held by reference, so the size
// checks show that a call added one record, and back() is the newest.
TEST_F(FilterControl, RendererRecords) {
    fake::script().filters = {Renderer(), Demux(1, 0)};
    ASSERT_EQ(BuildVideo(), 1);
    auto& log = fake::filterLog(kVideoRendererName);
    ASSERT_EQ(log.modes.size(), 1u);
    const T_RENDERER_MODE placed = log.modes.back();
    // Flag values over the test are 0x81 when the build places the picture, 3 with alpha on and 1
    // with it off. So 0x80 goes with the placing alone, and 2 is present only while alpha is on.
    EXPECT_EQ(placed.flags, 0x81u);
    EXPECT_EQ(placed.x, 0);
    EXPECT_EQ(placed.y, 73);
    EXPECT_EQ(placed.width, 800);
    EXPECT_EQ(placed.height, 267);

    ctl.SetAlphaBlend(TRUE);
    // Each mode record carries the whole rectangle, so switching alpha must send the placed
    // position and size again. A record with zeros there would move the picture.
    ASSERT_EQ(log.modes.size(), 2u);
    EXPECT_EQ(log.modes.back().flags, 3u);
    EXPECT_EQ(log.modes.back().y, 73);
    EXPECT_EQ(log.modes.back().height, 267);
    ctl.SetAlphaBlend(FALSE);
    EXPECT_EQ(log.modes.back().flags, 1u);
    EXPECT_EQ(log.modes.back().width, 800);

    // The arguments are edges again: 400 to 800 across gives a width of 400.
    ctl.CurrentFrameResize(400, 0, 800, 480);
    ASSERT_EQ(log.resizes.size(), 1u);
    EXPECT_EQ(log.resizes[0].flags, 1u);
    EXPECT_EQ(log.resizes[0].x, 400);
    EXPECT_EQ(log.resizes[0].width, 400);
    EXPECT_TRUE(ctl.EnableRendererChromakey(TRUE));
    // Two arguments become three entries, with the first one used again in the last place: 0x10
    // and 0 give 0x10, 0, 0x10.
    ctl.SetRendererChromakeyValue(0x10, 0);
    ASSERT_EQ(log.keyColors.size(), 1u);
    EXPECT_EQ(log.keyColors[0], (std::array<DWORD, 3>{0x10, 0, 0x10}));
    // The display path of output 0 goes to "TCVideoRenderer" only.
    EXPECT_TRUE(log.paths.empty());
}

// Checks which audio renderer becomes the clock for a stream count and a current stream. The
// expected rows fit a number that starts at streams - 1 for the first audio renderer and counts
// down. With two streams "first" is 1 and "second" is 0, so current 0 picks "second"; with three
// streams "first" is 2.
TEST_F(FilterControl, TheClockFollowsTheCurrentAudioStream) {
    // The row with no streams makes the controller create this class, so it must be registered
    // before the loop.
    ce::com::register_builtin_class(CLSID_AudioRender, &MakeClock);
    struct Case {
        DWORD streams, current;
        std::vector<std::u16string> clocks;
    } cases[] = {
        {0, 0, {u"CLSID_AudioRender"}},  // the clock-only renderer added, then the walk
        {1, 0, {}},                      // the graph's own choice stands
        {2, 0, {u"second"}},             // the first met is numbered 1
        {2, 1, {u"first"}},
        {3, 2, {u"first"}},
    };
    for (const Case& c : cases) {
        fake::reset();
        fake::script().filters = {Renderer(), Demux(c.streams, c.current), AudioRenderer(u"first"),
                                  AudioRenderer(u"second"), AudioRenderer(u"third")};
        ASSERT_EQ(BuildVideo(), 1);
        ctl.RunGraph();
        ctl.SelectAudioClock();
        std::vector<std::u16string> clocks = fake::graphLog().syncSources;
        // With no streams the later walk may set further sources, so only the first entry is
        // compared. The assertion before the resize keeps an empty list from being padded to one
        // blank name.
        if (c.streams == 0) {
            ASSERT_FALSE(clocks.empty());
            clocks.resize(1);
        }
        EXPECT_EQ(clocks, c.clocks) << c.streams << "/" << c.current;
        TearDownGraph();
        if (c.streams == 0) {
            // The renderer that the controller added itself must leave with the others. Its log
            // can still be read here because the reset comes only at the top of the next round.
            EXPECT_TRUE(fake::filterLog(u"CLSID_AudioRender").removed);
        }
    }
}

// Builds twice with the same controller. Had the count of two from the first file survived, the
// second build would look for a renderer among streams it does not have; a count of zero gives the
// clock-only renderer.
TEST_F(FilterControl, AudioCountersStartAfreshForEachBuild) {
    ce::com::register_builtin_class(CLSID_AudioRender, &MakeClock);
    fake::script().filters = {Renderer(), Demux(2, 0), AudioRenderer(u"a"), AudioRenderer(u"b")};
    ASSERT_EQ(BuildVideo(), 1);
    TearDownGraph();
    // A file whose graph tells no stream count: none, not the last file's two.
    fake::reset();
    fake::script().filters = {Renderer()};
    ASSERT_EQ(BuildVideo(), 1);
    ctl.SelectAudioClock();
    ASSERT_FALSE(fake::graphLog().syncSources.empty());
    EXPECT_EQ(fake::graphLog().syncSources[0], u"CLSID_AudioRender");
}

// The two filters have different names and share only IID_ITCCaptionRenderer, so the interface is
// what brings them the calls. Each setter must reach both of them exactly once.
TEST_F(FilterControl, CaptionsFanOutToEveryCaptionRenderer) {
    FilterSpec a;
    a.name = u"captions one";
    a.answers = {IID_ITCCaptionRenderer};
    FilterSpec b = a;
    b.name = u"captions two";
    fake::script().filters = {Renderer(), a, b, Demux(1, 0)};
    ASSERT_EQ(BuildVideo(), 1);
    ctl.SetCaptionWindow(reinterpret_cast<HWND>(0x42));
    ctl.SetCaptionKeyColor(0x100010);
    // After the flag come the left, top, right and bottom edges, then the font height 28. One call
    // leaves one font, one rectangle and one options value on each renderer.
    ctl.SetCaptionLayout(TRUE, 0, 0, 800, 267, 28, 0xFFFFFF);
    for (const char16_t* name : {u"captions one", u"captions two"}) {
        auto& log = fake::filterLog(name);
        ASSERT_EQ(log.owners.size(), 1u);
        EXPECT_EQ(log.owners[0], reinterpret_cast<HWND>(0x42));
        EXPECT_EQ(log.captionKeys, std::vector<COLORREF>{0x100010});
        ASSERT_EQ(log.fonts.size(), 1u);
        EXPECT_EQ(log.fonts[0].lfHeight, 28);
        EXPECT_EQ(log.fonts[0].lfWeight, 400);
        EXPECT_EQ(log.fonts[0].lfQuality, 3);
        EXPECT_EQ(std::u16string(log.fonts[0].lfFaceName), u"굴림");
        ASSERT_EQ(log.rects.size(), 1u);
        EXPECT_EQ(log.rects[0].right, 800);
        EXPECT_EQ(log.rects[0].bottom, 267);
        EXPECT_EQ(log.options, std::vector<DWORD>{15});
    }
    // No external caption chain: the code page reaches nobody.
    EXPECT_EQ(ctl.SetCaptionCodePage(949), 0);
    EXPECT_FALSE(ctl.HasExtCaption());
}

// The lookup goes by names, so an empty file is enough. The function returns void because
// ASSERT_NE needs that, and a failure here leaves only Touch, not the calling test.
void Touch(LPCWSTR path) {
    HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
}

// Runs in steps on the same folder: no caption file, then only an SRT, then both, and afterwards
// two builds that find the files left there.
TEST_F(FilterControl, CaptionLookupTakesSmiBeforeSrtWithTheStoredName) {
    CreateDirectoryW(u"\\MUL_USB", nullptr);
    WCHAR path[260];
    DWORD type = 9;
    EXPECT_FALSE(CFilterControl::FindCaptionFile(u"\\MUL_USB\\Film.avi", path, &type));
    Touch(u"\\MUL_USB\\FILM.SRT");
    // The match ignores case, and the path handed back is spelled as the file is stored: FILM.SRT
    // for a video called Film.avi.
    ASSERT_TRUE(CFilterControl::FindCaptionFile(u"\\MUL_USB\\Film.avi", path, &type));
    EXPECT_EQ(std::u16string(path), u"\\MUL_USB\\FILM.SRT");
    EXPECT_EQ(type, CAPTION_SRT);
    Touch(u"\\MUL_USB\\Film.smi");
    ASSERT_TRUE(CFilterControl::FindCaptionFile(u"\\MUL_USB\\Film.avi", path, &type));
    EXPECT_EQ(std::u16string(path), u"\\MUL_USB\\Film.smi");
    EXPECT_EQ(type, CAPTION_SMI);
    // A name without a dot has no extension to replace, so nothing is looked up for it.
    EXPECT_FALSE(CFilterControl::FindCaptionFile(u"\\MUL_USB\\noext", path, &type));

    // The build adds the chain and keeps it when it renders.
    fake::script().filters = {Renderer(), Demux(1, 0)};
    ASSERT_EQ(BuildVideo(u"\\MUL_USB\\Film.avi"), 1);
    EXPECT_TRUE(ctl.HasExtCaption());
    ASSERT_EQ(fake::graphLog().sourcesAdded.size(), 1u);
    EXPECT_EQ(fake::graphLog().sourcesAdded[0], u"\\MUL_USB\\Film.smi");
    EXPECT_EQ(fake::filterLog(kCaptionParserName).captionTypes, std::vector<DWORD>{CAPTION_SMI});
    // With an external chain in place the code page arrives at the parser, in contrast to the
    // fan-out test, where the same call returns 0.
    ctl.SetCaptionCodePage(949);
    EXPECT_EQ(fake::filterLog(kCaptionParserName).codePages, std::vector<DWORD>{949});
    TearDownGraph();

    // A chain that does not render leaves; the video plays without it.
    fake::reset();
    fake::script().filters = {Renderer(), Demux(1, 0)};
    // The caption files are still on disk, so the chain is built again, and this makes its
    // rendering fail. The build must still return 1 and take the parser out of the graph.
    fake::script().renderPinResult = E_FAIL;
    ASSERT_EQ(BuildVideo(u"\\MUL_USB\\Film.avi"), 1);
    EXPECT_FALSE(ctl.HasExtCaption());
    EXPECT_TRUE(fake::filterLog(kCaptionParserName).removed);
}

TEST_F(FilterControl, TimeReadsAndSeeks) {
    double v = -1;
    EXPECT_FALSE(ctl.GetPlayDuration(&v));  // no graph
    EXPECT_FALSE(ctl.SetPlayPosition(5.0));
    fake::script().filters = {Renderer(), Demux(1, 0)};
    ASSERT_EQ(BuildVideo(), 1);
    // The script is read at the time of the call, so results can be changed after the build.
    fake::script().duration = 200.5;
    EXPECT_TRUE(ctl.GetPlayDuration(&v));
    EXPECT_DOUBLE_EQ(v, 200.5);
    fake::script().durationResult = E_FAIL;  // an MP3 whose length is not known yet
    // The -1 is a marker: a failed read must leave the caller's variable alone, not set it to 0.
    v = -1;
    EXPECT_FALSE(ctl.GetPlayDuration(&v));
    EXPECT_DOUBLE_EQ(v, -1);
    fake::script().positionResult = E_FAIL;
    EXPECT_FALSE(ctl.GetCurrentPlayTime(&v));

    EXPECT_TRUE(ctl.SetPlayPosition(95.7));
    ASSERT_EQ(fake::graphLog().seeks.size(), 1u);
    // Positions are in units of 100 ns and the fraction of a second is dropped: 95.7 becomes 95,
    // times 10,000,000 is 950,000,000.
    EXPECT_EQ(fake::graphLog().seeks[0], 950000000LL);
    fake::script().setPositionsResult = E_FAIL;
    EXPECT_FALSE(ctl.SetPlayPosition(10));
    EXPECT_EQ(ctl.IsSeekable(), 1u);
    EXPECT_EQ(ctl.GetVideoStreamInfo().container, static_cast<DWORD>(TC_CONTAINER_MP4));
    EXPECT_EQ(ctl.GetAudioStreamInfo().codec, 0x55u);
}

// Walks the teardown one call at a time, first with no graph at all and then with one that was
// built but never run.
TEST_F(FilterControl, StopOfAGraphNeverRunMarksTheTeardownUntilDestroyed) {
    EXPECT_FALSE(ctl.StopGraph());
    // StopGraph sets the DESTROY status even when it stops nothing and returns FALSE. Only
    // DestroyFilterGraph brings the status back to NONE, so a caller that stops must also destroy.
    EXPECT_EQ(ctl.GetCurrentGraphStatus(), GRAPH_STATUS_DESTROY);
    ctl.DestroyFilterGraph();
    EXPECT_EQ(ctl.GetCurrentGraphStatus(), GRAPH_STATUS_NONE);
    fake::script().filters = {Renderer(), Demux(1, 0)};
    ASSERT_EQ(BuildVideo(), 1);
    EXPECT_FALSE(ctl.StopGraph());  // never run: skipped
    EXPECT_EQ(fake::graphLog().stops, 0);
    EXPECT_EQ(ctl.GetCurrentGraphStatus(), GRAPH_STATUS_DESTROY);
    ctl.DeleteFilters();
    // The filters leave and the window is detached while the graph is still alive, before
    // DestroyFilterGraph.
    EXPECT_TRUE(fake::filterLog(kVideoRendererName).removed);
    EXPECT_EQ(fake::graphLog().notifyWindow, 0);  // detached
    ctl.DestroyFilterGraph();
    EXPECT_EQ(fake::graphLog().liveGraphs, 0);
    // With the graph gone the width reads as 255, not 0, so a caller cannot test for zero to find
    // out that no video is open.
    EXPECT_EQ(ctl.GetVideoWidth(), 255u);
}

}  // namespace
