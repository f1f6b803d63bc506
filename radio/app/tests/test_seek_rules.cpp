// The rules of the seek threads: what each stop leads to, and the RDS station check.
#include <gtest/gtest.h>

#include <deque>
#include <optional>

#include "SeekRules.h"

namespace {

// Answers of the RDS library, one per call; an empty optional is "no answer yet".
class ScriptedProbe : public IStationProbe {
public:
    std::optional<T_RDS_FUNC_CONFIG> config;
    std::deque<std::optional<int>> tp, pty, pi;
    int cancelAfterWaits = -1;  // the cancel event is set during this wait (0-based)
    int waits = 0;

    BOOL GetConfig(T_RDS_FUNC_CONFIG* p) override {
        if (!config) return FALSE;
        *p = *config;
        return TRUE;
    }
    BOOL GetFastTp(BYTE* p) override {
        return Next(tp, [&](int v) { *p = BYTE(v); });
    }
    BOOL GetFastPty(BYTE* p) override {
        return Next(pty, [&](int v) { *p = BYTE(v); });
    }
    BOOL GetFastPi(WORD* p) override {
        return Next(pi, [&](int v) { *p = WORD(v); });
    }
    bool WaitCancel(DWORD ms) override {
        EXPECT_EQ(ms, 100u);
        return waits++ == cancelAfterWaits;
    }

private:
    template <typename F>
    BOOL Next(std::deque<std::optional<int>>& q, F put) {
        if (q.empty()) return FALSE;
        std::optional<int> v = q.front();
        if (q.size() > 1) q.pop_front();  // the last answer repeats
        if (!v) return FALSE;
        put(*v);
        return TRUE;
    }
};

T_RDS_FUNC_CONFIG Config(BOOL af, BOOL ta) {
    T_RDS_FUNC_CONFIG c{};
    c.bAfOn = af;
    c.bTaOn = ta;
    return c;
}

constexpr std::nullopt_t none = std::nullopt;

struct CheckCase {
    const char* what;
    T_STATION_CHECK in;
    std::optional<T_RDS_FUNC_CONFIG> config;
    std::deque<std::optional<int>> tp, pty, pi;
    int cancelAt;
    int want;
    WORD wantPi;
    int wantWaits;
};

const CheckCase kChecks[] = {
    {"rds off", {TRUE, FALSE, SEEK_MODE_TP, 0}, Config(1, 1), {0}, {}, {}, -1, 1, 0, 0},
    {"not fm", {FALSE, TRUE, SEEK_MODE_TP, 0}, Config(1, 1), {0}, {}, {}, -1, 1, 0, 0},
    {"tp seek, tp set", {TRUE, TRUE, SEEK_MODE_TP, 0}, {}, {none, none, 1}, {}, {}, -1, 1, 0, 2},
    {"tp seek, tp clear", {TRUE, TRUE, SEEK_MODE_TP, 0}, {}, {0}, {}, {}, -1, 0, 0, 0},
    {"tp seek, silent", {TRUE, TRUE, SEEK_MODE_TP, 0}, {}, {none}, {}, {}, -1, 0, 0, 10},
    {"tp seek, cancelled", {TRUE, TRUE, SEEK_MODE_TP, 0}, {}, {none}, {}, {}, 3, 8, 0, 4},
    {"pty match", {TRUE, TRUE, SEEK_MODE_PTY, 10}, {}, {}, {none, 10}, {}, -1, 1, 0, 1},
    {"pty other", {TRUE, TRUE, SEEK_MODE_PTY, 10}, {}, {}, {11}, {}, -1, 0, 0, 0},
    {"pty silent", {TRUE, TRUE, SEEK_MODE_PTY, 10}, {}, {}, {none}, {}, -1, 0, 0, 10},
    {"pty out of range", {TRUE, TRUE, SEEK_MODE_PTY, 32}, {}, {}, {0}, {}, -1, 0, 0, 0},
    {"no config", {TRUE, TRUE, SEEK_MODE_NORMAL, 0}, {}, {0}, {}, {0}, -1, 1, 0, 0},
    {"switches off", {TRUE, TRUE, 0, 0}, Config(0, 0), {0}, {}, {0}, -1, 1, 0, 0},
    {"ta: pi and tp", {TRUE, TRUE, 0, 0}, Config(0, 1), {1}, {}, {0xD312}, -1, 1, 0xD312, 0},
    {"ta: no tp", {TRUE, TRUE, 0, 0}, Config(1, 1), {0}, {}, {0xD312}, -1, 0, 0xD312, 0},
    {"ta: pi ffff", {TRUE, TRUE, 0, 0}, Config(0, 1), {1}, {}, {0xFFFF}, -1, 0, 0, 0},
    {"ta: pi 0", {TRUE, TRUE, 0, 0}, Config(0, 1), {1}, {}, {0}, -1, 0, 0, 0},
    {"ta: tp late", {TRUE, TRUE, 0, 0}, Config(0, 1), {none, 1}, {}, {0xD312}, -1, 1, 0xD312, 1},
    {"ta: silent", {TRUE, TRUE, 0, 0}, Config(0, 1), {1}, {}, {none}, -1, 0, 0, 10},
    {"af: any pi", {TRUE, TRUE, 0, 0}, Config(1, 0), {0}, {}, {none, 0x1234}, -1, 1, 0x1234, 1},
    {"af: pi ffff", {TRUE, TRUE, 0, 0}, Config(1, 0), {1}, {}, {0xFFFF}, -1, 0, 0, 0},
    {"af: cancelled", {TRUE, TRUE, 0, 0}, Config(1, 0), {}, {}, {none}, 0, 8, 0, 1},
};

TEST(StationCheck, AcceptsByTheRdsRulesOfTheMode) {
    for (const CheckCase& c : kChecks) {
        SCOPED_TRACE(c.what);
        ScriptedProbe probe;
        probe.config = c.config;
        probe.tp = c.tp;
        probe.pty = c.pty;
        probe.pi = c.pi;
        probe.cancelAfterWaits = c.cancelAt;
        WORD pi = 0xAAAA;
        EXPECT_EQ(CheckStation(c.in, probe, &pi), c.want);
        EXPECT_EQ(pi, c.wantPi);
        EXPECT_EQ(probe.waits, c.wantWaits);
    }
}

struct StepCase {
    DWORD running, mode, r;
    SEEK_STEP onResult;
    SEEK_STEP accepted, rejected;
};

const StepCase kSteps[] = {
    {RADIO_RUN_SEEK, 0, 0, SEEK_STEP_CONTINUE, SEEK_STEP_CONTINUE, SEEK_STEP_CONTINUE},
    {RADIO_RUN_SEEK, 0, 2, SEEK_STEP_CONTINUE, SEEK_STEP_CONTINUE, SEEK_STEP_CONTINUE},
    {RADIO_RUN_SEEK, 0, 1, SEEK_STEP_CHECK, SEEK_STEP_STOP_END, SEEK_STEP_CONTINUE},
    {RADIO_RUN_SEEK, 0, 4, SEEK_STEP_CHECK, SEEK_STEP_STOP_END, SEEK_STEP_CONTINUE},
    {RADIO_RUN_SEEK, 2, 4, SEEK_STEP_CHECK, SEEK_STEP_STOP_END, SEEK_STEP_CONTINUE},
    {RADIO_RUN_SEEK, 3, 2, SEEK_STEP_NOT_FOUND, SEEK_STEP_CONTINUE, SEEK_STEP_CONTINUE},
    {RADIO_RUN_SEEK, 3, 1, SEEK_STEP_CHECK, SEEK_STEP_STOP_END, SEEK_STEP_CONTINUE},
    {RADIO_RUN_SEEK, 3, 4, SEEK_STEP_CHECK, SEEK_STEP_STOP_END, SEEK_STEP_NOT_FOUND},
    {RADIO_RUN_SCAN, 0, 0, SEEK_STEP_CONTINUE, SEEK_STEP_CONTINUE, SEEK_STEP_CONTINUE},
    {RADIO_RUN_SCAN, 0, 2, SEEK_STEP_CONTINUE, SEEK_STEP_CONTINUE, SEEK_STEP_CONTINUE},
    {RADIO_RUN_SCAN, 0, 1, SEEK_STEP_CHECK, SEEK_STEP_DWELL, SEEK_STEP_CONTINUE},
    {RADIO_RUN_SCAN, 0, 4, SEEK_STEP_CHECK, SEEK_STEP_DWELL, SEEK_STEP_CONTINUE},
    {RADIO_RUN_AUTOSTORE, 0, 0, SEEK_STEP_CONTINUE, SEEK_STEP_CONTINUE, SEEK_STEP_CONTINUE},
    {RADIO_RUN_AUTOSTORE, 0, 2, SEEK_STEP_STOP_END, SEEK_STEP_CONTINUE, SEEK_STEP_CONTINUE},
    {RADIO_RUN_AUTOSTORE, 0, 1, SEEK_STEP_CHECK, SEEK_STEP_RANK_CONTINUE, SEEK_STEP_CONTINUE},
    {RADIO_RUN_AUTOSTORE, 0, 4, SEEK_STEP_CHECK, SEEK_STEP_RANK_END, SEEK_STEP_STOP_END},
};

TEST(SeekSteps, EachStopLeadsToTheRightStep) {
    for (const StepCase& c : kSteps) {
        SCOPED_TRACE(testing::Message()
                     << "run " << c.running << " mode " << c.mode << " r " << c.r);
        EXPECT_EQ(SeekStepOnResult(c.running, c.mode, c.r), c.onResult);
        if (c.onResult != SEEK_STEP_CHECK) continue;
        EXPECT_EQ(SeekStepOnCheck(c.running, c.mode, c.r, STATION_ACCEPT), c.accepted);
        EXPECT_EQ(SeekStepOnCheck(c.running, c.mode, c.r, STATION_REJECT), c.rejected);
        EXPECT_EQ(SeekStepOnCheck(c.running, c.mode, c.r, STATION_CANCELLED), SEEK_STEP_NEXT_TURN);
    }
}

}  // namespace
