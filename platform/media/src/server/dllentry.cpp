// The exports of an in-process filter server: the class factory over the module's
// templates and the unload check. Linked into each filter module as objects, so the
// exports stay in the module.
#include <atomic>
#include <new>

#include "ce/com_object.h"
#include "ce/combase.h"

namespace {

std::atomic<LONG> g_server_locks{0};

class ClassFactory final : public ce::com::Object<IClassFactory> {
public:
    explicit ClassFactory(const CFactoryTemplate* t) : template_(t) {}

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // An aggregated object is handed out only as its non-delegating unknown.
        if (outer && !IsEqualIID(riid, IID_IUnknown)) return E_NOINTERFACE;
        HRESULT hr = S_OK;
        CUnknown* object = template_->CreateInstance(outer, &hr);
        if (!object) return FAILED(hr) ? hr : E_OUTOFMEMORY;
        if (FAILED(hr)) {
            delete object;
            return hr;
        }
        object->NonDelegatingAddRef();
        hr = object->NonDelegatingQueryInterface(riid, ppv);
        object->NonDelegatingRelease();
        return hr;
    }
    HRESULT LockServer(BOOL lock) override {
        if (lock)
            g_server_locks.fetch_add(1);
        else
            g_server_locks.fetch_sub(1);
        return S_OK;
    }

private:
    const CFactoryTemplate* template_;
};

}  // namespace

HRESULT AMovieDllCanUnloadNow() {
    return CUnknown::ObjectsActive() == 0 && g_server_locks.load() == 0 ? S_OK : S_FALSE;
}

extern "C" {

__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid,
                                                                 LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory))
        return E_NOINTERFACE;
    for (int i = 0; i < g_cTemplates; ++i) {
        const CFactoryTemplate* t = &g_Templates[i];
        if (t->m_lpfnNew && t->IsClassID(rclsid))
            return ce::com::hand_out(ce::com::make<ClassFactory>(t), riid, ppv);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    return AMovieDllCanUnloadNow();
}
}
