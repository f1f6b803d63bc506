#pragma once
// CObject and run-time class information: a class declared with DECLARE_DYNAMIC knows its
// name and base; one declared with DECLARE_DYNCREATE can also be made from its CRuntimeClass.
#include <cstring>

#include "ce/types.h"

class CObject;

struct CRuntimeClass {
    LPCSTR m_lpszClassName;
    int m_nObjectSize;
    CObject* (*m_pfnCreateObject)();  // null when the class is not dynamically creatable
    const CRuntimeClass* (*m_pfnGetBaseClass)();

    // A new object of the class (owned by the caller), or null when it cannot be made.
    CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
    BOOL IsDerivedFrom(const CRuntimeClass* base) const {
        for (const CRuntimeClass* c = this; c;
             c = c->m_pfnGetBaseClass ? c->m_pfnGetBaseClass() : nullptr)
            if (c == base) return TRUE;
        return FALSE;
    }
};

class CObject {
public:
    CObject() = default;
    virtual ~CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;

    static const CRuntimeClass* GetThisClass();
    virtual const CRuntimeClass* GetRuntimeClass() const { return GetThisClass(); }
    BOOL IsKindOf(const CRuntimeClass* c) const { return GetRuntimeClass()->IsDerivedFrom(c); }
};

#define RUNTIME_CLASS(class_name) (class_name::GetThisClass())

#define DECLARE_DYNAMIC(class_name)                         \
public:                                                     \
    static const CRuntimeClass* GetThisClass();             \
    const CRuntimeClass* GetRuntimeClass() const override { \
        return GetThisClass();                              \
    }

#define DECLARE_DYNCREATE(class_name) \
    DECLARE_DYNAMIC(class_name)       \
    static CObject* CreateObject();

#define HU_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, create)                           \
    const CRuntimeClass* class_name::GetThisClass() {                                            \
        static const CRuntimeClass rc{#class_name, static_cast<int>(sizeof(class_name)), create, \
                                      &base_class_name::GetThisClass};                           \
        return &rc;                                                                              \
    }

#define IMPLEMENT_DYNAMIC(class_name, base_class_name) \
    HU_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, nullptr)

// The object is made with new; whoever asks CreateObject owns it (frames delete themselves).
#define IMPLEMENT_DYNCREATE(class_name, base_class_name) \
    CObject* class_name::CreateObject() {                \
        return new class_name;                           \
    }                                                    \
    HU_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, &class_name::CreateObject)
