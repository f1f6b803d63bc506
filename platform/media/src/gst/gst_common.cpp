#include "gst/gst_common.h"

#include <mutex>
#include <set>

#include "ce/debug.h"
#include "gst/platform_clock.h"

namespace ce::media::gst {

void init() {
    static std::once_flag once;
    std::call_once(once, [] {
        GError* error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            log_line("Media", "ERROR: GStreamer does not start: %s",
                     error ? error->message : "unknown reason");
            g_clear_error(&error);
        }
    });
}

bool has_factory(const char* factory) {
    init();
    GstElementFactory* f = gst_element_factory_find(factory);
    if (!f) return false;
    gst_object_unref(f);
    return true;
}

GRef<GstElement> make_element(const char* factory, const char* name) {
    init();
    auto element = GRef<GstElement>::adopt(gst_element_factory_make(factory, name));
    if (!element) {
        static std::mutex mu;
        static std::set<std::string> reported;
        std::lock_guard guard(mu);
        if (reported.insert(factory).second)
            log_line("Media",
                     "ERROR: GStreamer element \"%s\" is missing: install the plugin package "
                     "that has it (./headunit setup)",
                     factory);
    }
    return element;
}

GstStateChangeReturn set_state_and_wait(GstElement* element, GstState state, uint64_t timeout_ms) {
    GstStateChangeReturn r = gst_element_set_state(element, state);
    if (r != GST_STATE_CHANGE_ASYNC) return r;
    return gst_element_get_state(element, nullptr, nullptr, timeout_ms * GST_MSECOND);
}

std::string message_text(GstMessage* message) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR:
            gst_message_parse_error(message, &error, &debug);
            break;
        case GST_MESSAGE_WARNING:
            gst_message_parse_warning(message, &error, &debug);
            break;
        default:
            return {};
    }
    std::string text = error ? error->message : "";
    g_clear_error(&error);
    g_free(debug);
    return text;
}

}  // namespace ce::media::gst
