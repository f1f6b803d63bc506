// The GPS log player's one application object.
#include "FixforgeDlg.h"

CFixforgeApp theApp;
