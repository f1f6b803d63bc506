#pragma once
// The owning unknown of the filter base classes, the class-factory templates of an
// in-process filter server and the filters' setup records.
//
// An object derives from CUnknown and answers its interfaces in
// NonDelegatingQueryInterface; DECLARE_IUNKNOWN gives it the IUnknown methods, which
// forward to the owner (the outer object when aggregated, else itself). Every live CUnknown
// counts towards the module's objects, which DllCanUnloadNow reports.
#include <atomic>
#include <mutex>

#include "ce/filter_mapper.h"
#include "ce/objbase.h"
#include "ce/strmif.h"

struct INonDelegatingUnknown {
    virtual HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG NonDelegatingAddRef() = 0;
    virtual ULONG NonDelegatingRelease() = 0;

protected:
    ~INonDelegatingUnknown() = default;
};
using PNDUNKNOWN = INonDelegatingUnknown*;

class CUnknown : public INonDelegatingUnknown {
public:
    // pUnk: the outer unknown when aggregated, else null. pName is for logs and may be null.
    CUnknown(LPCWSTR pName, LPUNKNOWN pUnk);
    CUnknown(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    virtual ~CUnknown();
    CUnknown(const CUnknown&) = delete;
    CUnknown& operator=(const CUnknown&) = delete;

    // IUnknown itself (the non-delegating one); every other interface is the subclass's.
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    ULONG NonDelegatingAddRef() override;
    // Deletes the object with the last reference.
    ULONG NonDelegatingRelease() override;

    LPUNKNOWN GetOwner() const { return m_pUnknown; }
    LPCWSTR Name() const { return m_pName; }

    // Objects of this module alive now.
    static LONG ObjectsActive();

protected:
    std::atomic<LONG> m_cRef{0};

private:
    // The non-delegating unknown as an IUnknown: what the owner is when not aggregated.
    struct Inner final : IUnknown {
        CUnknown* self;
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            return self->NonDelegatingQueryInterface(riid, ppv);
        }
        ULONG AddRef() override { return self->NonDelegatingAddRef(); }
        ULONG Release() override { return self->NonDelegatingRelease(); }
    };
    Inner m_inner;
    LPUNKNOWN m_pUnknown;
    LPCWSTR m_pName;

protected:
    // The non-delegating unknown, for NonDelegatingQueryInterface(IID_IUnknown).
    IUnknown* NonDelegatingUnknown() { return &m_inner; }
};

// Hands out `pUnk` as *ppv with a reference added.
HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv);

#define DECLARE_IUNKNOWN                                       \
    HRESULT QueryInterface(REFIID riid, void** ppv) override { \
        return GetOwner()->QueryInterface(riid, ppv);          \
    }                                                          \
    ULONG AddRef() override {                                  \
        return GetOwner()->AddRef();                           \
    }                                                          \
    ULONG Release() override {                                 \
        return GetOwner()->Release();                          \
    }

// Locks of the base classes: recursive, as filters re-enter their own locks.
class CCritSec {
public:
    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }
    std::recursive_mutex& native() { return m_mutex; }

private:
    std::recursive_mutex m_mutex;
};

class CAutoLock {
public:
    explicit CAutoLock(CCritSec* plock) : m_pLock(plock) { m_pLock->Lock(); }
    ~CAutoLock() { m_pLock->Unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    CCritSec* m_pLock;
};

// Setup records: what self-registration writes into the filter mapper.
struct AMOVIESETUP_MEDIATYPE {
    const CLSID* clsMajorType;
    const CLSID* clsMinorType;
};
struct AMOVIESETUP_PIN {
    LPCWSTR strName;
    BOOL bRendered;
    BOOL bOutput;
    BOOL bZero;
    BOOL bMany;
    const CLSID* clsConnectsToFilter;
    LPCWSTR strConnectsToPin;
    UINT nMediaTypes;
    const AMOVIESETUP_MEDIATYPE* lpMediaType;
};
struct AMOVIESETUP_FILTER {
    const CLSID* clsID;
    LPCWSTR strName;
    DWORD dwMerit;
    UINT nPins;
    const AMOVIESETUP_PIN* lpPin;
};
using LPAMOVIESETUP_FILTER = AMOVIESETUP_FILTER*;

// Filter merits: intelligent connect tries filters from the highest merit down and never
// tries one below MERIT_DO_NOT_USE + 1.
#define MERIT_PREFERRED 0x800000u
#define MERIT_NORMAL 0x600000u
#define MERIT_UNLIKELY 0x400000u
#define MERIT_DO_NOT_USE 0x200000u
#define MERIT_SW_COMPRESSOR 0x100000u
#define MERIT_HW_COMPRESSOR 0x100050u

using LPFNNewCOMObject = CUnknown* (*)(LPUNKNOWN pUnkOuter, HRESULT* phr);
using LPFNInitRoutine = void (*)(BOOL bLoading, const CLSID* rclsid);

// One class that the module serves.
class CFactoryTemplate {
public:
    LPCWSTR m_Name;
    const CLSID* m_ClsID;
    LPFNNewCOMObject m_lpfnNew;
    LPFNInitRoutine m_lpfnInit;
    const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;

    BOOL IsClassID(REFCLSID rclsid) const { return IsEqualCLSID(*m_ClsID, rclsid); }
    CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) const { return m_lpfnNew(pUnk, phr); }
};

// What an in-process filter server defines (the exports come from the base classes'
// server part, hu_media_server): its templates and the name its registration gives
// LoadLibrary, e.g. u"Chanselect.dll".
extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;
extern const WCHAR g_ModuleName[];

// The mapper's entry for a setup record (what self-registration writes; built-in filters
// pass it to ce::com::register_builtin_filter).
ce::com::FilterEntry filter_entry_from_setup(const AMOVIESETUP_FILTER& setup);

// Registers (or removes) every template of the module: the class under
// HKEY_CLASSES_ROOT\CLSID and, for templates with a setup record, the filter-mapper entry.
HRESULT AMovieDllRegisterServer2(BOOL bRegister);
// The module's DllCanUnloadNow: S_OK when no object is alive and no server lock is held.
HRESULT AMovieDllCanUnloadNow();
