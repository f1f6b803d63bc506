#pragma once
// Everything a filter is written against: interfaces, GUIDs, media types, result codes,
// the base classes and the server glue.
#include "ce/amfilter.h"
#include "ce/combase.h"
#include "ce/mmreg.h"
#include "ce/mtype.h"
#include "ce/strmif.h"
#include "ce/transfrm.h"
#include "ce/uuids.h"
#include "ce/vfwmsgs.h"
