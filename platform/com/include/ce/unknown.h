#pragma once
// The root interface of every COM object, and the class factory of in-process servers.
#include "ce/guid.h"
#include "ce/types.h"

inline constexpr IID IID_IUnknown{
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IClassFactory{
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Interfaces are destroyed only through Release, so their destructors are protected.
struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
    virtual HRESULT LockServer(BOOL fLock) = 0;

protected:
    ~IClassFactory() = default;
};

namespace ce::com {

// The interface id of an interface type and the interface it extends, for QueryInterface
// of objects built with ce::com::Object. Declared next to each interface.
template <class I>
struct InterfaceTraits;

template <>
struct InterfaceTraits<IUnknown> {
    static constexpr const IID& iid = IID_IUnknown;
    using Base = void;
};

}  // namespace ce::com

#define HU_COM_INTERFACE(Interface, BaseInterface, interface_id) \
    template <>                                                  \
    struct ce::com::InterfaceTraits<Interface> {                 \
        static constexpr const IID& iid = interface_id;          \
        using Base = BaseInterface;                              \
    }

HU_COM_INTERFACE(IClassFactory, IUnknown, IID_IClassFactory);
