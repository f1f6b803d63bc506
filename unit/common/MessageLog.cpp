#include "MessageLog.h"

#include "ce/json.h"
#include "MessageNames.h"
#include "ce/clock.h"
#include "ce/debug.h"

namespace standin {

std::string message_line(uint64_t t_ms, std::string_view dir, UINT msg, WPARAM wParam,
                         LPARAM lParam, std::string_view payload_json) {
    ce::JsonObject o;
    o.add("t", uint64_t{t_ms})
        .add("dir", dir)
        .add("msg", message_name(msg))
        .add("num", msg)
        .add("wParam", uint64_t{wParam})
        .add("lParam", int64_t{lParam});
    if (!payload_json.empty()) o.add_raw("payload", payload_json);
    return o.str();
}

bool MessageLog::open(const std::filesystem::path& path) {
    std::lock_guard guard(mu_);
    file_.reset(std::fopen(path.c_str(), "a"));
    if (!file_) ce::log_line("Standin", "ERROR: cannot open the message log %s", path.c_str());
    return file_ != nullptr;
}

void MessageLog::message(std::string_view dir, UINT msg, WPARAM wParam, LPARAM lParam,
                         std::string_view payload_json) {
    if (!file_) return;
    line(message_line(ce::clock::now_ms(), dir, msg, wParam, lParam, payload_json));
}

void MessageLog::line(const std::string& json) {
    std::lock_guard guard(mu_);
    if (!file_) return;
    std::fputs(json.c_str(), file_.get());
    std::fputc('\n', file_.get());
    std::fflush(file_.get());
}

}  // namespace standin
