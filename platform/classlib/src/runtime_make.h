#pragma once
// Objects made from the run-time classes a template or a create context names.
#include "ce/afxobj.h"
#include "ce/debug.h"

namespace ce::afx {

// A new T of `rc`, or null (logged, with `what` naming the role) when the class is not a
// creatable kind of T.
template <class T>
T* make_object(const CRuntimeClass* rc, const char* what) {
    CObject* made = rc && rc->IsDerivedFrom(RUNTIME_CLASS(T)) ? rc->CreateObject() : nullptr;
    auto* obj = dynamic_cast<T*>(made);
    if (!obj) {
        delete made;
        ce::log_line("ClassLib", "ERROR: the %s class %s cannot be made", what,
                     rc ? rc->m_lpszClassName : "(none)");
    }
    return obj;
}

}  // namespace ce::afx
