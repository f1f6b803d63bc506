// CoInitializeEx / CoUninitialize: a count per thread, and the number of threads that have
// COM initialised, so that a thread without its own call joins the process's apartment.
#include <atomic>

#include "ce/debug.h"
#include "ce/objbase.h"
#include "com_internal.h"

namespace {

struct ThreadState {
    int count = 0;
    DWORD model = 0;
};
thread_local ThreadState t_state;
std::atomic<int> g_initialised_threads{0};

}  // namespace

HRESULT CoInitializeEx(LPVOID, DWORD dwCoInit) {
    DWORD model = dwCoInit & COINIT_APARTMENTTHREADED;
    if (t_state.count > 0) {
        if (t_state.model != model) return RPC_E_CHANGED_MODE;
        ++t_state.count;
        return S_FALSE;
    }
    t_state.count = 1;
    t_state.model = model;
    g_initialised_threads.fetch_add(1);
    return S_OK;
}

void CoUninitialize() {
    if (t_state.count == 0) {
        ce::log_line("COM", "Warning: CoUninitialize without CoInitializeEx");
        return;
    }
    if (--t_state.count == 0) g_initialised_threads.fetch_sub(1);
}

namespace ce::com::detail {

bool com_available() {
    return t_state.count > 0 || g_initialised_threads.load() > 0;
}

}  // namespace ce::com::detail
