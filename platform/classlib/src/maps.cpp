#include "maps.h"

namespace ce::afx {

PermanentMap& PermanentMap::get() {
    static PermanentMap* m = new PermanentMap;  // lives until exit, like the windows it names
    return *m;
}

CWnd* PermanentMap::find(HWND h) {
    std::lock_guard lock(mu_);
    auto it = map_.find(h);
    return it == map_.end() ? nullptr : it->second;
}

bool PermanentMap::add(HWND h, CWnd* wnd) {
    std::lock_guard lock(mu_);
    return map_.emplace(h, wnd).first->second == wnd;
}

void PermanentMap::remove(HWND h, const CWnd* wnd) {
    std::lock_guard lock(mu_);
    auto it = map_.find(h);
    if (it != map_.end() && it->second == wnd) map_.erase(it);
}

bool PermanentMap::holds(const CWnd* wnd) {
    std::lock_guard lock(mu_);
    auto it = map_.find(wnd->m_hWnd);
    return it != map_.end() && it->second == wnd;
}

TempMaps& TempMaps::mine() {
    thread_local TempMaps maps;
    return maps;
}

void TempMaps::clear() {
    for (auto& [h, w] : wnds) w->m_hWnd = nullptr;
    for (auto& [h, dc] : dcs) dc->m_hDC = nullptr;
    for (auto& [h, o] : objects) o->m_hObject = nullptr;
    wnds.clear();
    dcs.clear();
    objects.clear();
}

CWnd*& creating() {
    thread_local CWnd* wnd = nullptr;
    return wnd;
}

}  // namespace ce::afx
