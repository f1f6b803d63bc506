#include "system/UnitProtocol.h"

#include <cstring>

void MakePopupText(T_POPUP_TEXT& record, DWORD appId, const WCHAR* text) {
    std::memset(&record, 0, sizeof record);
    record.appId = appId;
    if (!text) return;
    for (size_t i = 0; i + 1 < POPUP_TEXT_CHARS && text[i]; ++i) record.text[i] = text[i];
}
