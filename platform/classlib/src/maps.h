#pragma once
// The handle maps behind FromHandle. The permanent map (window -> its object) is shared by
// every thread of the process, as any thread may post through a window object. Temporary
// wrappers belong to the thread that made them and die when its loop goes idle.
#include <memory>
#include <mutex>
#include <unordered_map>

#include "ce/afxdc.h"
#include "ce/afxwnd.h"

namespace ce::afx {

class PermanentMap {
public:
    static PermanentMap& get();
    CWnd* find(HWND h);
    bool add(HWND h, CWnd* wnd);  // false when another object holds the window
    void remove(HWND h, const CWnd* wnd);
    bool holds(const CWnd* wnd);

private:
    std::mutex mu_;
    std::unordered_map<HWND, CWnd*> map_;
};

struct TempMaps {
    std::unordered_map<HWND, std::unique_ptr<CWnd>> wnds;
    std::unordered_map<HDC, std::unique_ptr<CDC>> dcs;
    std::unordered_map<HGDIOBJ, std::unique_ptr<CGdiObject>> objects;

    static TempMaps& mine();
    // Frees every temporary wrapper of the thread (they own nothing).
    void clear();
    ~TempMaps() { clear(); }

    template <class T>
    T* object(HGDIOBJ h) {
        if (!h) return nullptr;
        auto& slot = objects[h];
        if (auto* t = dynamic_cast<T*>(slot.get())) return t;
        if (slot) slot->Detach();
        auto made = std::make_unique<T>();
        made->m_hObject = h;
        T* raw = made.get();
        slot = std::move(made);
        return raw;
    }
};

// The object that CreateEx is creating on this thread, until its first message binds it.
CWnd*& creating();

// A temporary wrapper of the class that fits the window: CButton for a button of this
// process, and so on; CWnd for any other window.
std::unique_ptr<CWnd> make_wrapper(HWND hwnd);

}  // namespace ce::afx
