#pragma once
// Everything COM offers: GUIDs, IUnknown, object creation, streams.
#include "ce/com_object.h"
#include "ce/filter_mapper.h"
#include "ce/guid.h"
#include "ce/objbase.h"
#include "ce/stream.h"
#include "ce/unknown.h"
