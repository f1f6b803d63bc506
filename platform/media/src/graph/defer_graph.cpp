// Compiled into each program that takes the filter graph as MediaGraph.dll: the graph's
// classes come in with the library, loaded when the program first asks for one of them.
#include "ce/objbase.h"

namespace {

[[maybe_unused]] const bool kDeferred = (ce::com::defer_builtin_library(u"MediaGraph.dll"), true);

}  // namespace
