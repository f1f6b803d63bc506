#pragma once
// Media files made at test time by real encoders (ffmpeg, lame, sox), under the unit's
// root, and the graph tests' common set-up: sound to the file backend, COM started.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <vector>
#include <filesystem>
#include <string>

#include "ce/objbase.h"
#include "ce/runtime.h"
#include "ce/text.h"

namespace mediatest {

// Runs a shell command quietly; true when it succeeded.
inline bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Makes `name` in the root with the ffmpeg arguments that follow the inputs.
inline std::u16string make_with_ffmpeg(const std::string& name, const std::string& args) {
    auto path = ce::runtime::root_dir() / name;
    if (!std::filesystem::exists(path)) {
        std::string cmd = "ffmpeg -nostdin -y -loglevel error " + args + " '" + path.string() + "'";
        if (!run(cmd)) return {};
    }
    return u"\\" + ce::from_utf8(name);
}

// A file's bytes after the first `skip` (a WAVE file's 44-byte header, say).
inline std::vector<BYTE> file_bytes(const std::filesystem::path& p, size_t skip = 0) {
    std::ifstream in(p, std::ios::binary);
    std::vector<BYTE> v((std::istreambuf_iterator<char>(in)), {});
    v.erase(v.begin(), v.begin() + static_cast<long>(std::min(skip, v.size())));
    return v;
}

inline std::filesystem::path host_path(const std::u16string& ce_path) {
    return ce::runtime::root_dir() / ce::to_utf8(ce_path.substr(1));
}

// ffmpeg inputs: a tone of `seconds`, and a test picture of `size` at 25 frames a second.
inline std::string tone(double seconds, int rate = 44100, int freq = 440) {
    return "-f lavfi -i sine=frequency=" + std::to_string(freq) +
           ":sample_rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds);
}
inline std::string picture(double seconds, const std::string& size = "320x240") {
    return "-f lavfi -i testsrc=size=" + size + ":rate=25:duration=" + std::to_string(seconds);
}

class GraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        out_ = ce::runtime::runtime_dir() / "played.pcm";
        setenv("HEADUNIT_AUDIO", "file", 1);
        setenv("HEADUNIT_AUDIO_OUT", out_.c_str(), 1);
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    }
    void TearDown() override { CoUninitialize(); }

    std::filesystem::path out_;
};

}  // namespace mediatest
