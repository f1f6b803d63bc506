// A WAV file of any bytes through the mirror client's reader: it is read or refused with a
// reason, and the samples it keeps are bytes of the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "WavFile.h"
#include "fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto file = fuzzing::scratch_dir("wav") / "input.wav";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) std::abort();
    }
    std::string why;
    auto wav = mirrorclient::read_wav(file, &why);
    if (!wav) {
        if (why.empty()) std::abort();
        return 0;
    }
    if (wav->samples.size() + 12 > size) std::abort();
    return 0;
}
