#pragma once
// A fake tuner behind the five tuner callbacks, and a fake RDS manager, for the AF states.
#include <map>
#include <vector>

#include "AfManager.h"
#include "TransactorEon.h"

struct FakeTuner {
    BYTE level = 200;                // of the tuned frequency
    std::map<DWORD, BYTE> afLevels;  // by frequency
    bool searchOk = true;
    bool changeOk = true;
    std::vector<DWORD> searches;  // counts of each AF search
    std::vector<DWORD> checks;    // frequencies checked
    std::vector<std::pair<DWORD, int>> changes;
    std::vector<int> changeEnds;
    std::vector<WORD> piSearches;
    int calls = 0;

    static FakeTuner& Get() {
        static FakeTuner t;
        return t;
    }
    static void Reset() { Get() = FakeTuner{}; }
    static int LevelChk(BYTE* p) {
        ++Get().calls;
        *p = Get().level;
        return 1;
    }
    static int AfChk(DWORD f, BYTE* p) {
        ++Get().calls;
        Get().checks.push_back(f);
        *p = Get().afLevels[f];
        return 1;
    }
    static int AfSearch(DWORD* f, BYTE n, BYTE* levels, int) {
        ++Get().calls;
        Get().searches.push_back(n);
        for (BYTE i = 0; i < n; ++i)
            levels[i] = Get().afLevels.count(f[i]) ? Get().afLevels[f[i]] : Get().level;
        return Get().searchOk;
    }
    static int AfChg(DWORD f, int mode) {
        ++Get().calls;
        Get().changes.push_back({f, mode});
        return Get().changeOk;
    }
    static int AfChgEnd(int kind) {
        ++Get().calls;
        Get().changeEnds.push_back(kind);
        return 1;
    }
    static int PiSearch(WORD pi) {
        ++Get().calls;
        Get().piSearches.push_back(pi);
        return 1;
    }
    static void Register(CAfManager& af) {
        af.SetLevelChk(&LevelChk);
        af.SetAfChk(&AfChk);
        af.SetAfSearch(&AfSearch);
        af.SetAfChg(&AfChg);
        af.SetAfChgEnd(&AfChgEnd);
        af.SetPiSearchStart(&PiSearch);
    }
};

class FakeManager : public IRdsManagerLink, public IEonContext {
public:
    DWORD Seconds() const override { return seconds; }
    BYTE Quality() const override { return quality; }
    int PauseDecoder() override { return ++pauses, 1; }
    int ResumeDecoder() override { return ++resumes, 1; }
    bool FastTp() override { return tp; }
    bool FastTa() override { return ta; }
    void ResetTpTa() override {}
    void EnableEon(bool b) override { eonEnabled = b; }
    bool TaOn() const override { return taOn; }
    bool EonOn() const override { return eonOn; }
    DWORD seconds = 0;
    BYTE quality = 20;
    int pauses = 0, resumes = 0;
    bool tp = false, ta = false, eonEnabled = true, taOn = true, eonOn = true;
};
