#pragma once
// Helpers for the class-library tests: this thread's messages pumped until something holds.
#include "ce/pump.h"

namespace cltest {

// This thread's messages, dispatched now or until something holds (ten seconds at most).
using ce::testing::drain;
using ce::testing::pump_until;

}  // namespace cltest
