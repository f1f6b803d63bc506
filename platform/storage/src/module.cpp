// GetModuleFileName: the program's own CE path.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "ce/storage.h"
#include "ce/text.h"

namespace {

std::u16string program_path() {
    // The variable is used as given, with no folder or ".exe" added; an empty value counts as
    // unset.
    if (const char* set = std::getenv("HEADUNIT_PROGRAM_PATH"); set && *set)
        return ce::from_utf8(set);
    char exe[4096];
    // readlink writes no terminator, so the string is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string name = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string("program");
    if (size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
    std::u16string path = u"\\ZAL\\System\\" + ce::from_utf8(name);
    if (path.size() < 4 ||
        !ce::equal_no_case(std::u16string_view(path).substr(path.size() - 4), u".exe"))
        path += u".exe";
    return path;
}

}  // namespace

DWORD GetModuleFileNameW(HMODULE, LPWSTR lpFilename, DWORD nSize) {
    if (!lpFilename || nSize == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::u16string path = program_path();
    // The terminator needs a place too: "\ZAL\System\nav.exe" has 19 characters and fits an nSize
    // of 20. With 19 it is cut to 18 plus the terminator, and 19 is returned.
    if (path.size() >= nSize) {
        // Cut to the buffer, still terminated, and said so.
        path.resize(nSize - 1);
        path.copy(lpFilename, path.size());
        lpFilename[path.size()] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    path.copy(lpFilename, path.size());
    lpFilename[path.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}
