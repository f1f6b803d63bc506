#include "ce/afxobj.h"

const CRuntimeClass* CObject::GetThisClass() {
    static const CRuntimeClass rc{"CObject", static_cast<int>(sizeof(CObject)), nullptr, nullptr};
    return &rc;
}
