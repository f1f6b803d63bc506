/*
 * Answers the Tunerlink exports from one shared State. The network exports log their name and
 * arguments and return the preset answer; the config setters log too, but store their value only
 * when configAnswer is nonzero, so that a later getter returns it. The getters leave no log entry.
 * The state lasts as long as the process, so a test must call reset() before relying on the log or
 * the answers.
 */
#include "FakeTunerlink.h"

#include <algorithm>
#include <cstring>

namespace fake_tunerlink {

// A function-local static is built on first use, so initialisation order between source files does
// not matter.
State& state() {
    static State s;
    return s;
}

// Replacing the whole object also restores the defaults: both answers go back to 1, not 0.
void reset() {
    state() = State{};
}

// Searching backwards from position 0 can match only at the start, which makes rfind a prefix
// test. The order of the calls is kept.
std::vector<std::string> calls_starting(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& c : state().calls)
        if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
}

}  // namespace fake_tunerlink

namespace {

int record(const std::string& call) {
    fake_tunerlink::state().calls.push_back(call);
    return fake_tunerlink::state().answer;
}

// The size exceeds 1 once a value follows the bracket, so commas come only between values: {1, 2,
// 0} gives "(1,2,0)".
std::string args(std::initializer_list<DWORD> values) {
    std::string s = "(";
    for (DWORD v : values) s += (s.size() > 1 ? "," : "") + std::to_string(v);
    return s + ")";
}

}  // namespace

TUNERLINK_API int Tunerlink_Datacast_LoadNetworkPool(BYTE nBand, BYTE nPreset, BOOL bReset) {
    return record("LoadNetworkPool" + args({nBand, nPreset, DWORD(bReset)}));
}
TUNERLINK_API int Tunerlink_Datacast_SaveNetworkPool() {
    return record("SaveNetworkPool()");
}
TUNERLINK_API int Tunerlink_Datacast_ReleaseNetwork() {
    return record("ReleaseNetwork()");
}
// The output pointers are not written, so the caller keeps whatever it had there.
TUNERLINK_API int Tunerlink_Datacast_LoadBandNetwork(DWORD dwBand, DWORD* pFreq, char* pPs) {
    return record("LoadBandNetwork" + args({dwBand}));
}
TUNERLINK_API int Tunerlink_Datacast_SaveBandNetwork(DWORD dwBand) {
    return record("SaveBandNetwork" + args({dwBand}));
}
TUNERLINK_API int Tunerlink_Datacast_LoadPresetNetwork(DWORD dwIndex, DWORD* pFreq, char* pPs) {
    return record("LoadPresetNetwork" + args({dwIndex}));
}
TUNERLINK_API int Tunerlink_Datacast_SavePresetNetwork(DWORD dwIndex) {
    return record("SavePresetNetwork" + args({dwIndex}));
}
TUNERLINK_API int Tunerlink_Datacast_GetPresetNetworkInfo(DWORD dwIndex, DWORD* pFreq, char* pPs) {
    const int r = record("GetPresetNetworkInfo" + args({dwIndex}));
    if (pFreq) *pFreq = 0;
    if (pPs) {
        // The caller must provide eight bytes. A shorter name is padded with zeros; one of eight
        // or more characters fills the field and leaves no terminator.
        std::memset(pPs, 0, 8);
        std::memcpy(pPs, fake_tunerlink::state().presetName.data(),
                    std::min<size_t>(8, fake_tunerlink::state().presetName.size()));
    }
    return r;
}
TUNERLINK_API int Tunerlink_Datacast_ResetPresetNetwork(DWORD dwIndex) {
    return record("ResetPresetNetwork" + args({dwIndex}));
}

namespace {

// The member pointer lets all the BOOL setters share one body. A refused call is still logged.
int set_config(const std::string& name, BOOL bOn, BOOL T_RDS_FUNC_CONFIG::*field) {
    auto& st = fake_tunerlink::state();
    st.calls.push_back(name + "(" + std::to_string(bOn) + ")");
    if (st.configAnswer) st.config.*field = bOn;
    return st.configAnswer;
}

}  // namespace

TUNERLINK_API int Tunerlink_Datacast_GetConfig(T_RDS_FUNC_CONFIG* pCfg) {
    auto& st = fake_tunerlink::state();
    // A null pointer gives 0 whatever configAnswer is; a configAnswer of 0 gives the caller a
    // cleared struct.
    if (!pCfg) return 0;
    *pCfg = st.configAnswer ? st.config : T_RDS_FUNC_CONFIG{};
    return st.configAnswer;
}
TUNERLINK_API int Tunerlink_Datacast_GetConfigTaVolume(BYTE* pVol) {
    auto& st = fake_tunerlink::state();
    if (!pVol) return 0;
    *pVol = st.configAnswer ? st.taVolume : 0;
    return st.configAnswer;
}
TUNERLINK_API int Tunerlink_Datacast_SetConfigAfOn(BOOL bOn) {
    return set_config("SetConfigAfOn", bOn, &T_RDS_FUNC_CONFIG::bAfOn);
}
TUNERLINK_API int Tunerlink_Datacast_SetConfigRegOn(BOOL bOn) {
    return set_config("SetConfigRegOn", bOn, &T_RDS_FUNC_CONFIG::bRegOn);
}
TUNERLINK_API int Tunerlink_Datacast_SetConfigTaOn(BOOL bOn) {
    return set_config("SetConfigTaOn", bOn, &T_RDS_FUNC_CONFIG::bTaOn);
}
TUNERLINK_API int Tunerlink_Datacast_SetConfigTaModeTpSeek(BOOL bOn) {
    return set_config("SetConfigTaModeTpSeek", bOn, &T_RDS_FUNC_CONFIG::bTaModeTpSeek);
}
TUNERLINK_API int Tunerlink_Datacast_SetConfigEonOn(BOOL bOn) {
    return set_config("SetConfigEonOn", bOn, &T_RDS_FUNC_CONFIG::bEonOn);
}
TUNERLINK_API int Tunerlink_Datacast_SetConfigRtOn(BOOL bOn) {
    return set_config("SetConfigRtOn", bOn, &T_RDS_FUNC_CONFIG::bRtOn);
}
TUNERLINK_API int Tunerlink_Datacast_SetConfigNewsOn(BOOL bOn) {
    return set_config("SetConfigNewsOn", bOn, &T_RDS_FUNC_CONFIG::bNewsOn);
}
TUNERLINK_API int Tunerlink_Datacast_SetConfigTaVolume(BYTE byVol) {
    auto& st = fake_tunerlink::state();
    st.calls.push_back("SetConfigTaVolume(" + std::to_string(byVol) + ")");
    if (st.configAnswer) st.taVolume = byVol;
    return st.configAnswer;
}
