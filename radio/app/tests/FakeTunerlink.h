#pragma once
// A stand-in for the Tunerlink library in the radio's unit tests: each export the radio
// calls is recorded as one line ("SavePresetNetwork(4)"), and the answers are set here.
#include <string>
#include <vector>

#include "Tunerlink.h"

namespace fake_tunerlink {

struct State {
    std::vector<std::string> calls;
    int answer = 1;          // what the network exports return
    std::string presetName;  // GetPresetNetworkInfo's station name
    // The RDS library's configuration as the Datacast config exports see it.
    T_RDS_FUNC_CONFIG config{};
    BYTE taVolume = 0;
    int configAnswer = 1;  // what the config getters and setters return
};

State& state();
void reset();
// The recorded calls whose text starts with `prefix`.
std::vector<std::string> calls_starting(const std::string& prefix);

}  // namespace fake_tunerlink
