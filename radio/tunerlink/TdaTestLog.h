#pragma once
// Library-wide state of the test mode: the test-log switch and the count of stations that
// FM seeks found (logged only).
#include "ce/types.h"

bool TdaTestLogOn();
void TdaSetTestLog(bool bOn);
DWORD& TdaGoodSeekCount();
// Appends one formatted row to a log on the card; skipped silently when it cannot open.
void TdaAppendLog(const char* pszCePath, const char* pszFormat, ...)
    __attribute__((format(printf, 2, 3)));
