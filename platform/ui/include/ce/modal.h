#pragma once
// The nested loop of modal windows (message boxes, dialogs, the move of a window by its
// caption): the calling thread keeps handling everything of its own (sent, posted and
// input messages, paints and timers of every window) until the modal condition ends.
#include <functional>

#include "ce/message.h"

namespace ce::ui {

// Runs the thread's messages until done() holds; done() is looked at after every message
// and every wake-up. pre(msg) returning true keeps a message from being dispatched.
// WM_QUIT ends the loop too: it is posted again so that every outer loop ends as well,
// and the result is false.
bool run_modal(const std::function<bool()>& done, const std::function<bool(MSG&)>& pre = {});

}  // namespace ce::ui
