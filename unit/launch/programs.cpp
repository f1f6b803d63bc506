// The unit's programs in start order: one line each. A program that is not built is
// skipped and named on the home screen instead.
#include "programs.h"

#include <array>

namespace launch {
namespace {

constexpr std::array kPrograms{
    Program{"unit-screen", "unit/screen/unit-screen", true},
    Program{"skinkit-demo", "common/skinkit/demo/skinkit-demo"},
};

}  // namespace

std::span<const Program> programs() {
    return kPrograms;
}

}  // namespace launch
