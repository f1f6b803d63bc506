#pragma once
// The kernel services of the unit's platform: threads, waits, events, mutexes, critical
// sections, named file mappings, processes, memory and shared libraries.
#include "ce/error.h"
#include "ce/handles.h"
#include "ce/library.h"
#include "ce/mapping.h"
#include "ce/memory.h"
#include "ce/process.h"
#include "ce/sync.h"
#include "ce/thread.h"
#include "ce/types.h"
#include "ce/waitable.h"
