#pragma once
// A scripted filter graph for the graph controller: RenderFile puts the script's filters
// into the graph; each filter answers the interfaces it is given and records what it is
// told. No media flows.
#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ChanselectControl.h"
#include "ce/com_object.h"
#include "ce/control.h"
#include "ce/soc_filters.h"

namespace fake {

struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const {
        return std::memcmp(&a, &b, sizeof(GUID)) < 0;
    }
};

class Filter;

struct FilterSpec {
    std::u16string name;
    std::set<GUID, GuidLess> answers;
    CLSID clsid{};
    // Stream answers.
    DWORD audioStreams = 1;
    DWORD currentStream = 0;
    HRESULT currentStreamResult = S_OK;
    DWORD seekable = 1;
    T_VIDEO_STREAM_INFO vinfo{};
    T_AUDIO_STREAM_INFO ainfo{};
    bool hasOutputPin = false, hasInputPin = false;
};

// What a filter was told.
struct FilterLog {
    std::vector<T_RENDERER_MODE> modes;
    std::vector<T_RENDERER_MODE> resizes;
    std::vector<BOOL> keyEnables;
    std::vector<std::array<DWORD, 3>> keyColors;
    std::vector<HWND> owners;
    std::vector<COLORREF> captionKeys;
    std::vector<LOGFONTW> fonts;
    std::vector<RECT> rects;
    std::vector<DWORD> options;
    std::vector<LONGLONG> positions;
    std::vector<DWORD> captionTypes;
    std::vector<DWORD> codePages;
    std::vector<std::pair<DWORD, DWORD>> paths;
    std::vector<int> selections;  // the output selection filter's
    bool removed = false;
};

struct Script {
    HRESULT renderFile = S_OK;
    std::vector<FilterSpec> filters;  // added by RenderFile, in this order
    double duration = 120.0;
    HRESULT durationResult = S_OK;
    double position = 0.0;
    HRESULT positionResult = S_OK;
    LONGLONG reachedTime = -1;  // SetPositions reports this (or what it was asked)
    HRESULT setPositionsResult = S_OK;
    HRESULT renderPinResult = S_OK;  // the caption chain's Render
    HRESULT addSourceResult = S_OK;
    HRESULT runResult = S_OK;  // IMediaControl::Run
    // Called on the building thread once RenderFile has put the filters in: what the graph
    // does while it is being built (an event its first frame sends during preroll).
    std::function<void()> onRendered;
};

struct GraphLog {
    std::vector<std::u16string> files;
    std::vector<LONGLONG> seeks;
    std::vector<std::u16string> syncSources;  // the name of the filter made the clock
    OAHWND notifyWindow = 0;
    int notifySets = 0;
    int runs = 0, pauses = 0, stops = 0;
    int liveGraphs = 0;
    std::vector<std::u16string> sourcesAdded;
};

Script& script();
GraphLog& graphLog();
// The log of the filter named so in the last build (created on first use).
FilterLog& filterLog(const std::u16string& name);
void reset();
// The factory to hand to CFilterControl::SetGraphFactory.
HRESULT MakeGraph(IGraphBuilder** ppGraph);
// The files rendered so far, safe to read while the play thread builds.
std::vector<std::u16string> renderedFiles();
// The seeks asked for so far, safe to read while the play thread seeks.
std::vector<LONGLONG> seeksSoFar();
// The pauses asked for so far, safe to read while the play thread pauses.
int pausesSoFar();
// Queues an event on the live graph.
void queueEvent(LONG code, LONG_PTR p1, LONG_PTR p2);
// Makes a filter for CoCreateInstance of a class (the clock renderer, caption filters).
HRESULT MakeFilterFor(const FilterSpec& spec, REFIID iid, void** ppv);

}  // namespace fake
