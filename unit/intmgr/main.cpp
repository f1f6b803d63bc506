// intmgr: the interface manager stand-in (window "ZAL_INTMGR"). The real one is the gateway
// to the micro-controller; this one registers "ZAL_SYSTEM_PROC" as the real one does, logs
// what the unit's programs post and send it, and does what its control channel says.
#include <cstdio>
#include <cstring>

#include "MessageNames.h"
#include "Standin.h"
#include "ce/usage.h"
#include "system/UnitProtocol.h"

namespace {

class InterfaceManager : public standin::Standin {
public:
    InterfaceManager()
        : Standin({"IntMgr", "intmgr", ZAL_INTMGR, u"IntMgrStandin", 0, 0, RECT{0, 0, 1, 1}}) {}

protected:
    bool on_create() override {
        system_proc_ = standin::register_named_message("ZAL_SYSTEM_PROC");
        return system_proc_ != 0;
    }
    bool on_message(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (msg != system_proc_) return false;
        // wParam 7 is the radio's request; lParam 1 keeps the unit's radio path on.
        *result = 1;
        return true;
    }

private:
    UINT system_proc_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    static constexpr char kUsage[] = "usage: intmgr [--log FILE] [--control [stdin|socket|both]]\n";
    if (ce::usage::asks_help(argc, argv)) return ce::usage::help(kUsage);
    standin::CommonOptions common;
    std::vector<std::string> rest;
    std::string error;
    if (!standin::parse_common_options(argc, argv, common, rest, error) || !rest.empty()) {
        if (error.empty()) error = "unknown option " + rest.front();
        return ce::usage::refuse("intmgr", error, kUsage);
    }
    InterfaceManager manager;
    return manager.run(common);
}
