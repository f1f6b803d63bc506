#pragma once
// CRadioApp: the radio program. One instance runs; a second start hands over to it.
#include "ce/afxwin.h"

class CRadioApp : public CWinApp {
public:
    BOOL InitInstance() override;
};
