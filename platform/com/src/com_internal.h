#pragma once
// Shared inside hu_com.
namespace ce::com::detail {

// COM is initialised on this thread or on another thread of the process.
bool com_available();

}  // namespace ce::com::detail
