// The receiver test's one application object.
#include "FixreaderDlg.h"

CFixreaderApp theApp;
