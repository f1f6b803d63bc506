// The radio program's one application object.
#include "RadioApp.h"

CRadioApp theApp;
