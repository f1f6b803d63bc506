/*
 * Collects a connection's bytes in pending_ and cuts whole lines from its front, one per call of
 * next, until nullopt says only an unfinished line is left.
 */
#include "ControlLines.h"

namespace unit::dev {

bool ControlLines::push(std::string_view bytes) {
    pending_.append(bytes);
    return pending_.size() <= kMaxControlPending || pending_.find('\n') != std::string::npos;
}

std::optional<std::string> ControlLines::next() {
    const size_t nl = pending_.find('\n');
    if (nl == std::string::npos) return std::nullopt;
    std::string line = pending_.substr(0, nl);
    pending_.erase(0, nl + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace unit::dev
