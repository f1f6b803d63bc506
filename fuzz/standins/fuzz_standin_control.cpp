// The stand-ins' outside input: control lines from tests and people, and WM_COPYDATA
// records from other processes. The first byte picks the data word of the record.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ControlCommand.h"
#include "CopyData.h"
#include "JsonText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string why;
        auto cmd = standin::parse_command(text.substr(start, end - start), &why);
        if (cmd) (void)standin::json_string(cmd->target + cmd->message);
        start = end + 1;
    }
    if (size > 0) {
        auto dwData = static_cast<uintptr_t>(data[0] % 4);
        std::span<const uint8_t> record(data + 1, size - 1);
        if (auto popup = standin::decode_popup_text(dwData, record)) {
            if (popup->text.size() > 260) __builtin_trap();
        }
        (void)standin::copydata_json(dwData, record);
    }
    (void)standin::json_string(text);
    return 0;
}
