/*
 * Runs the real tuner library against a simulated chip and a recording Datacast table. SetUp
 * starts a thread that drives the manual clock, installs the data files and the chip, and then
 * links the fake table; tests go on with OpenAndInit and usually SetFm. The recorded callbacks and
 * counters are static, so they are shared by all tests in the process, and SetUp does not reset
 * them.
 */
#include "TunerFixture.h"

#include <fstream>
#include <iterator>

#include "Tunerlink.h"
#include "ce/clock.h"
#include "ce/storage.h"

namespace tltest {

namespace {
int FakeInit(RDS_SPEC_OPTION spec, PTY_LANG_OPTION, DWORD customer) {
    FakeDatacast::init_spec = spec;
    FakeDatacast::init_customer = customer;
    ++FakeDatacast::inits;
    return 1;
}
int FakeDeInit() {
    return ++FakeDatacast::deinits, 1;
}
int FakeRdsStart(DWORD, int) {
    return ++FakeDatacast::rds_starts, 1;
}
int FakeRdsStop() {
    // Counted before the hook runs, so the hook already sees this stop.
    ++FakeDatacast::rds_stops;
    return FakeDatacast::on_rds_stop ? FakeDatacast::on_rds_stop() : 1;
}
int RegLevel(T_TUNER_FUNC_LEVEL_CHK f) {
    return FakeDatacast::level_chk = f, 1;
}
int RegAfChk(T_TUNER_FUNC_AF_CHK f) {
    return FakeDatacast::af_chk = f, 1;
}
int RegAfSearch(T_TUNER_FUNC_AF_SEARCH f) {
    return FakeDatacast::af_search = f, 1;
}
int RegAfChg(T_TUNER_FUNC_AF_CHG f) {
    return FakeDatacast::af_chg = f, 1;
}
int RegAfChgEnd(T_TUNER_FUNC_AF_CHG_END f) {
    return FakeDatacast::af_chg_end = f, 1;
}
int SetRef(BYTE) {
    return 1;
}
}  // namespace

// Positional: the order must match the members of T_DATACAST_LINK.
const T_DATACAST_LINK FakeDatacast::kLink = {FakeInit,    FakeDeInit, FakeRdsStart, FakeRdsStop,
                                             RegLevel,    RegAfChk,   RegAfSearch,  RegAfChg,
                                             RegAfChgEnd, SetRef};

std::vector<BYTE> ReadDataFile(const char* name) {
    std::ifstream in(std::string(TUNERLINK_DATA_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteCeFile(const WCHAR* path, const std::vector<BYTE>& bytes) {
    HANDLE h =
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr));
    CloseHandle(h);
}

void InstallTunerData() {
    CreateDirectoryW(u"\\ZAL", nullptr);
    CreateDirectoryW(u"\\ZAL\\System", nullptr);
    WriteCeFile(TDA_BOOTCODE_PATH, ReadDataFile("TDA7705_BOOT.BIN"));
    WriteCeFile(TDA_EEPROM_IMAGE_PATH, ReadDataFile("TDA7705_EEPROM.BIN"));
}

void TunerTest::SetUp() {
    // Switched before the thread starts and before any library code can sleep.
    ce::clock::use_manual();
    m_clock = std::thread([this] {
        while (!m_bStop.load()) {
            // Time moves one step at a time and only while someone sleeps, so waits in the library
            // end quickly; otherwise the thread just gives up its slice.
            if (ce::clock::sleepers() > 0)
                ce::clock::advance(1);
            else
                std::this_thread::yield();
        }
    });
    InstallTunerData();
    m_rig = unit::tuner::SimulatedTuner::install();
    m_chip = m_rig.chip;
    // The chip holds the same EEPROM bytes as the image file on the unit, so the two agree at the
    // start.
    m_chip->set_eeprom(ReadDataFile("TDA7705_EEPROM.BIN"));
    SetDatacastLink(&FakeDatacast::kLink);
}

void TunerTest::TearDown() {
    // Closed while the clock thread still runs, because a sleep during closing would otherwise
    // never end. The thread is stopped and joined last.
    TunerlinkClose();
    SetDatacastLink(nullptr);
    m_bStop = true;
    m_clock.join();
}

void TunerTest::OpenAndInit(DWORD region, DWORD rds, DWORD customer) {
    TunerlinkOpen(region, rds, customer, TUNER_CHIP_TDA7705, 0);
    ASSERT_EQ(Tunerlink_Init(), 1);
    // Start-up commands are dropped, so a test sees only what it causes itself.
    m_chip->clear_log();
}

void TunerTest::SetFm(DWORD freq) {
    // Radio band 1 becomes chip band 0; the limits are in 10 kHz units.
    const DWORD band = 1, min = 8750, max = 10800;
    ASSERT_EQ(Tunerlink_SetBand(band, min, max, freq), 1);
    m_chip->clear_log();
}

CRad_TDA7705& TunerTest::Tuner() {
    CRad_TDA7705* p = nullptr;
    if (auto* tl = TheTunerlink()) p = dynamic_cast<CRad_TDA7705*>(tl->m_pTuner.get());
    EXPECT_NE(p, nullptr);
    return *p;
}

std::vector<uint32_t> TunerTest::FoldedCommands() const {
    std::vector<uint32_t> out;
    // Only neighbouring polls fold: 17, 17, 5, 17 becomes 17, 5, 17.
    for (uint32_t c : m_chip->command_numbers())
        if (!(c == 17 && !out.empty() && out.back() == 17)) out.push_back(c);
    return out;
}

}  // namespace tltest
