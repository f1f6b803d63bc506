// A library of built-in classes for the tests of deferred loading: it holds no copy of COM
// (the test program exports its own) and registers a class and a filter as it loads.
#include "ce/filter_mapper.h"
#include "comtest_interface.h"

namespace {

constexpr auto create_deferred = create_fixed_counter<7>;

struct Registrar {
    Registrar() {
        ce::com::register_builtin_class(CLSID_ComTestDeferred, create_deferred);
        ce::com::FilterEntry filter;
        filter.clsid = CLSID_ComTestDeferredFilter;
        filter.name = u"Deferred filter";
        ce::com::register_builtin_filter(filter, create_deferred);
    }
} registrar;

}  // namespace
