// The owning unknown and the module's count of live objects.
#include "ce/combase.h"

namespace {
std::atomic<LONG> g_objects{0};
}

CUnknown::CUnknown(LPCWSTR pName, LPUNKNOWN pUnk) : m_pName(pName) {
    m_inner.self = this;
    m_pUnknown = pUnk ? pUnk : static_cast<IUnknown*>(&m_inner);
    g_objects.fetch_add(1);
}

CUnknown::CUnknown(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT*) : CUnknown(pName, pUnk) {}

CUnknown::~CUnknown() {
    g_objects.fetch_sub(1);
}

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown)) return GetInterface(&m_inner, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef() {
    return static_cast<ULONG>(m_cRef.fetch_add(1) + 1);
}

ULONG CUnknown::NonDelegatingRelease() {
    LONG left = m_cRef.fetch_sub(1) - 1;
    if (left == 0) {
        // Keeps a re-entrant AddRef/Release during destruction from deleting twice.
        m_cRef.store(1);
        delete this;
        return 0;
    }
    return static_cast<ULONG>(left > 0 ? left : 1);
}

LONG CUnknown::ObjectsActive() {
    return g_objects.load();
}

HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = pUnk;
    pUnk->AddRef();
    return S_OK;
}
