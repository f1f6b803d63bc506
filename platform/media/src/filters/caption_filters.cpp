// The external caption chain, as base-class filters outside the pipeline: the reader
// holds the whole (small) file, the parser turns it into timed lines in the code page it
// is given, and the renderer, told each frame's media time by the video renderer, draws
// the line showing then over the picture, inside its rectangle, at the bottom.
#include "filters/caption_filters.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "ce/amfilter.h"
#include "ce/com_object.h"
#include "ce/control.h"
#include "ce/debug.h"
#include "ce/error.h"
#include "ce/gdi.h"
#include "ce/soc_filters.h"
#include "ce/state_file.h"
#include "ce/storage.h"
#include "ce/text.h"
#include "ce/uuids.h"
#include "ce/window.h"
#include "filters/caption_text.h"
#include "filters/soc_classes.h"
#include "filters/soc_filters_registry.h"
#include "filters/video_overlay.h"

namespace ce::media {
namespace {

using com::ComPtr;

// Caption files are text of a few hundred kilobytes at most.
constexpr size_t kMaxCaptionBytes = 4u << 20;

// A pin of the chain: one major type, no flushing (nothing streams through it).
class ChainPin : public CBasePin {
public:
    ChainPin(CBaseFilter* filter, CCritSec* lock, LPCWSTR name, PIN_DIRECTION dir,
             const GUID& major)
        : CBasePin(name, filter, lock, nullptr, name, dir), major_(major) {}
    // The major GUID alone decides; subtype and format are not looked at. A matching type is still
    // turned down with S_FALSE while Offered() is false, which is how a parser without lines
    // refuses a connection.
    HRESULT CheckMediaType(const CMediaType* mt) override {
        return IsEqualGUID(mt->majortype, major_) && Offered() ? S_OK : S_FALSE;
    }
    // Only an output pin lists a type, and only at position 0. An input lists none, so the type of
    // a connection has to come from the output's side.
    HRESULT GetMediaType(int position, CMediaType* mt) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0 || m_dir == PINDIR_INPUT || !Offered()) return VFW_S_NO_MORE_ITEMS;
        *mt = CMediaType(&major_);
        return S_OK;
    }
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }
    // Whether the type is offered now (always, unless a subclass says otherwise).
    virtual bool Offered() { return true; }

private:
    GUID major_;
};

// --- "ASYNC Reader" -------------------------------------------------------------------

class ReaderPin final : public ChainPin, public IAsyncReader {
public:
    ReaderPin(CBaseFilter* filter, CCritSec* lock, const std::vector<uint8_t>* bytes)
        : ChainPin(filter, lock, u"Output", PINDIR_OUTPUT, MEDIATYPE_Stream), bytes_(bytes) {}

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (ppv && IsEqualIID(riid, IID_IAsyncReader))
            return GetInterface(static_cast<IAsyncReader*>(this), ppv);
        return CBasePin::NonDelegatingQueryInterface(riid, ppv);
    }
    // IPin and IAsyncReader both declare these two calls. ChainPin's versions override only
    // IPin's, so without these the IAsyncReader ones would stay pure and the class abstract.
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }

    // IAsyncReader: the next filter reads the bytes itself, synchronously.
    HRESULT RequestAllocator(IMemAllocator*, ALLOCATOR_PROPERTIES*, IMemAllocator**) override {
        return E_NOTIMPL;
    }
    HRESULT Request(IMediaSample*, DWORD_PTR) override { return E_NOTIMPL; }
    HRESULT WaitForNext(DWORD, IMediaSample**, DWORD_PTR*) override { return E_NOTIMPL; }
    HRESULT SyncReadAligned(IMediaSample*) override { return E_NOTIMPL; }
    // A read that runs past the end is cut short and gives S_FALSE. With 100 bytes loaded, 20
    // bytes from position 90 copy 10; from position 150 nothing is copied. A length of 0 is S_OK,
    // even with a null buffer.
    HRESULT SyncRead(LONGLONG pos, LONG length, BYTE* buffer) override {
        if (pos < 0 || length < 0) return E_INVALIDARG;
        if (length > 0 && !buffer) return E_POINTER;
        size_t size = bytes_->size();
        // The comparison is made in 64 bits before narrowing to size_t, so a huge position is
        // clamped to the end instead of wrapping round to a valid offset.
        size_t from = static_cast<uint64_t>(pos) < size ? static_cast<size_t>(pos) : size;
        size_t n = std::min(static_cast<size_t>(length), size - from);
        if (n) std::memcpy(buffer, bytes_->data() + from, n);
        return n == static_cast<size_t>(length) ? S_OK : S_FALSE;
    }
    // Both figures are the same because the whole file is in memory by the time there is anything
    // to read.
    HRESULT Length(LONGLONG* total, LONGLONG* available) override {
        if (!total || !available) return E_POINTER;
        *total = *available = static_cast<LONGLONG>(bytes_->size());
        return S_OK;
    }

private:
    const std::vector<uint8_t>* bytes_;  // the filter's, fixed once loaded
};

class AsyncReader final : public CBaseFilter, public IFileSourceFilter {
public:
    AsyncReader()
        : CBaseFilter(u"ASYNC Reader", nullptr, &lock_, CLSID_AsyncReader),
          pin_(this, &lock_, &bytes_) {}

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (ppv && IsEqualIID(riid, IID_IFileSourceFilter))
            return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }

    HRESULT Load(LPCWSTR file, const AM_MEDIA_TYPE*) override {
        if (!file) return E_POINTER;
        CAutoLock lock(&lock_);
        // A filter loads one file in its life, and only before its pin is connected, so the bytes
        // the pin reads without a lock do not change under a reader. A non-empty file_ is the mark
        // of a finished load.
        if (!file_.empty() || pin_.IsConnected()) return E_UNEXPECTED;
        auto data = storage::load_file(file, kMaxCaptionBytes);
        if (!data) {
            // The video plays on without this file's captions; the log says why.
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_TOO_LARGE)
                log_line("Media",
                         "Captions off: %s is larger than the %zu MiB a caption file may be",
                         to_utf8(file).c_str(), kMaxCaptionBytes >> 20);
            else
                log_line("Media", "Captions off: %s cannot be read (error %u)",
                         to_utf8(file).c_str(), static_cast<unsigned>(error));
            return HRESULT_FROM_WIN32(error);
        }
        // Both are set only once the read has succeeded; a failed load leaves file_ empty, so Load
        // can be called again.
        bytes_ = std::move(*data);
        file_ = file;
        return S_OK;
    }
    HRESULT GetCurFile(LPWSTR* name, AM_MEDIA_TYPE* mt) override {
        if (!name) return E_POINTER;
        CAutoLock lock(&lock_);
        *name = nullptr;
        if (file_.empty()) return E_FAIL;
        // The copy passes to the caller, who frees it with CoTaskMemFree. size() leaves out the
        // terminator, hence the extra character: a five-character name takes 6 * 2 = 12 bytes.
        auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((file_.size() + 1) * sizeof(WCHAR)));
        if (!copy) return E_OUTOFMEMORY;
        std::copy(file_.begin(), file_.end(), copy);
        copy[file_.size()] = 0;
        *name = copy;
        if (mt) {
            *mt = AM_MEDIA_TYPE{};
            mt->majortype = MEDIATYPE_Stream;
        }
        return S_OK;
    }

private:
    CCritSec lock_;
    std::vector<uint8_t> bytes_;
    std::u16string file_;
    // Declared after lock_ and bytes_, whose addresses it keeps, so it is destroyed before them.
    ReaderPin pin_;
};

// --- "TCC Caption Parser" -------------------------------------------------------------

class CaptionParser;

// Pulls the whole file into the parser at the moment of connection; nothing is read later. parser_
// is a plain back pointer to the filter that has this pin as a member.
class ParserInput final : public ChainPin {
public:
    ParserInput(CaptionParser* parser, CCritSec* lock);
    HRESULT CompleteConnect(IPin* peer) override;
    HRESULT BreakConnect() override;

private:
    CaptionParser* parser_;
};

// No samples leave this pin. The connected filter asks it for ICaptionLines and then looks up the
// line for a time whenever it needs one.
class ParserOutput final : public ChainPin, public ICaptionLines {
public:
    ParserOutput(CaptionParser* parser, CCritSec* lock);
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (ppv && IsEqualIID(riid, IID_ICaptionLines))
            return GetInterface(static_cast<ICaptionLines*>(this), ppv);
        return CBasePin::NonDelegatingQueryInterface(riid, ppv);
    }
    // Offered only with lines to give, so a file without any cannot be rendered.
    bool Offered() override;
    std::u16string LineAt(REFERENCE_TIME t, DWORD* version) override;

private:
    CaptionParser* parser_;
};

// Keeps the raw bytes beside the parsed cues, so a new type or code page can be applied at any
// time without reading the file again. lock_ serves the base class and the pins; mu_ guards the
// caption data, which LineAt may want while settings are being changed.
class CaptionParser final : public CBaseFilter, public ITCCaptionParser {
public:
    CaptionParser()
        : CBaseFilter(kCaptionParserName, nullptr, &lock_, CLSID_TCCCAPTIONPARSER),
          in_(this, &lock_),
          out_(this, &lock_) {}

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (ppv && IsEqualIID(riid, IID_ITCCaptionParser))
            return GetInterface(static_cast<ITCCaptionParser*>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    int GetPinCount() override { return 2; }
    // The cast gives both arms of the conditional a common type, as ParserInput and ParserOutput
    // are unrelated pointers otherwise.
    CBasePin* GetPin(int n) override {
        return n == 0 ? static_cast<CBasePin*>(&in_) : n == 1 ? &out_ : nullptr;
    }

    HRESULT SetCaptionType(DWORD type) override {
        // Ssa is the highest value taken. Because type is unsigned, -1 is refused too, so once a
        // type has been set the parser does not go back to telling it from the content.
        if (type > static_cast<DWORD>(captions::Kind::Ssa)) return E_INVALIDARG;
        std::lock_guard guard(mu_);
        kind_ = static_cast<int>(type);
        reparse();
        return S_OK;
    }
    HRESULT SetDuration(double seconds) override {
        std::lock_guard guard(mu_);
        duration_ = seconds;
        return S_OK;
    }
    // The renderer follows each frame's media time, so a seek needs nothing more here.
    HRESULT SetPosition(LONGLONG media_time) override {
        std::lock_guard guard(mu_);
        position_ = media_time;
        return S_OK;
    }
    HRESULT SetCodePage(DWORD code_page) override {
        std::lock_guard guard(mu_);
        code_page_ = code_page;
        reparse();
        return S_OK;
    }

    // Replaces the file's bytes and parses them with the type and code page set so far. Settings
    // made before the connection therefore apply, and an empty string drops the file's text.
    void take(std::string bytes) {
        std::lock_guard guard(mu_);
        raw_ = std::move(bytes);
        reparse();
    }
    bool has_lines() {
        std::lock_guard guard(mu_);
        return !cues_.empty();
    }
    // The version is read under the same lock as the line, so the pair belongs to one parse.
    // Between two cues the line is empty, but the version is still filled in.
    std::u16string line_at(REFERENCE_TIME t, DWORD* version) {
        std::lock_guard guard(mu_);
        if (version) *version = version_;
        const captions::Cue* cue = captions::cue_at(cues_, t);
        return cue ? cue->text : std::u16string();
    }

private:
    // Call with mu_ held; it is not recursive, so this must not lock it again. Each caller changes
    // one input (raw_, kind_ or code_page_) and then rebuilds all the cues from the three.
    void reparse() {
        std::u16string text = captions::decode(raw_, code_page_);
        // May hold the cast of -1 for a moment; the block below replaces it before parse() sees
        // it. Ssa is not guessed there, so it is used only after SetCaptionType.
        captions::Kind kind = static_cast<captions::Kind>(kind_);
        // Before the type is set, the content tells SAMI from SubRip.
        if (kind_ < 0) {
            kind = text.find(u"<SYNC") != std::u16string::npos ||
                           text.find(u"<sync") != std::u16string::npos
                       ? captions::Kind::Sami
                       : captions::Kind::SubRip;
        }
        cues_ = captions::parse(kind, text);
        // Tells a renderer that the cues were rebuilt, even when the text for the current time
        // reads the same as before.
        ++version_;
    }

    CCritSec lock_;
    ParserInput in_;
    ParserOutput out_;
    std::mutex mu_;
    std::string raw_;
    // Negative until SetCaptionType is called, which makes reparse() go by the content.
    int kind_ = -1;
    DWORD code_page_ = 0;
    double duration_ = 0;
    LONGLONG position_ = 0;
    std::vector<captions::Cue> cues_;
    DWORD version_ = 0;
};

ParserInput::ParserInput(CaptionParser* parser, CCritSec* lock)
    : ChainPin(parser, lock, u"Input", PINDIR_INPUT, MEDIATYPE_Stream), parser_(parser) {}

// The media type only says that the peer is a stream; this asks for IAsyncReader as well, since
// the file is pulled in one synchronous read. Any failure leaves the parser's data as it was.
HRESULT ParserInput::CompleteConnect(IPin* peer) {
    HRESULT hr = CBasePin::CompleteConnect(peer);
    if (FAILED(hr)) return hr;
    ComPtr<IAsyncReader> reader;
    if (FAILED(peer->QueryInterface(IID_IAsyncReader, reader.put_void())) || !reader)
        return VFW_E_NO_INTERFACE;
    LONGLONG total = 0, available = 0;
    // The same limit as the reader's, checked again because the peer can be another filter. It
    // also keeps the narrowing to LONG below exact: 4 MiB is 4194304.
    if (FAILED(reader->Length(&total, &available)) || total < 0 ||
        static_cast<uint64_t>(total) > kMaxCaptionBytes)
        return VFW_E_TYPE_NOT_ACCEPTED;
    std::string bytes(static_cast<size_t>(total), '\0');
    // Only S_OK will do: a short read returns S_FALSE, which is not a failure code but would leave
    // zeros at the end of the text. An empty file skips the read.
    if (total && reader->SyncRead(0, static_cast<LONG>(total),
                                  reinterpret_cast<BYTE*>(bytes.data())) != S_OK)
        return VFW_E_TYPE_NOT_ACCEPTED;
    parser_->take(std::move(bytes));
    return S_OK;
}

HRESULT ParserInput::BreakConnect() {
    // Handing over nothing drops the old file's bytes and bumps the version, so a later connection
    // starts from its own file.
    parser_->take({});
    return CBasePin::BreakConnect();
}

ParserOutput::ParserOutput(CaptionParser* parser, CCritSec* lock)
    : ChainPin(parser, lock, u"Output", PINDIR_OUTPUT, MEDIATYPE_Text), parser_(parser) {}

bool ParserOutput::Offered() {
    return parser_->has_lines();
}

std::u16string ParserOutput::LineAt(REFERENCE_TIME t, DWORD* version) {
    return parser_->line_at(t, version);
}

// --- "TCC Caption Renderer" -----------------------------------------------------------

// A line in white with a black outline at the bottom of a width x height box, as ARGB
// rows (alpha 0 where nothing is drawn); `top` is the first drawn row, rows the height.
std::vector<uint32_t> draw_line(const std::u16string& text, int width, int height,
                                const LOGFONTW& font, int* top) {
    constexpr uint32_t kClear = 0x00010203;  // a colour neither the text nor its outline has
    constexpr int kMargin = 12, kOutline = 2;
    std::vector<uint32_t> out;
    *top = 0;
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = width;
    // A negative height makes the bitmap top-down: row 0 is the top one, and pixel (x, y) is px[y
    // * width + x]. At 32 bits a pixel the rows have no padding.
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HFONT hfont = CreateFontIndirectW(&font);
    if (dc && bitmap && bits && hfont) {
        auto* px = static_cast<uint32_t*>(bits);
        // The fill cannot be 0, because the black outline is drawn as 0 and could not then be told
        // from untouched pixels.
        std::fill(px, px + size_t(width) * size_t(height), kClear);
        HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
        HGDIOBJ old_font = SelectObject(dc, hfont);
        SetBkMode(dc, TRANSPARENT);
        // DT_NOPREFIX draws an ampersand as it is instead of underlining the letter after it.
        const UINT format = DT_CENTER | DT_WORDBREAK | DT_NOPREFIX;
        RECT box{kMargin, 0, width - kMargin, height};
        RECT measure = box;
        // DT_CALCRECT draws nothing; it sets the height the text takes when wrapped to the box's
        // width.
        DrawTextW(dc, text.c_str(), -1, &measure, format | DT_CALCRECT);
        LONG text_height = measure.bottom - measure.top;
        // In a box 480 high, a text of 60 goes from 480 - 12 - 60 = 408 to 468. A text taller than
        // the box starts at row 0, so its end is cut off rather than its beginning.
        box.top = std::max<LONG>(0, height - kMargin - text_height);
        box.bottom = box.top + text_height;
        SetTextColor(dc, RGB(0, 0, 0));
        // The offsets are -2, 0 and 2 each way. Leaving out the centre gives eight black copies
        // round the text, and the white one drawn last covers their middle.
        for (int dy = -kOutline; dy <= kOutline; dy += kOutline)
            for (int dx = -kOutline; dx <= kOutline; dx += kOutline) {
                if (!dx && !dy) continue;
                RECT r{box.left + dx, box.top + dy, box.right + dx, box.bottom + dy};
                DrawTextW(dc, text.c_str(), -1, &r, format);
            }
        SetTextColor(dc, RGB(255, 255, 255));
        DrawTextW(dc, text.c_str(), -1, &box, format);
        // The old objects go back in first, as GDI does not delete a bitmap or font properly while
        // a device context has it selected.
        SelectObject(dc, old_font);
        SelectObject(dc, old_bitmap);
        // Only the rows that were drawn on go to the screen.
        int first = height, last = -1;
        // Each row is searched only up to its first drawn pixel. Going downwards, first stays at
        // the earliest such row and last moves on to the latest.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (px[size_t(y) * width + x] != kClear) {
                    first = std::min(first, y);
                    last = y;
                    break;
                }
        // With nothing drawn, last is still -1 and out stays empty, the same result as when a GDI
        // object could not be made. Callers treat both as no caption.
        if (last >= first) {
            *top = first;
            // Rows 406 to 455 at a width of 800 give 50 * 800 = 40000 pixels. They lie next to
            // each other in the bitmap, so one index runs through them all.
            out.resize(size_t(last - first + 1) * size_t(width));
            for (size_t i = 0; i < out.size(); ++i) {
                uint32_t p = px[size_t(first) * width + i];
                // GDI text does not set the top byte, so a drawn pixel needs its alpha put in here
                // to be opaque.
                out[i] = p == kClear ? 0u : (0xFF000000u | (p & 0xFFFFFFu));
            }
        }
    }
    if (hfont) DeleteObject(hfont);
    if (bitmap) DeleteObject(bitmap);
    if (dc) DeleteDC(dc);
    return out;
}

class CaptionRenderer;

class RendererInput final : public ChainPin {
public:
    RendererInput(CaptionRenderer* renderer, CCritSec* lock);
    HRESULT CompleteConnect(IPin* peer) override;
    HRESULT BreakConnect() override;

private:
    CaptionRenderer* renderer_;
};

// Attached while overlay_ is set: the video renderer then calls OnFrame, which looks up the line
// and redraws only on a change. mu_ guards the state that setters, connections and frames share.
// It is not held across calls to the parser, FrameTime or SetFrameListener, which may take locks
// of their own or call back.
class CaptionRenderer final : public CBaseFilter,
                              public ITCCaptionRenderer,
                              public ICaptionShown,
                              public FrameListener {
public:
    CaptionRenderer()
        : CBaseFilter(kCaptionRendererName, nullptr, &lock_, CLSID_TCCCAPTIONRENDERER),
          in_(this, &lock_) {
        font_.lfHeight = 28;
        font_.lfWeight = 400;
        // Smoothed edges would mix with the near-black fill, and draw_line would make those mixed
        // pixels fully opaque.
        font_.lfQuality = NONANTIALIASED_QUALITY;
    }
    ~CaptionRenderer() override { detach(); }

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (ppv && IsEqualIID(riid, IID_ITCCaptionRenderer))
            return GetInterface(static_cast<ITCCaptionRenderer*>(this), ppv);
        if (ppv && IsEqualIID(riid, IID_ICaptionShown))
            return GetInterface(static_cast<ICaptionShown*>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &in_ : nullptr; }

    // Running or paused, the renderer follows the video renderer's frames.
    HRESULT Pause() override {
        HRESULT hr = CBaseFilter::Pause();
        // Run does the same; whichever comes second finds overlay_ set and returns at once.
        if (SUCCEEDED(hr)) attach();
        return hr;
    }
    HRESULT Run(REFERENCE_TIME start) override {
        HRESULT hr = CBaseFilter::Run(start);
        if (SUCCEEDED(hr)) attach();
        return hr;
    }
    HRESULT Stop() override {
        // Detached first, so that no frame draws a caption once the filter has stopped.
        detach();
        return CBaseFilter::Stop();
    }
    HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override {
        // A null graph means the filter is being taken out, so it lets go of the video renderer
        // while it is still a member.
        if (!graph) detach();
        return CBaseFilter::JoinFilterGraph(graph, name);
    }

    // ITCCaptionRenderer
    HRESULT SetOwnerWindow(HWND owner) override {
        return change([&] { owner_ = owner; });
    }
    HRESULT SetRect(RECT* rect) override {
        if (!rect) return E_POINTER;
        // Each side must be 1 to 4096. draw_line makes a bitmap of the whole rectangle, so the
        // limit caps it at 4096 * 4096 * 4 bytes, or 64 MiB.
        if (rect->right - rect->left <= 0 || rect->bottom - rect->top <= 0 ||
            rect->right - rect->left > 4096 || rect->bottom - rect->top > 4096)
            return E_INVALIDARG;
        return change([&] { rect_ = *rect; });
    }
    // The colour of the picture's window; 0 (the player's while the video is locked)
    // shows no caption.
    HRESULT SetKeyColor(COLORREF key) override {
        return change([&] { key_ = key; });
    }
    HRESULT SetFont(LOGFONTW* font) override {
        if (!font) return E_POINTER;
        return change([&] { font_ = *font; });
    }
    HRESULT SetOption(DWORD value) override {
        std::lock_guard guard(mu_);
        option_ = value;
        return S_OK;
    }

    // The line that was really drawn, not the one that is due: empty while the key colour is 0 or
    // when drawing gave no pixels.
    std::u16string ShownLine() override {
        std::lock_guard guard(mu_);
        return on_screen_;
    }

    void OnFrame(REFERENCE_TIME t) override {
        ComPtr<ICaptionLines> lines;
        {
            // Only the pointer is taken under mu_. The copy keeps the lines alive through a
            // disconnection, and LineAt runs without mu_, so this mutex and the parser's are never
            // held together.
            std::lock_guard guard(mu_);
            lines = lines_;
        }
        DWORD version = 0;
        // Without a parser, or with a negative time, the line is empty and the version 0, which
        // takes away a caption still showing.
        std::u16string line = lines && t >= 0 ? lines->LineAt(t, &version) : std::u16string();
        std::lock_guard guard(mu_);
        // The owner window may have moved (another picture-in-picture layout).
        POINT at = screen_origin();
        // Drawing is costly, so a cue that stays up for 60 frames is drawn on the first only,
        // unless the cues, a setting or the window's place changes. overlay_ is tested here, under
        // the lock, because detach() may have run since the frame came in.
        if (!overlay_ ||
            (!stale_ && line == line_ && version == version_ && at.x == at_.x && at.y == at_.y))
            return;
        stale_ = false;
        line_ = line;
        version_ = version;
        at_ = at;
        show();
    }

    // Called with null on disconnection. There is no redraw here; stale_ makes the next frame do
    // it.
    void connected(ComPtr<ICaptionLines> lines) {
        std::lock_guard guard(mu_);
        lines_ = std::move(lines);
        stale_ = true;
    }

private:
    // Applies a setting under mu_ and marks the picture stale, then redraws at once, so a change
    // shows even when paused and no new frame comes. refresh() must come after the lock is
    // released, because OnFrame takes mu_ itself.
    template <class F>
    HRESULT change(F&& set) {
        {
            std::lock_guard guard(mu_);
            set();
            stale_ = true;
        }
        refresh();
        return S_OK;
    }

    // Draws line_ over the picture, or takes it away (mu_ held).
    void show() {
        // Cleared first and set again only after SetOverlay, so each early return leaves ShownLine
        // empty.
        on_screen_.clear();
        if (line_.empty() || key_ == 0) {
            overlay_->ClearOverlay();
            return;
        }
        POINT at = at_;
        int width = rect_.right - rect_.left, height = rect_.bottom - rect_.top;
        int top = 0;
        std::vector<uint32_t> rows = draw_line(line_, width, height, font_, &top);
        if (rows.empty()) {
            overlay_->ClearOverlay();
            return;
        }
        // The row count comes back from the size: 40000 pixels at a width of 800 are 50 rows. They
        // are placed top rows below the rectangle's corner, as the empty rows above were left out.
        overlay_->SetOverlay(rows.data(), width, static_cast<int>(rows.size() / size_t(width)),
                             POINT{at.x, at.y + top});
        on_screen_ = line_;
    }

    // Where the rectangle's corner is on the screen (mu_ held).
    POINT screen_origin() {
        // With an owner, the rectangle is in that window's client coordinates; without one it is
        // taken as screen coordinates already.
        POINT at{rect_.left, rect_.top};
        if (owner_) ClientToScreen(owner_, &at);
        return at;
    }

    // Repeats the current frame's time through OnFrame. Not attached, it does nothing, and stale_
    // stays set for a later frame.
    void refresh() {
        ComPtr<IVideoOverlay> overlay;
        {
            std::lock_guard guard(mu_);
            overlay = overlay_;
        }
        if (overlay) OnFrame(overlay->FrameTime());
    }

    // Finds the graph's video renderer and follows its frames.
    void attach() {
        ComPtr<IVideoOverlay> overlay;
        {
            std::lock_guard guard(mu_);
            // Already following a renderer, or not in a graph: nothing to do.
            if (overlay_ || !m_pGraph) return;
            for (const char16_t* name : {kVideoRendererName, kVideoRendererAltName}) {
                ComPtr<IBaseFilter> video;
                // A filter found by name but without IVideoOverlay does not end the search; the
                // other name is still tried.
                if (SUCCEEDED(m_pGraph->FindFilterByName(name, video.put())) && video &&
                    (overlay = video.as<IVideoOverlay>()))
                    break;
            }
            // overlay_ stays null, so the next Pause or Run looks again.
            if (!overlay) return;
            overlay_ = overlay;
            stale_ = true;
        }
        overlay->SetFrameListener(this);
        // Draws for the frame already on display, without waiting for the next.
        refresh();
    }

    void detach() {
        ComPtr<IVideoOverlay> overlay;
        {
            // OnFrame keeps mu_ while it draws, so this waits for a drawing under way. Later
            // frames find overlay_ empty and return, and the ClearOverlay below therefore removes
            // the last caption for good.
            std::lock_guard guard(mu_);
            overlay = std::move(overlay_);
            on_screen_.clear();
        }
        if (!overlay) return;
        overlay->SetFrameListener(nullptr);  // not under mu_: a frame may be calling in
        overlay->ClearOverlay();
    }

    CCritSec lock_;
    RendererInput in_;
    std::mutex mu_;
    ComPtr<ICaptionLines> lines_;
    ComPtr<IVideoOverlay> overlay_;
    HWND owner_ = nullptr;
    RECT rect_{0, 0, 800, 480};
    COLORREF key_ = RGB(0x10, 0, 0x10);
    LOGFONTW font_{};
    DWORD option_ = 0;
    // Forces the next OnFrame to draw even if line, version and place are unchanged, as after a
    // new font or rectangle.
    bool stale_ = true;
    std::u16string line_;
    DWORD version_ = 0;
    std::u16string on_screen_;
    POINT at_{};
};

RendererInput::RendererInput(CaptionRenderer* renderer, CCritSec* lock)
    : ChainPin(renderer, lock, u"Input", PINDIR_INPUT, MEDIATYPE_Text), renderer_(renderer) {}

// The text type alone is not enough: the peer must also give ICaptionLines, since lines are asked
// for by time and not delivered as samples.
HRESULT RendererInput::CompleteConnect(IPin* peer) {
    HRESULT hr = CBasePin::CompleteConnect(peer);
    if (FAILED(hr)) return hr;
    ComPtr<ICaptionLines> lines;
    if (FAILED(peer->QueryInterface(IID_ICaptionLines, lines.put_void())) || !lines)
        return VFW_E_NO_INTERFACE;
    renderer_->connected(std::move(lines));
    return S_OK;
}

HRESULT RendererInput::BreakConnect() {
    // Null lines make the next frame's line empty, which clears the caption.
    renderer_->connected({});
    return CBasePin::BreakConnect();
}

}  // namespace

// Each CLSID here is the one the class passes to CBaseFilter; keep the two alike, or a filter
// would report another class than the one it was created by.
void register_caption_filters() {
    register_soc_class(CLSID_AsyncReader, create_soc<new_soc<AsyncReader>>);
    register_soc_class(CLSID_TCCCAPTIONPARSER, create_soc<new_soc<CaptionParser>>);
    register_soc_class(CLSID_TCCCAPTIONRENDERER, create_soc<new_soc<CaptionRenderer>>);
}

}  // namespace ce::media
