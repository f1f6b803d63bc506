// The media player program's one application object.
#include "ClipdeckApp.h"

CClipdeckApp theApp;
