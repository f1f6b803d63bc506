// The Chanselect module as the unit meets it: comreg registers it in this test's fresh
// registry, another process creates it by class id and drives it through its control
// interface, and after comreg -u the class is gone.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "ChanselectControl.h"
#include "ce/com.h"
#include "ce/library.h"
#include "ce/strmif.h"
#include "ce/testing.h"
#include "ce/uuids.h"

namespace {

ce::testing::ProgramRun comreg(std::vector<std::string> args) {
    args.insert(args.begin(), COMREG_PATH);
    return ce::testing::run_program(std::move(args));
}

void find_modules_here() {
    setenv("HEADUNIT_LIBRARY_PATH", CHANSELECT_DIR, 1);
}

std::string hex(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(hr));
    return buf;
}

// Creates Chanselect, reports what it sees, line by line.
HU_CHILD_ROLE(user) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ce::com::ComPtr<IBaseFilter> filter;
    HRESULT hr = CoCreateInstance(CLSID_Chanselect, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  filter.put_void());
    ce::testing::tell_parent("create " + hex(hr));
    if (FAILED(hr)) return 0;
    auto control = filter.as<IChanselectControl>();
    ce::testing::tell_parent(std::string("control ") + (control ? "yes" : "no"));
    if (!control) return 1;
    int selection = 0;
    control->GetSelection(&selection);
    control->SetSelection(2);
    int after = 0;
    control->GetSelection(&after);
    ce::testing::tell_parent("selection " + std::to_string(selection) + " " +
                             std::to_string(after));
    // One object: its IUnknown is the same from either interface.
    auto a = filter.as<IUnknown>();
    auto b = control.as<IUnknown>();
    ce::testing::tell_parent(std::string("identity ") + (a.get() == b.get() ? "same" : "differs"));
    CLSID clsid{};
    filter->GetClassID(&clsid);
    ce::testing::tell_parent(std::string("class ") + (clsid == CLSID_Chanselect ? "ok" : "wrong"));

    HMODULE module = LoadLibraryW(u"Chanselect.dll");
    auto can_unload =
        reinterpret_cast<PFN_DllCanUnloadNow>(GetProcAddress(module, "DllCanUnloadNow"));
    ce::testing::tell_parent("held " + hex(can_unload ? can_unload() : E_FAIL));
    a.reset();
    b.reset();
    control.reset();
    filter.reset();
    ce::testing::tell_parent("released " + hex(can_unload ? can_unload() : E_FAIL));
    FreeLibrary(module);
    CoUninitialize();
    return 0;
}

std::vector<std::string> run_user() {
    auto child = ce::testing::Child::spawn("user");
    std::vector<std::string> lines;
    while (auto line = child.read_line()) lines.push_back(*line);
    EXPECT_EQ(child.wait(), 0);
    return lines;
}

TEST(ChanselectServer, RegisteredByComregAndCreatedByClassIdInAnotherProcess) {
    find_modules_here();
    auto run = comreg({"Chanselect.dll"});
    ASSERT_EQ(run.status, 0) << run.err;

    // The class and the mapper's entry, side by side.
    auto entry = ce::com::find_filter(CLSID_Chanselect);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, u"Chanselect");
    EXPECT_EQ(entry->merit, 0x00810000u);
    ASSERT_EQ(entry->pins.size(), 2u);
    EXPECT_EQ(entry->pins[0].name, u"Input");
    EXPECT_FALSE(entry->pins[0].output);
    EXPECT_EQ(entry->pins[1].name, u"Output");
    EXPECT_TRUE(entry->pins[1].output);
    for (const auto& pin : entry->pins) {
        ASSERT_EQ(pin.types.size(), 1u);
        EXPECT_EQ(pin.types[0].major, MEDIATYPE_Audio);
        EXPECT_EQ(pin.types[0].sub, MEDIASUBTYPE_PCM);
        EXPECT_FALSE(pin.rendered);
    }
    ce::com::FilterQuery pcm;
    pcm.input = ce::com::FilterPinType{MEDIATYPE_Audio, MEDIASUBTYPE_PCM};
    auto found = ce::com::find_filters(pcm);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front().name, u"Chanselect");

    EXPECT_EQ(run_user(), (std::vector<std::string>{"create 00000000", "control yes",
                                                    "selection 1 2", "identity same", "class ok",
                                                    "held 00000001", "released 00000000"}));

    run = comreg({"-u", "Chanselect.dll"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(ce::com::find_filter(CLSID_Chanselect));
    EXPECT_EQ(run_user(), (std::vector<std::string>{"create " + hex(REGDB_E_CLASSNOTREG)}));
}

}  // namespace
