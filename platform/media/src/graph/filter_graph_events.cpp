// The graph's events (IMediaEventEx and IMediaEventSink): the pipeline's bus, the event
// queue and the notify window.
#include <unistd.h>

#include "ce/debug.h"
#include "ce/error.h"
#include "ce/hub.h"
#include "ce/message.h"
#include "ce/ui_control.h"
#include "graph/filter_graph.h"

#ifndef VFW_E_INVALID_FILE_FORMAT
#define VFW_E_INVALID_FILE_FORMAT HU_VFW_E(0x22F)
#endif

namespace ce::media {
namespace {

// The HRESULT a GStreamer error stands for.
HRESULT error_result(GError* error) {
    if (!error) return E_FAIL;
    // Error codes are numbered separately in each domain, so the domain has to be matched before
    // the code means anything.
    if (error->domain == GST_STREAM_ERROR) {
        switch (error->code) {
            case GST_STREAM_ERROR_TYPE_NOT_FOUND:
            case GST_STREAM_ERROR_WRONG_TYPE:
                // This result makes RenderFile return without an error line of its own, so only
                // errors about an unrecognised type should map to it.
                return VFW_E_UNKNOWN_FILE_TYPE;
            case GST_STREAM_ERROR_CODEC_NOT_FOUND:
            case GST_STREAM_ERROR_NOT_IMPLEMENTED:
                return VFW_E_UNSUPPORTED_STREAM;
            default:
                return VFW_E_INVALID_FILE_FORMAT;
        }
    }
    if (error->domain == GST_RESOURCE_ERROR) {
        switch (error->code) {
            case GST_RESOURCE_ERROR_NOT_FOUND:
                return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
            case GST_RESOURCE_ERROR_READ:
            case GST_RESOURCE_ERROR_SEEK:
                return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
            default:
                return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
        }
    }
    // Reached by errors of the remaining domains, such as GStreamer's core and library ones.
    return VFW_E_RUNTIME_ERROR;
}

}  // namespace

// --- events --------------------------------------------------------------------------

GstBusSyncReply FilterGraph::on_bus(GstBus*, GstMessage* message, gpointer data) {
    // Runs on the thread that posted the message, often a streaming thread. It must not take mu_:
    // a build or RemoveFilter may hold that lock while waiting for the pipeline, and both sides
    // would then wait for each other.
    auto* self = static_cast<FilterGraph*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS:
            // The exchange lets one end of stream through; repeats queue no second EC_COMPLETE
            // while the flag stays set.
            if (!self->eos_posted_.exchange(true)) self->events_.push(EC_COMPLETE, S_OK, 0);
            break;
        case GST_MESSAGE_ERROR: {
            GError* error = nullptr;
            gchar* debug = nullptr;
            gst_message_parse_error(message, &error, &debug);
            HRESULT hr = error_result(error);
            std::string text = std::string(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))) + ": " +
                               (error ? error->message : "");
            bool first, told = false;
            {
                std::lock_guard guard(self->error_mu_);
                // One fault often makes several elements report errors. Only the first sets the
                // stored result and queues EC_ERRORABORT, and the later ones are at most logged.
                first = SUCCEEDED(self->stream_error_);
                if (first) self->stream_error_ = hr;
                // A build tells its own outcome, with the first error's text.
                if (self->building_) {
                    told = true;
                    // Only the first text is kept, as it is the likeliest to name the cause;
                    // RenderFile logs it when the build ends.
                    if (self->build_error_.empty()) self->build_error_ = text;
                }
            }
            if (!told)
                log_line("Media", "ERROR: %s (0x%08X)", text.c_str(), static_cast<unsigned>(hr));
            if (first) self->events_.push(EC_ERRORABORT, hr, 0);
            // The parse call returned copies, so both the error and the debug string are released
            // here.
            g_clear_error(&error);
            g_free(debug);
            hub::notify();
            break;
        }
        case GST_MESSAGE_ASYNC_DONE:
            hub::notify();
            break;
        default:
            break;
    }
    // A sync handler that drops a message owns it: kept, it would hold its source (the
    // pipeline and its elements, with their buses' descriptors) for good.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

// Takes no graph lock, so a filter can report an event from a streaming thread while a build holds
// mu_.
HRESULT FilterGraph::Notify(LONG code, LONG_PTR p1, LONG_PTR p2) {
    events_.push(code, p1, p2);
    return S_OK;
}

HRESULT FilterGraph::GetEvent(LONG* code, LONG_PTR* p1, LONG_PTR* p2, LONG timeout_ms) {
    if (!code || !p1 || !p2) return E_POINTER;
    EventQueue::Event e{};
    // A negative timeout, such as -1, waits without limit, and 0 asks only for what is already
    // queued. mu_ is not held, so a long wait does not block the rest of the graph.
    DWORD t = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
    if (!events_.take(e, t)) {
        *code = 0;
        *p1 = *p2 = 0;
        // The outputs were zeroed first, so a caller that ignores the result does not read an old
        // event again.
        return E_ABORT;
    }
    *code = e.code;
    *p1 = e.param1;
    *p2 = e.param2;
    return S_OK;
}

HRESULT FilterGraph::WaitForCompletion(LONG timeout_ms, LONG* code) {
    if (!code) return E_POINTER;
    DWORD t = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
    // A timeout gives E_ABORT, the same result as an empty queue in GetEvent.
    return events_.wait_completion(t, *code) ? S_OK : E_ABORT;
}

HRESULT FilterGraph::SetNotifyWindow(OAHWND hwnd, LONG message, LONG_PTR instance) {
    // The window is kept twice: here for PostRegisteredMessage and in the queue for event notices.
    // Both have to change together.
    notify_hwnd_ = reinterpret_cast<HWND>(hwnd);
    events_.set_window(reinterpret_cast<HWND>(hwnd), static_cast<UINT>(message), instance);
    return S_OK;
}

HRESULT FilterGraph::SetNotifyFlags(LONG flags) {
    if (flags != 0 && flags != 1) return E_INVALIDARG;
    notify_flags_ = flags;
    return S_OK;
}

HRESULT FilterGraph::GetNotifyFlags(LONG* flags) {
    if (!flags) return E_POINTER;
    *flags = notify_flags_;
    return S_OK;
}

void FilterGraph::PostRegisteredMessage(LPCWSTR name, WPARAM wParam, LPARAM lParam) {
    // Called on streaming threads while the graph may be building: no graph lock here.
    UINT msg = RegisterWindowMessageW(name);
    // Loaded once, so the window tested is the one posted to even if SetNotifyWindow changes it
    // meanwhile.
    HWND target = notify_hwnd_.load();
    if (target) {
        PostMessageW(target, msg, wParam, lParam);
        return;
    }
    // Without a notify window (music), the process's own top-level windows hear it.
    auto me = static_cast<uint32_t>(getpid());
    // Windows with a parent and those of other processes are passed over. With two top-level
    // windows in this process, both get the message.
    for (const auto& w : ui::control::windows())
        if (!w.parent && w.pid == me) PostMessageW(w.hwnd, msg, wParam, lParam);
}

}  // namespace ce::media
