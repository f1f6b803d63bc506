/*
 * Keeps the current table behind one atomic pointer, so a swap takes effect at the next
 * DatacastLink() call.
 */
#include "DatacastLink.h"

#include <atomic>

namespace {
// The initialisers go by position and must follow the field order of T_DATACAST_LINK.
constexpr T_DATACAST_LINK kDatacast = {
    Datacast_Init,
    Datacast_DeInit,
    Datacast_RdsStart,
    Datacast_RdsStop,
    Datacast_RegisterTunerFuncLevelChk,
    Datacast_RegisterTunerFuncAfChk,
    Datacast_RegisterTunerFuncAfSearch,
    Datacast_RegisterTunerFuncAfChg,
    Datacast_RegisterTunerFuncAfChgEnd,
    Datacast_SetTunerAfRefLevel,
};
std::atomic<const T_DATACAST_LINK*> g_pLink{&kDatacast};
}  // namespace

const T_DATACAST_LINK& DatacastLink() {
    return *g_pLink.load();
}

// Keeps the pointer, not a copy: the table must outlive its use.
void SetDatacastLink(const T_DATACAST_LINK* pLink) {
    g_pLink.store(pLink ? pLink : &kDatacast);
}
