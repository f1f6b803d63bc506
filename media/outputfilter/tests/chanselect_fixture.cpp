#include "chanselect_fixture.h"

#include <unistd.h>

#include <cstring>
#include <fstream>

#include "ce/runtime.h"
#include "ce/testing.h"

namespace chanselect_test {

namespace fs = std::filesystem;

std::optional<Pcm> read_wav(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    Pcm pcm;
    bool have_fmt = false, have_data = false;
    size_t at = 12;
    while (bytes.size() - at >= 8) {
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        const BYTE* body = bytes.data() + at + 8;
        size_t left = bytes.size() - at - 8;
        if (size > left) size = static_cast<uint32_t>(left);
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= 16) {
            WAVEFORMATEX wfx{};
            std::memcpy(&wfx, body, 16);
            // WAVE_FORMAT_EXTENSIBLE files (sox writes them for 8-bit) carry PCM all the same.
            wfx.wFormatTag = WAVE_FORMAT_PCM;
            wfx.cbSize = 0;
            pcm.channels = wfx.nChannels;
            pcm.rate = wfx.nSamplesPerSec;
            pcm.bits = wfx.wBitsPerSample;
            pcm.type.SetType(&MEDIATYPE_Audio);
            pcm.type.SetSubtype(&MEDIASUBTYPE_PCM);
            pcm.type.SetFormatType(&FORMAT_WaveFormatEx);
            pcm.type.SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof wfx);
            pcm.type.SetSampleSize(wfx.nBlockAlign);
            have_fmt = true;
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            pcm.data.assign(body, body + size);
            have_data = true;
        }
        at += 8 + size + (size & 1);
    }
    if (!have_fmt || !have_data) return std::nullopt;
    return pcm;
}

bool sox(const std::vector<std::string>& args) {
    if (access("/usr/bin/sox", X_OK) != 0) return false;
    std::vector<std::string> argv{"/usr/bin/sox"};
    argv.insert(argv.end(), args.begin(), args.end());
    return ce::testing::run_program(argv).status == 0;
}

fs::path scratch_dir() {
    fs::path dir = ce::runtime::root_dir() / "chanselect-test";
    fs::create_directories(dir);
    return dir;
}

Chain::Chain(std::vector<CMediaType> source_types, LONG buffer_size)
    : source(new mediatest::SourceFilter(std::move(source_types), buffer_size)),
      sink(new mediatest::SinkFilter(CLSID_AudioRender)) {
    HRESULT hr = S_OK;
    CUnknown* made = CChanselectFilter::CreateInstance(nullptr, &hr);
    filter = static_cast<CChanselectFilter*>(made);
    filter_unknown = mediatest::Ref<CUnknown>(made);
    filter->NonDelegatingQueryInterface(IID_IChanselectControl,
                                        reinterpret_cast<void**>(&control_));
    graph = ce::com::make<mediatest::TestGraph>();
    graph->AddFilter(source.get(), u"source");
    graph->AddFilter(filter, u"Chanselect");
    graph->AddFilter(sink.get(), u"Audio Renderer");
}

Chain::~Chain() {
    if (control_) control_->Release();
    graph->clear();
}

HRESULT Chain::connect() {
    IPin* in = nullptr;
    IPin* out = nullptr;
    filter->FindPin(u"Input", &in);
    filter->FindPin(u"Output", &out);
    HRESULT hr = graph->ConnectDirect(&source->pin(), in, nullptr);
    if (SUCCEEDED(hr)) hr = graph->ConnectDirect(out, &sink->pin(), nullptr);
    in->Release();
    out->Release();
    return hr;
}

TestSample::TestSample(LONG size)
    : CMediaSample(u"test sample", nullptr, nullptr), buffer(static_cast<size_t>(size)) {
    SetPointer(buffer.data(), size);
    AddRef();
}

HRESULT TestSample::SetMediaType(AM_MEDIA_TYPE* mt) {
    ++set_type_calls;
    if (on_set_type) on_set_type();
    if (fail_set_type) return E_OUTOFMEMORY;
    return CMediaSample::SetMediaType(mt);
}

const WAVEFORMATEXTENSIBLE* sample_format(IMediaSample* sample, CMediaType& keep) {
    AM_MEDIA_TYPE* mt = nullptr;
    if (sample->GetMediaType(&mt) != S_OK || !mt) return nullptr;
    keep = *mt;
    DeleteMediaType(mt);
    return mediatest::extensible(keep);
}

}  // namespace chanselect_test
