// The link preparer's registry text comes with the program, but the parser and the writer
// take any text: it must load or be refused, and every section and value form it gives must
// go into the registry without a fault. The registry is a scratch one of this run's own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "LinkPrep.h"
#include "RegText.h"
#include "ce/storage.h"
#include "fuzz_scratch.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A unit of its own, made before the platform first looks for one, removed at the end.
    setenv("HEADUNIT_ROOT", fuzzing::scratch_dir("regtext").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();  // the program carries zero-terminated texts
    auto dict = RegTextLoad(text);
    const int applied = RegTextApply(nullptr, text.c_str());
    if ((dict != nullptr) != (applied == 1)) std::abort();  // both see the same text
    return 0;
}
