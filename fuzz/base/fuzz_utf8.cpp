// UTF-8 from outside (file names, logs) into UTF-16 and back never crashes, and valid
// output survives a second round trip unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ce/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    std::u16string wide = ce::from_utf8(in);
    std::string back = ce::to_utf8(wide);
    if (ce::from_utf8(back) != wide) std::abort();
    return 0;
}
