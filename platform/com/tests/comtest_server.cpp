// A small in-process server: one class, its factory and the self-registration exports.
#include <atomic>

#include "ce/com_object.h"
#include "ce/objbase.h"
#include "comtest_interface.h"

namespace {

std::atomic<int> g_live{0};

class Counter final : public ce::com::Object<IComTestCounter> {
public:
    Counter() { ++g_live; }
    int Next() override { return ++value_; }
    int LiveObjects() override { return g_live.load(); }

private:
    ~Counter() override { --g_live; }
    int value_ = 0;
};

class Factory final : public ce::com::Object<IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return ce::com::hand_out(ce::com::make<Counter>(), riid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid,
                                                                 LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualCLSID(clsid, CLSID_ComTestCounter)) return CLASS_E_CLASSNOTAVAILABLE;
    return ce::com::hand_out(ce::com::make<Factory>(), riid, ppv);
}

__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    return ce::com::register_inproc_server(CLSID_ComTestCounter, u"ComTest Counter",
                                           u"ComTest.dll");
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    return ce::com::unregister_server(CLSID_ComTestCounter);
}
}
