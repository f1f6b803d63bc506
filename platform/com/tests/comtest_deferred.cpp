// A library of built-in classes for the tests of deferred loading: it holds no copy of COM
// (the test program exports its own) and registers a class and a filter as it loads.
#include "ce/com_object.h"
#include "ce/filter_mapper.h"
#include "comtest_interface.h"

namespace {

class Deferred final : public ce::com::Object<IComTestCounter> {
public:
    int Next() override { return 7; }
    int LiveObjects() override { return 1; }
};

HRESULT create_deferred(IUnknown* outer, REFIID riid, void** ppv) {
    if (outer) return CLASS_E_NOAGGREGATION;
    return ce::com::hand_out(ce::com::make<Deferred>(), riid, ppv);
}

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
