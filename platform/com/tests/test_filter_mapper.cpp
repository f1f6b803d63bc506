// The filter mapper: built-in and self-registered filters, their order and matching.
#include <gtest/gtest.h>

#include "ce/com.h"
#include "ce/registry.h"

namespace {

using ce::com::FilterEntry;
using ce::com::FilterPin;
using ce::com::FilterPinType;
using ce::com::FilterQuery;

constexpr GUID kAudio{0xA0, 0, 0, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr GUID kVideo{0xB0, 0, 0, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr GUID kPcm{0xA1, 0, 0, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr GUID kMp3{0xA2, 0, 0, {1, 1, 1, 1, 1, 1, 1, 1}};

CLSID clsid(int n) {
    return CLSID{0x7E57F000u + static_cast<DWORD>(n), 0x0001, 0x0002, {3, 4, 5, 6, 7, 8, 9, 10}};
}

FilterEntry transform(int n, const char16_t* name, DWORD merit, FilterPinType in,
                      FilterPinType out) {
    FilterEntry e;
    e.clsid = clsid(n);
    e.name = name;
    e.merit = merit;
    e.pins = {FilterPin{u"Input", false, false, false, false, {in}},
              FilterPin{u"Output", true, false, false, false, {out}}};
    return e;
}

HRESULT no_create(IUnknown*, REFIID, void** ppv) {
    *ppv = nullptr;
    return E_NOTIMPL;
}

std::vector<std::u16string> names(const std::vector<FilterEntry>& list) {
    std::vector<std::u16string> out;
    for (const auto& f : list) out.push_back(f.name);
    return out;
}

TEST(FilterMapper, RegisteredEntryIsWrittenWithItsClassAndGoesWithIt) {
    FilterEntry e = transform(1, u"Decoder", 0x600000, {kAudio, kMp3}, {kAudio, kPcm});
    EXPECT_EQ(ce::com::register_filter(e), SELFREG_E_CLASS) << "no class registered yet";

    ASSERT_EQ(ce::com::register_inproc_server(e.clsid, u"Decoder", u"Decoder.dll"), S_OK);
    ASSERT_EQ(ce::com::register_filter(e), S_OK);
    auto back = ce::com::find_filter(e.clsid);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, u"Decoder");
    EXPECT_EQ(back->merit, 0x600000u);
    ASSERT_EQ(back->pins.size(), 2u);
    EXPECT_EQ(back->pins[0].name, u"Input");
    EXPECT_FALSE(back->pins[0].output);
    EXPECT_TRUE(back->pins[1].output);
    ASSERT_EQ(back->pins[0].types.size(), 1u);
    EXPECT_EQ(back->pins[0].types[0].sub, kMp3);
    EXPECT_EQ(back->pins[1].types[0].sub, kPcm);

    // A second registration replaces the entry instead of adding pins.
    e.pins.pop_back();
    ASSERT_EQ(ce::com::register_filter(e), S_OK);
    EXPECT_EQ(ce::com::find_filter(e.clsid)->pins.size(), 1u);

    ASSERT_EQ(ce::com::unregister_server(e.clsid), S_OK);
    EXPECT_FALSE(ce::com::find_filter(e.clsid));
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{7E57F001-0001-0002-0304-05060708090A}", 0,
                            KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
}

TEST(FilterMapper, LookupGivesMatchingFiltersByDescendingMerit) {
    ce::com::register_builtin_filter(
        transform(10, u"Builtin MP3", 0x600000, {kAudio, kMp3}, {kAudio, kPcm}), no_create);
    ce::com::register_builtin_filter(
        transform(11, u"Builtin video", 0x800000, {kVideo, GUID_NULL}, {kVideo, GUID_NULL}),
        no_create);
    FilterEntry renderer;
    renderer.clsid = clsid(12);
    renderer.name = u"Renderer";
    renderer.merit = 0x800000;
    renderer.pins = {FilterPin{u"In", false, true, false, false, {{kAudio, kPcm}}}};
    ce::com::register_builtin_filter(renderer, no_create);

    FilterEntry selector = transform(13, u"Selector", 0x810000, {kAudio, kPcm}, {kAudio, kPcm});
    ASSERT_EQ(ce::com::register_inproc_server(selector.clsid, u"Selector", u"Sel.dll"), S_OK);
    ASSERT_EQ(ce::com::register_filter(selector), S_OK);
    FilterEntry unlikely = transform(14, u"Unlikely", 0x100000, {kAudio, kPcm}, {kAudio, kPcm});
    ASSERT_EQ(ce::com::register_inproc_server(unlikely.clsid, u"Unlikely", u"U.dll"), S_OK);
    ASSERT_EQ(ce::com::register_filter(unlikely), S_OK);
    // A plain class without a filter entry is no filter.
    ASSERT_EQ(ce::com::register_inproc_server(clsid(15), u"Plain", u"P.dll"), S_OK);

    FilterQuery pcm;
    pcm.input = FilterPinType{kAudio, kPcm};
    EXPECT_EQ(names(ce::com::find_filters(pcm)),
              (std::vector<std::u16string>{u"Selector", u"Renderer", u"Unlikely"}));

    pcm.min_merit = 0x200001;
    pcm.renderers_only = true;
    EXPECT_EQ(names(ce::com::find_filters(pcm)), (std::vector<std::u16string>{u"Renderer"}));

    FilterQuery mp3;
    mp3.input = FilterPinType{kAudio, kMp3};
    mp3.output = FilterPinType{kAudio, GUID_NULL};
    EXPECT_EQ(names(ce::com::find_filters(mp3)), (std::vector<std::u16string>{u"Builtin MP3"}));

    // A pin registered for any video subtype takes each of them.
    FilterQuery video;
    video.input = FilterPinType{kVideo, kMp3};
    EXPECT_EQ(names(ce::com::find_filters(video)), (std::vector<std::u16string>{u"Builtin video"}));

    // The built-in class is served by its create function and listed once.
    void* p = reinterpret_cast<void*>(1);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoCreateInstance(clsid(10), nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
              E_NOTIMPL);
    CoUninitialize();
    EXPECT_EQ(ce::com::find_filter(clsid(10))->name, u"Builtin MP3");
}

}  // namespace
