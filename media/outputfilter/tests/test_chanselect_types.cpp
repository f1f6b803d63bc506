// Chanselect's type checks, the types it offers and puts on samples, and its transform,
// driven directly.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "chanselect_fixture.h"

namespace {

using chanselect_test::Chain;
using chanselect_test::TestSample;
using mediatest::pcm_type;

const WAVEFORMATEXTENSIBLE* format_of(const CMediaType& mt) {
    return mediatest::extensible(mt);
}

TEST(ChanselectTypes, AFreshFilterOffersOneExtensibleTypeOfItsInput) {
    Chain c({pcm_type(2, 44100, 16)});
    ASSERT_EQ(c.connect(), S_OK);
    CMediaType offered;
    ASSERT_EQ(c.filter->GetMediaType(0, &offered), S_OK);
    EXPECT_EQ(offered.majortype, MEDIATYPE_Audio);
    EXPECT_EQ(offered.subtype, MEDIASUBTYPE_PCM);
    EXPECT_EQ(offered.formattype, FORMAT_WaveFormatEx);
    ASSERT_EQ(offered.cbFormat, 40u);
    const WAVEFORMATEXTENSIBLE* w = format_of(offered);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Format.nChannels, 2);
    EXPECT_EQ(w->Format.nSamplesPerSec, 44100u);
    EXPECT_EQ(w->Format.nBlockAlign, 4);
    EXPECT_EQ(w->Format.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(w->Format.wBitsPerSample, 16);
    EXPECT_EQ(w->Format.cbSize, 22);
    EXPECT_EQ(w->Samples.wValidBitsPerSample, 16);
    EXPECT_EQ(w->dwChannelMask, 0x0Cu);
    EXPECT_EQ(w->SubFormat, KSDATAFORMAT_SUBTYPE_PCM);
    CMediaType more;
    EXPECT_EQ(c.filter->GetMediaType(1, &more), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(c.filter->GetMediaType(-1, &more), E_INVALIDARG);

    // The renderer's connection is that type.
    EXPECT_TRUE(c.sink->pin().CurrentMediaType() == offered);
}

TEST(ChanselectTypes, TheSelectionNamesTheMask) {
    Chain c({pcm_type(2, 48000, 16)});
    ASSERT_EQ(c.connect(), S_OK);
    const std::pair<int, DWORD> cases[] = {{1, 0x0C}, {2, 0x30}, {3, 0x03},
                                           {0, 0x03}, {4, 0xC0}, {-7, 0x03}};
    for (auto [selection, mask] : cases) {
        ASSERT_EQ(c.control()->SetSelection(selection), S_OK);
        int back = 99;
        ASSERT_EQ(c.control()->GetSelection(&back), S_OK);
        EXPECT_EQ(back, selection);
        CMediaType mt;
        ASSERT_EQ(c.filter->GetMediaType(0, &mt), S_OK);
        EXPECT_EQ(format_of(mt)->dwChannelMask, mask) << "selection " << selection;
    }
}

TEST(ChanselectTypes, InputChecksRefuseOtherTypesAndRememberTheShape) {
    Chain c({pcm_type(2, 48000, 16)});
    CChanselectFilter* f = c.filter;
    CMediaType video(&MEDIATYPE_Video);
    EXPECT_EQ(f->CheckInputType(&video), VFW_E_TYPE_NOT_ACCEPTED);
    CMediaType mp3 = pcm_type(2, 44100, 16);
    GUID other = MEDIASUBTYPE_PCM;
    other.Data1 = 0x55;
    mp3.SetSubtype(&other);
    EXPECT_EQ(f->CheckInputType(&mp3), VFW_E_TYPE_NOT_ACCEPTED);
    CMediaType bare = pcm_type(2, 44100, 16, 0);
    EXPECT_EQ(f->CheckInputType(&bare), S_OK) << "no format block";
    CMediaType stub = pcm_type(6, 96000, 16, 7);
    EXPECT_EQ(f->CheckInputType(&stub), S_OK) << "under 8 bytes counts as no format";

    // An extensible input is refused, but its shape is remembered and a change marked:
    // the mark shows as a new type on the next sample.
    CMediaType ext = pcm_type(6, 96000, 16, 40, WAVE_FORMAT_EXTENSIBLE);
    EXPECT_EQ(f->CheckInputType(&ext), VFW_E_TYPE_NOT_ACCEPTED);
    ASSERT_EQ(c.connect(), S_OK);  // the 48 kHz stereo source, the same shape as before
    CMediaType mt;
    ASSERT_EQ(f->GetMediaType(0, &mt), S_OK);  // clears the mark
    EXPECT_EQ(f->CheckInputType(&ext), VFW_E_TYPE_NOT_ACCEPTED);
    ASSERT_EQ(c.graph->run(), S_OK);
    const BYTE pcm[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(c.source->push(pcm, 8), S_OK);
    auto got = c.sink->received();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(got[0].has_type);
    EXPECT_EQ(format_of(got[0].type)->Format.nChannels, 6);
    EXPECT_EQ(format_of(got[0].type)->Format.nSamplesPerSec, 96000u);

    CMediaType text(&MEDIATYPE_Text), audio(&MEDIATYPE_Audio);
    EXPECT_EQ(f->CheckTransform(&audio, &text), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(f->CheckTransform(&text, &audio), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(f->CheckTransform(&audio, &audio), S_OK);
    c.graph->stop();
}

// Mended: an input without a format block, or with one too short for the bit depth, was
// read past its end; it offers the remembered channels and rate at 16 bits.
TEST(ChanselectTypes, AShortOrMissingInputBlockGivesTheRememberedShapeAt16Bits) {
    struct Case {
        ULONG block;
        WORD channels;
        DWORD rate;
    } cases[] = {{0, 2, 48000}, {12, 1, 22050}, {15, 1, 22050}};
    for (const Case& k : cases) {
        Chain c({pcm_type(1, 22050, 8, k.block)});
        ASSERT_EQ(c.connect(), S_OK) << k.block;
        const WAVEFORMATEXTENSIBLE* w = format_of(c.sink->pin().CurrentMediaType());
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->Format.nChannels, k.channels) << k.block;
        EXPECT_EQ(w->Format.nSamplesPerSec, k.rate) << k.block;
        EXPECT_EQ(w->Format.wBitsPerSample, 16) << k.block;
        EXPECT_EQ(w->Format.nBlockAlign, k.channels * 2) << k.block;
    }
}

// Mended: a pending change announced 16 bits over 8-bit data.
TEST(ChanselectTypes, APendingChangeKeepsTheInputsBitDepth) {
    Chain c({pcm_type(1, 22050, 8)});
    ASSERT_EQ(c.connect(), S_OK);
    EXPECT_EQ(format_of(c.sink->pin().CurrentMediaType())->Format.wBitsPerSample, 8);
    ASSERT_EQ(c.graph->run(), S_OK);
    c.control()->SetSelection(2);
    const BYTE pcm[4] = {0x80, 0x81, 0x7F, 0x80};
    ASSERT_EQ(c.source->push(pcm, 4), S_OK);
    auto got = c.sink->received();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(got[0].has_type);
    const WAVEFORMATEXTENSIBLE* w = format_of(got[0].type);
    EXPECT_EQ(w->Format.wBitsPerSample, 8);
    EXPECT_EQ(w->Format.nBlockAlign, 1);
    EXPECT_EQ(w->Format.nAvgBytesPerSec, 22050u);
    EXPECT_EQ(w->dwChannelMask, 0x30u);
    EXPECT_EQ(got[0].bytes, (std::vector<BYTE>{0x80, 0x81, 0x7F, 0x80}));
    c.graph->stop();
}

struct DirectTransform : ::testing::Test {
    DirectTransform() : c({pcm_type(2, 44100, 16)}) {
        EXPECT_EQ(c.connect(), S_OK);
        EXPECT_EQ(c.graph->run(), S_OK);
        c.sink->stops = 0;  // from here on, only what Chanselect does
        c.sink->runs = 0;
    }
    ~DirectTransform() override { c.graph->stop(); }
    TestSample* input(std::vector<BYTE> data) {
        auto* s = new TestSample(static_cast<LONG>(data.size()));
        std::memcpy(s->buffer.data(), data.data(), data.size());
        s->SetActualDataLength(static_cast<LONG>(data.size()));
        return s;
    }
    Chain c;
};

// Mended: a failed SetMediaType left the renderer stopped for good.
TEST_F(DirectTransform, AFailedTypeChangeRunsTheRendererAgainAndStaysPending) {
    TestSample* in = input({1, 2, 3, 4});
    TestSample* bad = new TestSample(16);
    bad->fail_set_type = true;
    c.control()->SetSelection(2);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(c.filter->Transform(in, bad), S_OK) << "the sample still goes on";
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[SetMediaType fail]\r\n");
    EXPECT_EQ(c.sink->stops, 1);
    EXPECT_EQ(c.sink->runs, 1);
    EXPECT_EQ(c.sink->last_run_start, 0);
    EXPECT_EQ(bad->GetActualDataLength(), 4);
    EXPECT_EQ(std::memcmp(bad->buffer.data(), in->buffer.data(), 4), 0);
    FILTER_STATE st;
    c.sink->GetState(0, &st);
    EXPECT_EQ(st, State_Running);

    TestSample* good = new TestSample(16);
    EXPECT_EQ(c.filter->Transform(in, good), S_OK);
    CMediaType keep;
    const WAVEFORMATEXTENSIBLE* w = chanselect_test::sample_format(good, keep);
    ASSERT_NE(w, nullptr) << "the change was still pending";
    EXPECT_EQ(w->dwChannelMask, 0x30u);
    EXPECT_EQ(c.sink->stops, 2);
    EXPECT_EQ(c.sink->runs, 2);

    TestSample* settled = new TestSample(16);
    EXPECT_EQ(c.filter->Transform(in, settled), S_OK);
    EXPECT_EQ(settled->set_type_calls, 0) << "nothing pending any more";
    EXPECT_EQ(c.sink->stops, 2);
    in->Release();
    bad->Release();
    good->Release();
    settled->Release();
}

// Mended: the copy trusted the output buffer to be as large as the input.
TEST_F(DirectTransform, AnOutputBufferShorterThanTheInputFailsTheSample) {
    TestSample* in = input({1, 2, 3, 4, 5, 6, 7, 8});
    TestSample* small = new TestSample(6);
    EXPECT_EQ(c.filter->Transform(in, small), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(small->buffer, std::vector<BYTE>(6, 0)) << "nothing written";
    TestSample* exact = new TestSample(8);
    EXPECT_EQ(c.filter->Transform(in, exact), S_OK);
    EXPECT_EQ(exact->buffer, in->buffer);
    in->Release();
    small->Release();
    exact->Release();
}

TEST_F(DirectTransform, TimesAndFlagsGoAcrossAndATypeTheInputCarries) {
    TestSample* in = input({9, 9});
    REFERENCE_TIME start = 500, stop = 900;
    in->SetTime(&start, &stop);
    LONGLONG ms = 10, me = 12;
    in->SetMediaTime(&ms, &me);
    in->SetSyncPoint(TRUE);
    in->SetPreroll(TRUE);
    in->SetDiscontinuity(TRUE);
    CMediaType plain = pcm_type(2, 44100, 16);
    in->SetMediaType(&plain);
    TestSample* out = new TestSample(4);
    ASSERT_EQ(c.filter->Transform(in, out), S_OK);
    REFERENCE_TIME s = 0, e = 0;
    ASSERT_EQ(out->GetTime(&s, &e), S_OK);
    EXPECT_EQ(s, 500);
    EXPECT_EQ(e, 900);
    LONGLONG a = 0, b = 0;
    ASSERT_EQ(out->GetMediaTime(&a, &b), S_OK);
    EXPECT_EQ(b, 12);
    EXPECT_EQ(out->IsSyncPoint(), S_OK);
    EXPECT_EQ(out->IsPreroll(), S_OK);
    EXPECT_EQ(out->IsDiscontinuity(), S_OK);
    AM_MEDIA_TYPE* carried = nullptr;
    ASSERT_EQ(out->GetMediaType(&carried), S_OK);
    EXPECT_EQ(carried->cbFormat, 18u);
    DeleteMediaType(carried);
    in->Release();
    out->Release();
}

// Mended: a selection made while a change was being applied was cleared with it.
TEST_F(DirectTransform, ASelectionDuringAnAppliedChangeIsNotLost) {
    TestSample* in = input({1, 2});
    TestSample* first = new TestSample(4);
    c.control()->SetSelection(2);
    // Another thread selects 4 while the type of selection 2 goes onto the sample.
    first->on_set_type = [&] { std::thread([&] { c.control()->SetSelection(4); }).join(); };
    ASSERT_EQ(c.filter->Transform(in, first), S_OK);
    CMediaType keep;
    EXPECT_EQ(chanselect_test::sample_format(first, keep)->dwChannelMask, 0x30u);

    TestSample* second = new TestSample(4);
    ASSERT_EQ(c.filter->Transform(in, second), S_OK);
    const WAVEFORMATEXTENSIBLE* w = chanselect_test::sample_format(second, keep);
    ASSERT_NE(w, nullptr) << "the later selection was lost";
    EXPECT_EQ(w->dwChannelMask, 0xC0u);
    in->Release();
    first->Release();
    second->Release();
}

// Mended: the graph's first audio renderer was stopped and run, whichever Chanselect fed.
TEST(ChanselectTypes, OnlyTheRendererItFeedsIsStoppedAndRun) {
    mediatest::Ref<mediatest::SinkFilter> clock_only(new mediatest::SinkFilter(CLSID_AudioRender));
    Chain c({pcm_type(2, 44100, 16)});
    // The clock-only renderer comes first in the graph's list.
    c.graph->RemoveFilter(c.source.get());
    c.graph->RemoveFilter(c.filter);
    c.graph->RemoveFilter(c.sink.get());
    c.graph->AddFilter(clock_only.get(), u"CLSID_AudioRender");
    c.graph->AddFilter(c.source.get(), u"source");
    c.graph->AddFilter(c.filter, u"Chanselect");
    c.graph->AddFilter(c.sink.get(), u"Audio Renderer");
    ASSERT_EQ(c.connect(), S_OK);
    ASSERT_EQ(c.graph->run(), S_OK);
    int clock_stops = clock_only->stops, clock_runs = clock_only->runs;
    c.control()->SetSelection(2);
    const BYTE pcm[4] = {1, 2, 3, 4};
    ASSERT_EQ(c.source->push(pcm, 4), S_OK);
    EXPECT_EQ(c.sink->stops, 1);
    EXPECT_EQ(c.sink->runs, 2) << "once by the graph, once around the change";
    EXPECT_EQ(clock_only->stops, clock_stops);
    EXPECT_EQ(clock_only->runs, clock_runs);
    c.graph->clear();
}

TEST(ChanselectTypes, WithoutARendererTheTypeStillGoesOnTheSample) {
    Chain c({pcm_type(2, 44100, 16)});
    mediatest::Ref<mediatest::SinkFilter> other(new mediatest::SinkFilter(CLSID_Chanselect));
    c.graph->RemoveFilter(c.sink.get());
    c.graph->AddFilter(other.get(), u"not a renderer");
    IPin* in = nullptr;
    IPin* out = nullptr;
    c.filter->FindPin(u"Input", &in);
    c.filter->FindPin(u"Output", &out);
    ASSERT_EQ(c.graph->ConnectDirect(&c.source->pin(), in, nullptr), S_OK);
    ASSERT_EQ(c.graph->ConnectDirect(out, &other->pin(), nullptr), S_OK);
    in->Release();
    out->Release();
    ASSERT_EQ(c.graph->run(), S_OK);
    c.control()->SetSelection(4);
    const BYTE pcm[4] = {1, 2, 3, 4};
    ASSERT_EQ(c.source->push(pcm, 4), S_OK);
    auto got = other->received();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(got[0].has_type);
    EXPECT_EQ(format_of(got[0].type)->dwChannelMask, 0xC0u);
    EXPECT_EQ(other->stops, 0);
    c.graph->clear();
}

TEST(ChanselectTypes, OutputBuffersMirrorTheInputAllocator) {
    Chain c({pcm_type(2, 44100, 16)}, 3000);
    c.source->buffers = 3;
    ASSERT_EQ(c.connect(), S_OK);
    ALLOCATOR_PROPERTIES in{}, out{};
    c.filter->InputPin()->Allocator()->GetProperties(&in);
    c.filter->OutputPin()->Allocator()->GetProperties(&out);
    EXPECT_EQ(in.cbBuffer, 3000);
    EXPECT_EQ(out.cBuffers, 3);
    EXPECT_EQ(out.cbBuffer, 3000);

    // A renderer that demands a larger alignment than the allocator grants is refused.
    Chain strict({pcm_type(2, 44100, 16)});
    strict.sink->requirements = ALLOCATOR_PROPERTIES{1, 1, 3, 0};
    EXPECT_TRUE(FAILED(strict.connect()));
}

}  // namespace

namespace {

// An object that aggregates Chanselect and hands out its control interface as its own.
class Outer final : public IUnknown {
public:
    Outer() {
        HRESULT hr = S_OK;
        inner_ = CChanselectFilter::CreateInstance(this, &hr);
        inner_->NonDelegatingAddRef();
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        if (IsEqualIID(riid, IID_IChanselectControl))
            return inner_->NonDelegatingQueryInterface(riid, ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        ULONG left = --refs;
        if (left == 0) {
            inner_->NonDelegatingRelease();
            delete this;
        }
        return left;
    }
    ULONG refs = 1;

private:
    CUnknown* inner_ = nullptr;
};

TEST(ChanselectTypes, AggregatedItsControlInterfaceCountsOnTheOwner) {
    LONG before = CUnknown::ObjectsActive();
    auto* outer = new Outer;
    IChanselectControl* control = nullptr;
    ASSERT_EQ(outer->QueryInterface(IID_IChanselectControl, reinterpret_cast<void**>(&control)),
              S_OK);
    EXPECT_EQ(outer->refs, 2u) << "the reference is the owner's";
    IUnknown* identity = nullptr;
    ASSERT_EQ(control->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(outer));
    identity->Release();
    EXPECT_EQ(control->SetSelection(4), S_OK);
    int selection = 0;
    control->GetSelection(&selection);
    EXPECT_EQ(selection, 4);
    control->Release();
    outer->Release();
    EXPECT_EQ(CUnknown::ObjectsActive(), before);
}

}  // namespace
