#pragma once
// Processes. A program of the unit is named by its CE path ("\ZAL\System\VuzIvad.exe");
// the program table maps it to a host program:
//   - entries made with ce::kernel::register_program (tests, the launcher), then
//   - the text file named by $HEADUNIT_PROGRAMS, one "CE path = host path" per line
//     ('#' starts a comment line), CE paths matched without case.
// A process handle (and the thread handle beside it) is waitable and is signalled when the
// process ends. The child gets the parent's environment plus HEADUNIT_PROGRAM_PATH, its own
// CE path.
#include <filesystem>
#include <optional>
#include <string_view>

#include "ce/types.h"

#define CREATE_NEW_CONSOLE 0x00000010u

struct STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
using LPSTARTUPINFOW = STARTUPINFOW*;

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

// application: the program's CE path; when null, the first token of command_line is.
// command_line: the arguments, split at blanks, double quotes grouping. Handle
// inheritance, creation flags, environment, folder and start-up information are accepted
// and not used. ERROR_FILE_NOT_FOUND when the table has no entry or the host file is
// missing.
BOOL CreateProcessW(LPCWSTR application, LPWSTR command_line,
                    LPSECURITY_ATTRIBUTES process_attributes,
                    LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles,
                    DWORD creation_flags, LPVOID environment, LPCWSTR current_directory,
                    LPSTARTUPINFOW startup_info, LPPROCESS_INFORMATION process_information);
#define CreateProcess CreateProcessW

// STILL_ACTIVE while the process runs; then its exit status (128 + the signal for a
// process ended by a signal, the given code for one ended by TerminateProcess).
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exit_code);
// Kills the process; FALSE with ERROR_ACCESS_DENIED when it has ended already.
BOOL TerminateProcess(HANDLE process, UINT exit_code);

namespace ce::kernel {

// Adds or replaces an entry of the program table (programs and libraries alike).
void register_program(std::u16string_view ce_path, const std::filesystem::path& host_path);
// The host file for a CE path, from the registered entries and the table file.
std::optional<std::filesystem::path> find_program(std::u16string_view ce_path);

}  // namespace ce::kernel
