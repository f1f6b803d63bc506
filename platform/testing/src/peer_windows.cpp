#include "ce/peer_windows.h"

#include "ce/kernel.h"
#include "ce/winuser.h"

namespace ce::testing {

std::vector<Heard>& heard() {
    static std::vector<Heard> all;
    return all;
}

size_t heard_count(UINT msg, WPARAM wp, LPARAM lp) {
    size_t n = 0;
    for (const Heard& h : heard()) n += h.msg == msg && h.wp == wp && h.lp == lp;
    return n;
}

namespace {

LRESULT recording_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg >= WM_USER) {
        heard().push_back({h, msg, wp, lp});
        return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace

HWND make_peer_window(LPCWSTR title) {
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = recording_proc;
        wc.lpszClassName = u"TestPeer";
        return RegisterClassW(&wc) != 0;
    }();
    if (!registered) return nullptr;
    return CreateWindowExW(0, u"TestPeer", title, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                           nullptr);
}

StartedPrograms::~StartedPrograms() {
    for (auto& pi : started_) {
        if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
}

PROCESS_INFORMATION StartedPrograms::start(LPCWSTR ce_path, std::u16string args) {
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(ce_path, args.empty() ? nullptr : args.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, nullptr, &pi))
        return PROCESS_INFORMATION{};
    started_.push_back(pi);
    return pi;
}

}  // namespace ce::testing
