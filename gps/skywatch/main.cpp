// The GPS monitor's one application object.
#include "Skywatch.h"

CSkywatchApp theApp;
