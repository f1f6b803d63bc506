#pragma once
// The enumerators a filter's pins and a pin's preferred types are handed out through.
#include "ce/amfilter.h"

// A snapshot of the filter's pins, each holding a reference (the filter's).
HRESULT create_pin_enumerator(CBaseFilter* filter, IEnumPins** ppEnum);
// Over CBasePin::GetMediaType from position 0 until it stops answering S_OK.
HRESULT create_type_enumerator(CBasePin* pin, IEnumMediaTypes** ppEnum);

// A CoTaskMemAlloc'd copy of text with its terminator.
HRESULT copy_to_task_memory(const std::u16string& text, LPWSTR* out);
