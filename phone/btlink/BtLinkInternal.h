#pragma once
// What the link's parts share behind BtLink.h.
#include <span>
#include <string>

#include "ce/types.h"

namespace btlink {
// WM_BT_STATE, posted.
void Post(WPARAM w, LPARAM l);
// WM_BT_CALL_STATE, sent with a time-out.
void SendCallState(WPARAM w, LPARAM l);
// Bytes widened into a field of `units` (terminator included).
void Widen(WCHAR* out, size_t units, std::span<const BYTE> bytes);
std::string Narrow(const WCHAR* text, size_t units);
const char* PinCode();
HWND GuiHandle();
// A command on its way to the module, for the watch: a download's start arms it.
void WatchCommand(BYTE id);
// The paired list has come whole: the phones a connection may come from.
void PairedListDone();
// How often the line has been damaged since the link opened (BtFrameReader::Damaged).
size_t LineDamage();
}  // namespace btlink
