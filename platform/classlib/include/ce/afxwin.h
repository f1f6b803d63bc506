#pragma once
// The class library in one include: application, frames, windows, message maps, DCs and
// GDI objects, strings, files and lists, over the platform's windows, GDI and files.
#include "ce/afxapp.h"
#include "ce/afxcoll.h"
#include "ce/afxdc.h"
#include "ce/afxfile.h"
#include "ce/afxframe.h"
#include "ce/afxmsg.h"
#include "ce/afxobj.h"
#include "ce/afxres.h"
#include "ce/afxstr.h"
#include "ce/afxtypes.h"
#include "ce/afxwnd.h"
#include "ce/error.h"
#include "ce/format.h"
#include "ce/gdi.h"
#include "ce/winuser.h"
#include "ce/wstring.h"
