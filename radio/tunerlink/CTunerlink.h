#pragma once
// The library's one global object, created by TunerlinkOpen and deleted by TunerlinkClose.
#include <memory>

#include "Rad_Tuner.h"

struct CTunerlink {
    DWORD m_dwChipId = 0;
    DWORD m_dwDeviceId = 0;
    DWORD m_dwRegion = 0;
    DWORD m_dwRdsOption = 0;
    DWORD m_dwCustomer = 0;
    DWORD m_dwSeekContext = 0;
    HANDLE m_hI2C = nullptr;
    std::unique_ptr<CRad_Tuner> m_pTuner;
};

// Null while the library is closed.
CTunerlink* TheTunerlink();
// The tuner of the open library, or null.
CRad_Tuner* TheTuner();
