#pragma once
// Readers of the unit's shared settings that the kit's applications use to pick a
// language and to show the mute state. They keep nothing between calls.
#include "ce/types.h"

// Display language index: 0 English (and any other locale), 1 Korean, 2 Russian,
// 3 Spanish, from "Sys_Display_GUI_Lang"; a missing or mistyped value gives 0.
int GetGuiLanguage();

// 1 only when "Sys_Mute" is exactly 1.
BOOL GetSysMute();
