#pragma once
// The interface and class of the test server library.
#include "ce/com_object.h"
#include "ce/objbase.h"
#include "ce/unknown.h"

inline constexpr CLSID CLSID_ComTestCounter{
    0x6D1B7A10, 0x44C2, 0x4E0B, {0x9A, 0x51, 0x0F, 0x3C, 0x21, 0x7E, 0x88, 0x01}};
// The classes of the deferred test library (comtest_deferred.cpp), served by IComTestCounter.
inline constexpr CLSID CLSID_ComTestDeferred{
    0x6D1B7A12, 0x44C2, 0x4E0B, {0x9A, 0x51, 0x0F, 0x3C, 0x21, 0x7E, 0x88, 0x01}};
inline constexpr CLSID CLSID_ComTestDeferredFilter{
    0x6D1B7A13, 0x44C2, 0x4E0B, {0x9A, 0x51, 0x0F, 0x3C, 0x21, 0x7E, 0x88, 0x01}};
inline constexpr IID IID_IComTestCounter{
    0x6D1B7A11, 0x44C2, 0x4E0B, {0x9A, 0x51, 0x0F, 0x3C, 0x21, 0x7E, 0x88, 0x01}};

struct IComTestCounter : IUnknown {
    virtual int Next() = 0;  // 1, 2, 3... per object
    // Objects of this class alive in the server library.
    virtual int LiveObjects() = 0;

protected:
    ~IComTestCounter() = default;
};
HU_COM_INTERFACE(IComTestCounter, IUnknown, IID_IComTestCounter);

// A built-in test class whose objects always count `N`, and its create function.
template <int N>
class FixedCounter final : public ce::com::Object<IComTestCounter> {
public:
    int Next() override { return N; }
    int LiveObjects() override { return 1; }
};

template <int N>
HRESULT create_fixed_counter(IUnknown* outer, REFIID riid, void** ppv) {
    if (outer) return CLASS_E_NOAGGREGATION;
    return ce::com::hand_out(ce::com::make<FixedCounter<N>>(), riid, ppv);
}
