#pragma once
// Shared libraries by their CE names. "Tunerlink.dll" or "\ZAL\System\zoomplug.dll" is
// looked up, in this order:
//   1. the program table (ce/process.h): the full CE path, else an entry whose file name
//      is the given name;
//   2. the platform's own libraries: "libEGL.dll" and "libGLESv2.dll" are the host's
//      libEGL.so.1 and libGLESv2.so.2;
//   3. lib<name>.so, the name lower-cased first and then as given (".dll" dropped; a name
//      that starts with "lib" is also tried without another "lib"), beside the calling
//      program and then in each folder of $HEADUNIT_LIBRARY_PATH (colon-separated);
//   4. the same file names through the host's own library search.
// Loading a library that is loaded already returns the same module and counts one more
// reference; FreeLibrary unloads it with the last.
#include <string>
#include <string_view>
#include <vector>

#include "ce/types.h"

using FARPROC = void (*)();

HMODULE LoadLibraryW(LPCWSTR name);  // null with ERROR_MOD_NOT_FOUND
BOOL FreeLibrary(HMODULE module);
// Null with ERROR_PROC_NOT_FOUND; narrow and wide names both name the export.
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
FARPROC GetProcAddress(HMODULE module, LPCWSTR name);
#define LoadLibrary LoadLibraryW

namespace ce::kernel {

// Keeps every shared object loaded now in memory for the rest of the process, whatever is
// freed later. A driver that unloads its own modules (Mesa's DRI driver goes at
// eglTerminate) or a plug-in with its own copy of the platform strands what it allocated;
// pinned, that stays reachable, and the leak checker sees only real leaks.
void pin_loaded_libraries();

// Where step 3 above looks, for a tool to say so when a name is not found: the host file
// names tried for `name`, and the folders, in order.
std::vector<std::string> library_file_names(std::u16string_view name);
std::vector<std::string> library_search_folders();

}  // namespace ce::kernel
