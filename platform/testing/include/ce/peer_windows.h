#pragma once
// What the tests of a whole program share: windows standing in for the unit's other
// programs, which record what the program under test tells them; the program started under
// its CE path and ended with the test; this thread's messages handled while a test waits.
#include <string>
#include <vector>

#include "ce/process.h"
#include "ce/pump.h"
#include "ce/types.h"

namespace ce::testing {

// A message a peer window was posted or sent (WM_USER and above; each is answered with 0).
struct Heard {
    HWND hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
};

// Every message the peer windows of this process heard, oldest first.
std::vector<Heard>& heard();
// How many of them were `msg` with these parameters.
size_t heard_count(UINT msg, WPARAM wp, LPARAM lp);
// A hidden top-level window titled `title` that records what it hears.
HWND make_peer_window(LPCWSTR title);

// Programs started by CE path; one still running is ended when the object goes.
class StartedPrograms {
public:
    StartedPrograms() = default;
    ~StartedPrograms();
    StartedPrograms(const StartedPrograms&) = delete;
    StartedPrograms& operator=(const StartedPrograms&) = delete;
    // The started process (hProcess null when it could not be started).
    PROCESS_INFORMATION start(LPCWSTR ce_path, std::u16string args = u"");

private:
    std::vector<PROCESS_INFORMATION> started_;
};

}  // namespace ce::testing
