// The exported interface: open and close, the closed library's answers, the forwarders,
// and what the shared library exports.
#include <dlfcn.h>

#include <cstring>

#include "TunerFixture.h"
#include "Tunerlink.h"
#include "ce/devices.h"
#include "ce/storage.h"

using namespace tltest;

// The tests follow the one library object: TunerlinkOpen makes it, TheTunerlink returns it and
// TunerlinkClose removes it. With no object, the exported functions give fixed answers and reach
// neither the chip nor RDS. An unknown chip or a bus that does not open still leaves an object,
// but Tunerlink_Init then fails. The tests without the fixture need no open library; one of them
// loads the built shared library and looks up its symbols.
TEST_F(TunerTest, UnitsWithoutTheTunerLeaveTheLibraryClosed) {
    EXPECT_EQ(TunerlinkOpen(0, 1, 0, TUNER_CHIP_NONE, 0), 0);
    EXPECT_EQ(TheTunerlink(), nullptr);
    EXPECT_EQ(Tunerlink_SetFreq(8930), 0);
    DWORD freq = 5;
    BYTE level = 5;
    EXPECT_EQ(GetSeekOK(&freq, &level), SEEK_RESULT_NONE);
    TunerLink_DebugIn(72, nullptr, 0);
    EXPECT_EQ(Tunerlink_RdsStart(8930, 0), 1);
    EXPECT_EQ(FakeDatacast::rds_stops.load(), 0);
    EXPECT_EQ(m_chip->transfer_count(), 0u);
}

TEST_F(TunerTest, SecondOpenKeepsTheFirstObject) {
    TunerlinkOpen(0, 0, 0, TUNER_CHIP_TDA7705, 0);
    CTunerlink* first = TheTunerlink();
    // The second open returns 0 and its region 4 is dropped: the object still holds region 0 from
    // the first call.
    EXPECT_EQ(TunerlinkOpen(4, 0, 0, TUNER_CHIP_TDA7705, 0), 0);
    EXPECT_EQ(TheTunerlink(), first);
    EXPECT_EQ(first->m_dwRegion, 0u);
}

TEST_F(TunerTest, UnknownChipOpensWithoutATuner) {
    TunerlinkOpen(0, 0, 0, 9, 0);
    ASSERT_NE(TheTunerlink(), nullptr);
    EXPECT_EQ(Tunerlink_Init(), 0);
    // Without a tuner the call still returns 1 but writes nothing, so the caller's 77 stays.
    DWORD level = 77;
    EXPECT_EQ(Tunerlink_GetLevel(&level), 1);
    EXPECT_EQ(level, 77u);
}

TEST_F(TunerTest, CloseAfterAFailedBusOpenClosesNoHandle) {
    // With the device name unbound the bus cannot be opened, which leaves the invalid handle
    // checked below.
    ce::devices::unbind(u"I2C1:");
    TunerlinkOpen(0, 0, 0, TUNER_CHIP_TDA7705, 0);
    ASSERT_EQ(TheTunerlink()->m_hI2C, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Tunerlink_Init(), 0);
    // Closing an invalid handle would set the last error, so a value still 0 after the close shows
    // that no such call was made.
    SetLastError(0);
    TunerlinkClose();
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(TheTunerlink(), nullptr);
}

TEST(TunerlinkExports, VersionIsTenBytes) {
    WCHAR buf[8];
    // Four characters and the terminator take ten bytes at two bytes each; the fill left in buf[5]
    // shows that nothing is written beyond them.
    std::memset(buf, 0xAB, sizeof buf);
    TunerlinkGetVersion(buf);
    EXPECT_EQ(std::u16string(buf), u"V0.1");
    EXPECT_EQ(buf[5], WCHAR(0xABAB));
}

TEST(TunerlinkExports, ForwardersReachDatacastWhileClosed) {
    char ps[20];
    // The fill makes the check of the last byte prove that the whole buffer was cleared and not
    // just its first character.
    std::memset(ps, 'x', sizeof ps);
    EXPECT_EQ(Tunerlink_Datacast_GetPs(ps, sizeof ps), 1);  // RDS off: zeroed
    EXPECT_EQ(ps[19], 0);
    EXPECT_EQ(Tunerlink_Datacast_CheckNewPsReady(), 0);
}

TEST(TunerlinkExports, SharedLibraryExportsTheInterfaceAndHidesTheRest) {
    // RTLD_NOW resolves the library's undefined functions at load, so a missing one fails here and
    // not at a later call.
    void* lib = dlopen(TUNERLINK_SO_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    const char* names[] = {"TunerlinkGetVersion",
                           "TunerlinkOpen",
                           "Tunerlink_Init",
                           "Tunerlink_Reset",
                           "Tunerlink_DeInit",
                           "TunerlinkClose",
                           "Tunerlink_SetBand",
                           "Tunerlink_SetFreq",
                           "Tunerlink_SetMute",
                           "Tunerlink_SeekStart",
                           "Tunerlink_SeekContinue",
                           "Tunerlink_SeekStop",
                           "Tunerlink_SeekCancel",
                           "GetSeekOK",
                           "Tunerlink_GetStereo",
                           "Tunerlink_GetLevel",
                           "TunerLink_DebugIn",
                           "TunerLink_DebugOut",
                           "Tunerlink_RdsStart",
                           "Tunerlink_RdsStop",
                           "Tunerlink_Datacast_GetPs",
                           "Tunerlink_Datacast_ResetPresetNetwork",
                           "Tunerlink_Datacast_SetConfigDefault"};
    for (const char* n : names) EXPECT_NE(dlsym(lib, n), nullptr) << n;
    // These are mangled C++ names with the parameter types in them. A name that no longer matches
    // its function also gives null, so change the strings together with the signatures.
    EXPECT_EQ(dlsym(lib, "_Z17CreateTunerDevicejjjj"), nullptr);
    EXPECT_EQ(dlsym(lib, "_ZN12CRad_TDA770510WriteTunerEPKhj"), nullptr);
    dlclose(lib);
}
