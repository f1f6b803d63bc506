// Registration of the control classes, once per process.
#include "ce/controls.h"
#include "control.h"

namespace ce::afx::controls {

void register_class(LPCWSTR name, WNDPROC proc, UINT class_style) {
    WNDCLASSW wc{};
    wc.style = class_style;
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    RegisterClassW(&wc);
}

void register_all() {
    static const bool done = [] {
        register_static();
        register_button();
        register_edit();
        register_listbox();
        register_combobox();
        register_trackbar();
        register_progress();
        register_listview();
        register_commandbar();
        return true;
    }();
    (void)done;
}

}  // namespace ce::afx::controls

void InitCommonControls() {
    ce::afx::controls::register_all();
}
