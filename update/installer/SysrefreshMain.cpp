// The system updater's one application object.
#include "SysrefreshApp.h"

CSysrefreshApp theApp;
