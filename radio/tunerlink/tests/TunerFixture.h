#pragma once
// A unit with a simulated TDA7705 behind "I2C1:" and its reset line on "ZAL1:", the chip's
// data files on the unit's file system, Datacast's calls recorded, and the manual clock run
// forward whenever the code under test sleeps.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "DatacastLink.h"
#include "CTunerlink.h"
#include "Rad_TDA7705.h"
#include "Tda7705Sim.h"

namespace tltest {

// Datacast as the tuner library calls it, recorded.
struct FakeDatacast {
    static inline std::atomic<int> inits{0}, deinits{0}, rds_starts{0}, rds_stops{0};
    static inline T_TUNER_FUNC_LEVEL_CHK level_chk = nullptr;
    static inline T_TUNER_FUNC_AF_CHK af_chk = nullptr;
    static inline T_TUNER_FUNC_AF_SEARCH af_search = nullptr;
    static inline T_TUNER_FUNC_AF_CHG af_chg = nullptr;
    static inline T_TUNER_FUNC_AF_CHG_END af_chg_end = nullptr;
    static inline DWORD init_spec = 0, init_customer = 0;
    static inline int (*on_rds_stop)() = nullptr;  // runs inside Datacast_RdsStop
    static const T_DATACAST_LINK kLink;
};

// Copies the generated data files into the unit's "\ZAL\System\".
void InstallTunerData();
std::vector<BYTE> ReadDataFile(const char* name);
// Writes bytes to a CE path.
void WriteCeFile(const WCHAR* path, const std::vector<BYTE>& bytes);

class TunerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // TunerlinkOpen + Tunerlink_Init; the chip's log is cleared afterwards.
    void OpenAndInit(DWORD region = 0, DWORD rds = 0, DWORD customer = 0);
    // FM 87.50 - 108.00 MHz tuned to freq.
    void SetFm(DWORD freq = 8750);
    CRad_TDA7705& Tuner();
    // Accepted commands with runs of busy polls (17) folded into one.
    std::vector<uint32_t> FoldedCommands() const;

    unit::tuner::SimulatedTuner m_rig;
    std::shared_ptr<unit::tuner::Tda7705Sim> m_chip;

private:
    std::atomic<bool> m_bStop{false};
    std::thread m_clock;
};

}  // namespace tltest
