#pragma once
#include "ce/afxwin.h"

class CBluetoothApp : public CWinApp {
public:
    BOOL InitInstance() override;
};

extern HANDLE g_hBlueMutex;
