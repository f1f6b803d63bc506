// unitctl: a small client of the unit's window server for people and tests.
#include "UnitCtl.h"
#include "ce/usage.h"

int main(int argc, char** argv) {
    if (ce::usage::asks_help(argc, argv)) return ce::usage::help(unitctl::usage_text());
    return unitctl::run(argc, argv);
}
