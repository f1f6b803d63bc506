/*
 * Stands in for DirectShow when the player's graph controller is tested: calls succeed, fail or
 * report values as the script says, and what was asked is written to logs. A test fills script(),
 * hands MakeGraph to the controller, and RenderFile then turns each FilterSpec into a Filter held
 * by the new Graph. Filters find their FilterLog by name in a global map, so a test can read it
 * after graph and filter are gone. Script and logs are process-wide, so reset() comes before each
 * scenario. Events take their own path: queueEvent puts them on the newest living graph, and
 * GetEvent hands them out in order.
 */
#include "FakeGraph.h"

#include <array>
#include <cstring>
#include <map>
#include <mutex>

#include "ce/uuids.h"

namespace fake {

namespace {

Script g_script;
// Guards the files, seeks and pauses of g_graphLog, which the play thread adds to while a test
// reads them through the copying functions at the end.
std::mutex g_logLock;
GraphLog g_graphLog;
// Keyed by filter name, so filters of the same name share one log, and a rebuilt graph goes on
// adding to the entries of the build before until reset(). Map entries do not move when others are
// added, so a reference to a log holds until then.
std::map<std::u16string, FilterLog> g_filterLogs;

// Keeps no state: a connection is accepted but not remembered, and ConnectedTo still answers
// VFW_E_NOT_CONNECTED afterwards.
class Pin : public ce::com::Object<IPin> {
public:
    HRESULT Connect(IPin*, const AM_MEDIA_TYPE*) override { return S_OK; }
    HRESULT ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return S_OK; }
    HRESULT Disconnect() override { return S_OK; }
    HRESULT ConnectedTo(IPin**) override { return VFW_E_NOT_CONNECTED; }
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE*) override { return VFW_E_NOT_CONNECTED; }
    HRESULT QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
    HRESULT QueryDirection(PIN_DIRECTION*) override { return E_NOTIMPL; }
    HRESULT QueryId(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
    HRESULT EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    HRESULT QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    HRESULT EndOfStream() override { return S_OK; }
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }
    HRESULT NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }
};

}  // namespace

// One class carries the interfaces of all the filter kinds; the spec's answers set decides which
// of them a given filter admits to. It stands outside the unnamed namespace because the header
// declares fake::Filter.
class Filter
    : public ce::com::Object<IBaseFilter, IReferenceClock, ITCVideoRendererMode, ITCFrameResize,
                             ITCChromaKey, ITCOutputPath, ITCCaptionRenderer, ITCCaptionParser,
                             ITCAudioStreamInfo, ITCSeekInfo, ITCVideoStreamInfo, ITCAudioCodecInfo,
                             ITCDemuxSubtitle, IChanselectControl> {
public:
    explicit Filter(FilterSpec spec) : m_spec(std::move(spec)) {}
    FilterLog& Log() { return g_filterLogs[m_spec.name]; }
    const std::u16string& Name() const { return m_spec.name; }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // These four are answered whatever the spec says, since any filter in a graph needs them.
        // Everything else, IReferenceClock included, must be listed in answers, or the caller gets
        // E_NOINTERFACE and a null pointer although the class implements it.
        const bool own = IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IBaseFilter) ||
                         IsEqualIID(riid, IID_IMediaFilter) || IsEqualIID(riid, IID_IPersist);
        if (!own && !m_spec.answers.count(riid)) return E_NOINTERFACE;
        return Object::QueryInterface(riid, ppv);
    }

    // IPersist, IMediaFilter, IBaseFilter.
    HRESULT GetClassID(CLSID* id) override {
        *id = m_spec.clsid;
        return S_OK;
    }
    HRESULT Stop() override { return S_OK; }
    HRESULT Pause() override { return S_OK; }
    HRESULT Run(REFERENCE_TIME) override { return S_OK; }
    HRESULT GetState(DWORD, FILTER_STATE* s) override {
        *s = State_Stopped;
        return S_OK;
    }
    HRESULT SetSyncSource(IReferenceClock*) override { return S_OK; }
    HRESULT GetSyncSource(IReferenceClock**) override { return E_NOTIMPL; }
    HRESULT EnumPins(IEnumPins**) override { return E_NOTIMPL; }
    // Pins are known by the exact names "Output" and "Input", and only if the spec grants them.
    // Each successful call makes a new Pin, so asking twice gives two different objects; detach()
    // leaves the reference with the caller.
    HRESULT FindPin(LPCWSTR id, IPin** pin) override {
        std::u16string_view name(id);
        if ((name == u"Output" && m_spec.hasOutputPin) ||
            (name == u"Input" && m_spec.hasInputPin)) {
            *pin = ce::com::make<Pin>().detach();
            return S_OK;
        }
        *pin = nullptr;
        return VFW_E_NOT_FOUND;
    }
    HRESULT QueryFilterInfo(FILTER_INFO*) override { return E_NOTIMPL; }
    HRESULT JoinFilterGraph(IFilterGraph*, LPCWSTR) override { return S_OK; }
    HRESULT QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }
    // IReferenceClock.
    HRESULT GetTime(REFERENCE_TIME* t) override {
        *t = 0;
        return S_OK;
    }
    HRESULT AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR*) override {
        return E_NOTIMPL;
    }
    HRESULT AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR*) override {
        return E_NOTIMPL;
    }
    HRESULT Unadvise(DWORD_PTR) override { return E_NOTIMPL; }
    // The renderer.
    HRESULT GetMode(T_RENDERER_MODE* mode) override {
        *mode = Log().modes.empty() ? T_RENDERER_MODE{} : Log().modes.back();
        return S_OK;
    }
    // Appends instead of overwriting, so a test can check the whole sequence while GetMode answers
    // with the last entry, or with a zeroed mode before the first call.
    HRESULT SetMode(T_RENDERER_MODE mode) override {
        Log().modes.push_back(mode);
        return S_OK;
    }
    // Kept apart from modes: a resize does not change what GetMode reports.
    HRESULT ResizeFrame(T_RENDERER_MODE mode) override {
        Log().resizes.push_back(mode);
        return S_OK;
    }
    // The three-part overload fills keyColors; the COLORREF overload further down fills
    // captionKeys. A spec that answers both interfaces therefore still keeps the two colours
    // apart.
    HRESULT SetKeyColor(DWORD r, DWORD g, DWORD b) override {
        Log().keyColors.push_back({r, g, b});
        return S_OK;
    }
    HRESULT EnableKey(BOOL enable) override {
        Log().keyEnables.push_back(enable);
        return S_OK;
    }
    HRESULT SetPath(DWORD lcdc, DWORD image) override {
        Log().paths.push_back({lcdc, image});
        return S_OK;
    }
    HRESULT SetWindowUse(BOOL) override { return S_OK; }
    // The caption renderer.
    HRESULT SetOwnerWindow(HWND owner) override {
        Log().owners.push_back(owner);
        return S_OK;
    }
    // Copies the rectangle, as SetFont copies the font, so the caller's structure may go out of
    // scope; the pointer must not be null.
    HRESULT SetRect(RECT* rc) override {
        Log().rects.push_back(*rc);
        return S_OK;
    }
    HRESULT SetKeyColor(COLORREF key) override {
        Log().captionKeys.push_back(key);
        return S_OK;
    }
    HRESULT SetFont(LOGFONTW* font) override {
        Log().fonts.push_back(*font);
        return S_OK;
    }
    HRESULT SetOption(DWORD v) override {
        Log().options.push_back(v);
        return S_OK;
    }
    // The caption parser.
    HRESULT SetCaptionType(DWORD type) override {
        Log().captionTypes.push_back(type);
        return S_OK;
    }
    HRESULT SetDuration(double) override { return S_OK; }
    HRESULT SetPosition(LONGLONG t) override {
        Log().positions.push_back(t);
        return S_OK;
    }
    HRESULT SetCodePage(DWORD cp) override {
        Log().codePages.push_back(cp);
        return S_OK;
    }
    // Streams.
    HRESULT GetStreamCount(DWORD* n) override {
        *n = m_spec.audioStreams;
        return S_OK;
    }
    HRESULT GetCurrentStream(DWORD* i) override {
        *i = m_spec.currentStream;
        // The stream index is written even when the scripted result is a failure.
        return m_spec.currentStreamResult;
    }
    HRESULT GetSeekable(DWORD* s) override {
        *s = m_spec.seekable;
        return S_OK;
    }
    HRESULT GetInfo(T_VIDEO_STREAM_INFO* info) override {
        *info = m_spec.vinfo;
        return S_OK;
    }
    HRESULT GetInfo(T_AUDIO_STREAM_INFO* info) override {
        *info = m_spec.ainfo;
        return S_OK;
    }
    // The subtitle count and stream id are fixed here and do not come from the spec.
    HRESULT GetSubtitleCount(DWORD* n) override {
        *n = 2;
        return S_OK;
    }
    HRESULT GetSubtitleStreamId(DWORD* id) override {
        *id = 7;
        return S_OK;
    }
    // The output selection filter.
    HRESULT GetSelection(int* selection) override {
        *selection = Log().selections.empty() ? 0 : Log().selections.back();
        return S_OK;
    }
    HRESULT SetSelection(int selection) override {
        Log().selections.push_back(selection);
        return S_OK;
    }

private:
    FilterSpec m_spec;
};

namespace {

// Walks its own copy of the graph's list, each entry holding a reference, so filters can be
// removed from the graph during an enumeration without upsetting it.
class FilterEnum : public ce::com::Object<IEnumFilters> {
public:
    explicit FilterEnum(std::vector<ce::com::ComPtr<Filter>> list) : m_list(std::move(list)) {}
    HRESULT Next(ULONG n, IBaseFilter** out, ULONG* got) override {
        ULONG k = 0;
        while (k < n && m_pos < m_list.size()) {
            IBaseFilter* f = m_list[m_pos++].get();
            // The caller receives a reference of its own and must release it.
            f->AddRef();
            out[k++] = f;
        }
        if (got) *got = k;
        // S_FALSE means fewer than asked for. With three filters and n = 2, the first call gives
        // two and S_OK, the second gives one and S_FALSE, the third gives none and S_FALSE.
        return k == n ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG n) override {
        m_pos += n;
        return S_OK;
    }
    HRESULT Reset() override {
        m_pos = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumFilters**) override { return E_NOTIMPL; }

private:
    std::vector<ce::com::ComPtr<Filter>> m_list;
    size_t m_pos = 0;
};

struct Event {
    LONG code;
    LONG_PTR p1, p2;
};

class Graph;
// The graph constructed last, for queueEvent. It holds no reference; the destructor clears it.
Graph* g_live = nullptr;

class Graph : public ce::com::Object<IGraphBuilder, IMediaControl, IMediaSeeking, IMediaPosition,
                                     IMediaEventEx, IMediaFilter> {
public:
    Graph() {
        ++g_graphLog.liveGraphs;
        g_live = this;
    }
    ~Graph() override {
        --g_graphLog.liveGraphs;
        // A new graph may be made before the old one is released; the old one's end must not clear
        // the pointer to the new one.
        if (g_live == this) g_live = nullptr;
    }
    // Queued by the play thread's build (or the test) and read by the UI thread, as the
    // real graph's queue is, under a lock of its own.
    std::mutex eventsLock;
    std::deque<Event> events;

    // IFilterGraph.
    HRESULT AddFilter(IBaseFilter* f, LPCWSTR) override {
        // Adding a filter that is already held succeeds without a second entry, so one
        // RemoveFilter is enough to take it out.
        for (auto& held : m_filters)
            if (static_cast<IBaseFilter*>(held.get()) == f) return S_OK;
        // The cast is unchecked: only filters made by this fake may be added.
        m_filters.emplace_back(static_cast<Filter*>(f));
        return S_OK;
    }
    // The removed mark is set before the erase, while the entry still keeps the filter alive.
    // Since logs go by name, the mark outlasts the filter and is not taken back when a later build
    // adds one of the same name.
    HRESULT RemoveFilter(IBaseFilter* f) override {
        for (auto it = m_filters.begin(); it != m_filters.end(); ++it) {
            if (static_cast<IBaseFilter*>(it->get()) == f) {
                (*it)->Log().removed = true;
                m_filters.erase(it);
                return S_OK;
            }
        }
        return E_FAIL;
    }
    HRESULT EnumFilters(IEnumFilters** e) override {
        *e = ce::com::make<FilterEnum>(m_filters).detach();
        return S_OK;
    }
    // With equal names the filter added first is found.
    HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** out) override {
        for (auto& f : m_filters) {
            if (f->Name() == name) {
                *out = f.get();
                f->AddRef();
                return S_OK;
            }
        }
        *out = nullptr;
        return VFW_E_NOT_FOUND;
    }
    HRESULT ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return S_OK; }
    HRESULT Reconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT Disconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT SetDefaultSyncSource() override { return S_OK; }
    // IGraphBuilder.
    HRESULT Connect(IPin*, IPin*) override { return S_OK; }
    HRESULT Render(IPin*) override { return g_script.renderPinResult; }
    HRESULT RenderFile(LPCWSTR file, LPCWSTR) override {
        {
            // Logged before the scripted result is looked at, so files that fail to open count
            // too. The lock ends with this block because onRendered may call renderedFiles(),
            // which takes the same non-recursive mutex.
            std::lock_guard<std::mutex> lock(g_logLock);
            g_graphLog.files.push_back(file);
        }
        if (FAILED(g_script.renderFile)) return g_script.renderFile;
        for (const FilterSpec& spec : g_script.filters)
            m_filters.push_back(ce::com::make<Filter>(spec));
        // Runs on the thread that called RenderFile, with the filters already in the graph, so an
        // event queued here arrives while the caller is still building.
        if (g_script.onRendered) g_script.onRendered();
        return S_OK;
    }
    HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR, IBaseFilter** out) override {
        g_graphLog.sourcesAdded.push_back(file);
        if (FAILED(g_script.addSourceResult)) return g_script.addSourceResult;
        // The source gets an output pin and an empty answers set, so it can be asked for its basic
        // interfaces only. The graph keeps one reference and the caller gets another.
        FilterSpec spec;
        spec.name = u"ASYNC Reader";
        spec.hasOutputPin = true;
        auto f = ce::com::make<Filter>(spec);
        m_filters.push_back(f);
        *out = f.detach();
        return S_OK;
    }
    HRESULT SetLogFile(DWORD_PTR) override { return S_OK; }
    HRESULT Abort() override { return S_OK; }
    HRESULT ShouldOperationContinue() override { return S_OK; }
    // IMediaControl and IMediaFilter.
    HRESULT Run() override {
        ++g_graphLog.runs;
        return g_script.runResult;
    }
    // IMediaControl and IMediaFilter declare Pause and Stop with the same signature, so one
    // override serves both. Run differs: the version without arguments is counted and scripted,
    // the one taking a time just succeeds.
    HRESULT Pause() override {
        std::lock_guard<std::mutex> lock(g_logLock);
        ++g_graphLog.pauses;
        return S_OK;
    }
    HRESULT Stop() override {
        ++g_graphLog.stops;
        return S_OK;
    }
    HRESULT GetState(LONG, OAFilterState*) override { return E_NOTIMPL; }
    HRESULT RenderFile(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT StopWhenReady() override { return E_NOTIMPL; }
    HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
    HRESULT Run(REFERENCE_TIME) override { return S_OK; }
    HRESULT GetState(DWORD, FILTER_STATE*) override { return E_NOTIMPL; }
    // Looks for the filter whose clock interface was passed and logs its name. A null clock, or
    // one from a filter not in this graph, logs nothing and still succeeds.
    HRESULT SetSyncSource(IReferenceClock* clock) override {
        for (auto& f : m_filters)
            if (static_cast<IReferenceClock*>(f.get()) == clock)
                g_graphLog.syncSources.push_back(f->Name());
        return S_OK;
    }
    HRESULT GetSyncSource(IReferenceClock**) override { return E_NOTIMPL; }
    // IMediaSeeking.
    HRESULT GetCapabilities(DWORD*) override { return E_NOTIMPL; }
    HRESULT CheckCapabilities(DWORD*) override { return E_NOTIMPL; }
    HRESULT IsFormatSupported(const GUID*) override { return E_NOTIMPL; }
    HRESULT QueryPreferredFormat(GUID*) override { return E_NOTIMPL; }
    HRESULT GetTimeFormat(GUID*) override { return E_NOTIMPL; }
    HRESULT IsUsingTimeFormat(const GUID*) override { return E_NOTIMPL; }
    HRESULT SetTimeFormat(const GUID*) override { return E_NOTIMPL; }
    HRESULT GetDuration(LONGLONG*) override { return E_NOTIMPL; }
    HRESULT GetStopPosition(LONGLONG*) override { return E_NOTIMPL; }
    HRESULT GetCurrentPosition(LONGLONG*) override { return E_NOTIMPL; }
    HRESULT ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override {
        return E_NOTIMPL;
    }
    HRESULT SetPositions(LONGLONG* current, DWORD, LONGLONG*, DWORD) override {
        {
            // The requested time is logged before it may be overwritten below, and failed seeks
            // are logged as well. Times are in 100 ns units: a seek to 40 s is logged as
            // 400000000.
            std::lock_guard<std::mutex> lock(g_logLock);
            g_graphLog.seeks.push_back(*current);
        }
        // With reachedTime at -1 the caller's value stands; 0 or more replaces it, as if the graph
        // had landed elsewhere. get_CurrentPosition is not affected: it goes on reporting the
        // script's position until the test changes it.
        if (g_script.reachedTime >= 0) *current = g_script.reachedTime;
        return g_script.setPositionsResult;
    }
    HRESULT GetPositions(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT GetAvailable(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT SetRate(double) override { return E_NOTIMPL; }
    HRESULT GetRate(double*) override { return E_NOTIMPL; }
    HRESULT GetPreroll(LONGLONG*) override { return E_NOTIMPL; }
    // IMediaPosition.
    HRESULT get_Duration(REFTIME* d) override {
        // On a scripted failure the caller's variable is left untouched.
        if (SUCCEEDED(g_script.durationResult)) *d = g_script.duration;
        return g_script.durationResult;
    }
    HRESULT put_CurrentPosition(REFTIME) override { return E_NOTIMPL; }
    HRESULT get_CurrentPosition(REFTIME* p) override {
        if (SUCCEEDED(g_script.positionResult)) *p = g_script.position;
        return g_script.positionResult;
    }
    HRESULT get_StopTime(REFTIME*) override { return E_NOTIMPL; }
    HRESULT put_StopTime(REFTIME) override { return E_NOTIMPL; }
    HRESULT get_PrerollTime(REFTIME*) override { return E_NOTIMPL; }
    HRESULT put_PrerollTime(REFTIME) override { return E_NOTIMPL; }
    HRESULT put_Rate(double) override { return E_NOTIMPL; }
    HRESULT get_Rate(double*) override { return E_NOTIMPL; }
    HRESULT CanSeekForward(LONG*) override { return E_NOTIMPL; }
    HRESULT CanSeekBackward(LONG*) override { return E_NOTIMPL; }
    // IMediaEventEx.
    HRESULT GetEventHandle(OAEVENT*) override { return E_NOTIMPL; }
    // Does not wait, whatever the timeout: an empty queue answers E_ABORT at once, which ends a
    // loop that drains events.
    HRESULT GetEvent(LONG* code, LONG_PTR* p1, LONG_PTR* p2, LONG) override {
        std::lock_guard<std::mutex> lock(eventsLock);
        if (events.empty()) return E_ABORT;
        *code = events.front().code;
        *p1 = events.front().p1;
        *p2 = events.front().p2;
        events.pop_front();
        return S_OK;
    }
    HRESULT WaitForCompletion(LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT CancelDefaultHandling(LONG) override { return E_NOTIMPL; }
    HRESULT RestoreDefaultHandling(LONG) override { return E_NOTIMPL; }
    // Nothing to free: event parameters are plain values passed through queueEvent.
    HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }
    HRESULT SetNotifyWindow(OAHWND hwnd, LONG message, LONG_PTR instance) override {
        g_graphLog.notifyWindow = hwnd;
        ++g_graphLog.notifySets;
        // As the real graph: events queued before a window was named are announced now.
        std::lock_guard<std::mutex> lock(eventsLock);
        // One message announces the whole queue, so the receiver must call GetEvent until it
        // fails. Three events queued during the build bring a single message; a null window brings
        // none.
        if (hwnd && !events.empty())
            PostMessageW(reinterpret_cast<HWND>(hwnd), static_cast<UINT>(message), 0, instance);
        return S_OK;
    }
    HRESULT SetNotifyFlags(LONG) override { return E_NOTIMPL; }
    HRESULT GetNotifyFlags(LONG*) override { return E_NOTIMPL; }

private:
    std::vector<ce::com::ComPtr<Filter>> m_filters;
};

}  // namespace

Script& script() {
    return g_script;
}
std::vector<std::u16string> renderedFiles() {
    std::lock_guard<std::mutex> lock(g_logLock);
    return g_graphLog.files;
}
// Gives the log itself, without the lock. While the play thread is at work, take files, seeks and
// pauses from the copying functions instead.
GraphLog& graphLog() {
    return g_graphLog;
}

std::vector<LONGLONG> seeksSoFar() {
    std::lock_guard<std::mutex> lock(g_logLock);
    return g_graphLog.seeks;
}
int pausesSoFar() {
    std::lock_guard<std::mutex> lock(g_logLock);
    return g_graphLog.pauses;
}
// The same object Filter::Log() writes to, so a reference held by a test sees later entries.
// Asking for an unknown name creates an empty log, which makes "was told nothing" easy to check.
FilterLog& filterLog(const std::u16string& name) {
    return g_filterLogs[name];
}

// Call it with no graph alive: liveGraphs restarts at 0, and a graph destroyed afterwards would
// take it to -1. References from filterLog() end here.
void reset() {
    g_script = Script{};
    g_graphLog = GraphLog{};
    g_filterLogs.clear();
}

HRESULT MakeGraph(IGraphBuilder** ppGraph) {
    *ppGraph = ce::com::make<Graph>().detach();
    return S_OK;
}

// Without a living graph the event is dropped. No window message is sent from here, so once the
// notify window is set the test has to post the notification itself.
void queueEvent(LONG code, LONG_PTR p1, LONG_PTR p2) {
    if (!g_live) return;
    std::lock_guard<std::mutex> lock(g_live->eventsLock);
    g_live->events.push_back({code, p1, p2});
}

HRESULT MakeFilterFor(const FilterSpec& spec, REFIID iid, void** ppv) {
    auto f = ce::com::make<Filter>(spec);
    // The local reference goes at return. On success the caller's keeps the filter alive; if the
    // spec does not answer iid, the filter is destroyed and *ppv is null. The filter belongs to no
    // graph until AddFilter.
    return f->QueryInterface(iid, ppv);
}

}  // namespace fake
