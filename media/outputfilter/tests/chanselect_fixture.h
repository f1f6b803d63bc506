#pragma once
// Chanselect between the test source and a sink that stands in for the audio renderer,
// PCM made by sox at test time, and samples that misbehave on purpose.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ChanselectFilter.h"
#include "media_test_filters.h"

namespace chanselect_test {

struct Pcm {
    CMediaType type;  // audio, PCM, the file's WAVEFORMATEX
    WORD channels = 0;
    DWORD rate = 0;
    WORD bits = 0;
    std::vector<BYTE> data;  // the file's samples as the WAV holds them
};

// The samples of a WAV file read from its fmt and data chunks.
std::optional<Pcm> read_wav(const std::filesystem::path& file);
// Runs sox with the arguments; false when it is missing or fails.
bool sox(const std::vector<std::string>& args);
// A scratch folder of this test process.
std::filesystem::path scratch_dir();

struct Chain {
    explicit Chain(std::vector<CMediaType> source_types, LONG buffer_size = 4096);
    ~Chain();
    HRESULT connect();
    IChanselectControl* control() const { return control_; }

    mediatest::Ref<mediatest::SourceFilter> source;
    mediatest::Ref<CUnknown> filter_unknown;
    CChanselectFilter* filter = nullptr;
    mediatest::Ref<mediatest::SinkFilter> sink;
    ce::com::ComPtr<mediatest::TestGraph> graph;

private:
    IChanselectControl* control_ = nullptr;
};

// A sample over its own buffer whose SetMediaType can be made to fail or to run a hook.
class TestSample final : public CMediaSample {
public:
    explicit TestSample(LONG size);
    HRESULT SetMediaType(AM_MEDIA_TYPE* mt) override;
    std::vector<BYTE> buffer;
    bool fail_set_type = false;
    std::function<void()> on_set_type;
    int set_type_calls = 0;
};

// The output sample's extensible block, or null.
const WAVEFORMATEXTENSIBLE* sample_format(IMediaSample* sample, CMediaType& keep);

}  // namespace chanselect_test
