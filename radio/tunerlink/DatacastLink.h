#pragma once
// The Datacast calls the tuner library makes on its own account (life cycle, RDS start and
// stop, the tuner-callback registrations). They go through one table so that tests can
// watch them; the library binds it to Datacast's exports.
#include "Datacast.h"

struct T_DATACAST_LINK {
    int (*pfnInit)(RDS_SPEC_OPTION, PTY_LANG_OPTION, DWORD);
    int (*pfnDeInit)();
    int (*pfnRdsStart)(DWORD, int);
    int (*pfnRdsStop)();
    int (*pfnRegisterLevelChk)(T_TUNER_FUNC_LEVEL_CHK);
    int (*pfnRegisterAfChk)(T_TUNER_FUNC_AF_CHK);
    int (*pfnRegisterAfSearch)(T_TUNER_FUNC_AF_SEARCH);
    int (*pfnRegisterAfChg)(T_TUNER_FUNC_AF_CHG);
    int (*pfnRegisterAfChgEnd)(T_TUNER_FUNC_AF_CHG_END);
    int (*pfnSetTunerAfRefLevel)(BYTE);
};

const T_DATACAST_LINK& DatacastLink();
// Null restores Datacast's own exports.
void SetDatacastLink(const T_DATACAST_LINK* pLink);
