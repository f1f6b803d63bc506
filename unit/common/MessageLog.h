#pragma once
// The stand-ins' record of what they receive (and send): one JSON object per line, in the
// order of handling, flushed line by line so a test can read it while the program runs.
//   {"t":1234,"dir":"in","msg":"UM_APP_ACTIVE_REPORT","num":1434,"wParam":0,"lParam":1}
// t is the platform clock in ms; a WM_COPYDATA line carries "payload" (see CopyData.h).
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "ce/types.h"

namespace standin {

std::string message_line(uint64_t t_ms, std::string_view dir, UINT msg, WPARAM wParam,
                         LPARAM lParam, std::string_view payload_json = {});

class MessageLog {
public:
    // Appends to `path` (created when missing); false, logged, when it cannot be opened.
    bool open(const std::filesystem::path& path);
    bool is_open() const { return file_ != nullptr; }

    // A message received ("in") or sent ("out") now.
    void message(std::string_view dir, UINT msg, WPARAM wParam, LPARAM lParam,
                 std::string_view payload_json = {});
    // Any other event, as a ready JSON object.
    void line(const std::string& json);

private:
    struct Closer {
        void operator()(FILE* f) const { std::fclose(f); }
    };
    std::mutex mu_;
    std::unique_ptr<FILE, Closer> file_;
};

}  // namespace standin
