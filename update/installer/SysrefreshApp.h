#pragma once
// CSysrefreshApp: the system updater. One document template of an empty document, the
// frame and an empty view; the frame does the work.
#include "ce/afxwin.h"

class CSysrefreshApp : public CWinApp {
public:
    BOOL InitInstance() override;
};
