#pragma once
// The window system in one include: windows, messages, timers, MessageBox.
#include "ce/commdlg.h"
#include "ce/message.h"
#include "ce/msgbox.h"
#include "ce/ui_controls.h"
#include "ce/ui_messages.h"
#include "ce/window.h"
