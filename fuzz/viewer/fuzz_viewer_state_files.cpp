// The viewer's state files on any bytes: a record is taken only when every check holds,
// and a taken record or folder is written back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ViewerState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> copy(data, data + size);
    auto info = leafshow::parse_manual_info(copy);
    if (info.kind == leafshow::RecordKind::Full) {
        const T_MANUAL_INFO& r = info.info;
        if (r.nDevice < 0 || r.nDevice >= leafshow::kDevices || r.nSelIndex < 0 || r.nPageRow < -1)
            __builtin_trap();
        auto again = leafshow::encode_manual_info(r);
        if (again.size() != sizeof(T_MANUAL_INFO) || std::memcmp(again.data(), data, again.size()))
            __builtin_trap();
    }
    if (auto folder = leafshow::parse_manual_path(copy)) {
        if (folder->size() >= 260) __builtin_trap();
        auto again = leafshow::encode_manual_path(*folder);
        if (leafshow::parse_manual_path(again) != folder) __builtin_trap();
    }
    return 0;
}
