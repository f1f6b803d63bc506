#pragma once
// What every control shares: its state object bound to its window, the font, redraw and
// enabled handling, painting into a clipped DC, notifications to the parent and its value
// for `unitctl controls`. A control's procedure is control_proc<T>; T overrides handle()
// for its messages and passes the rest to Control::handle.
#include <optional>
#include <string>
#include <vector>

#include "ce/afxtheme.h"
#include "ce/json.h"
#include "ce/winuser.h"

namespace ce::afx::controls {

class Control {
public:
    explicit Control(HWND h) : m_hWnd(h) {}
    virtual ~Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    virtual LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);

    HWND hwnd() const { return m_hWnd; }
    // False once the window is gone (a notification's handler may have destroyed it).
    bool alive() const { return !m_dead; }

protected:
    virtual void paint(HDC dc, const RECT& client) = 0;
    // The control's value as JSON text; none by default.
    virtual std::optional<std::string> value() const { return std::nullopt; }

    DWORD style() const { return static_cast<DWORD>(GetWindowLongW(m_hWnd, GWL_STYLE)); }
    bool enabled() const { return IsWindowEnabled(m_hWnd); }
    bool focused() const { return GetFocus() == m_hWnd; }
    HFONT font() const { return m_font ? m_font : fallback_font(); }
    // The font until WM_SETFONT gives one.
    virtual HFONT fallback_font() const { return theme::default_font(); }
    RECT client() const;
    std::u16string text() const;
    // Repaints soon, unless WM_SETREDRAW turned drawing off.
    void redraw();
    // WM_COMMAND (id, code) to the parent; false when the control is gone afterwards.
    bool notify(UINT code);
    // Sends `msg` to the parent with this control in lParam; false when it is gone after.
    bool notify_parent(UINT msg, WPARAM wp);

    HWND m_hWnd;

private:
    template <class T>
    friend LRESULT control_proc(HWND, UINT, WPARAM, LPARAM);
    friend LRESULT dispatch(HWND, UINT, WPARAM, LPARAM, Control* (*)(HWND));
    HFONT m_font = nullptr;
    bool m_redraw = true;
    bool m_dead = false;
    int m_depth = 0;
};

// The control object of a window of this process; null for any other window.
Control* find_control(HWND h);

// The one dispatcher: binds the object at WM_NCCREATE, drops input while disabled, keeps
// the object alive while a message that destroyed its window is still being handled.
LRESULT dispatch(HWND h, UINT msg, WPARAM wp, LPARAM lp, Control* (*make)(HWND));

template <class T>
LRESULT control_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    return dispatch(h, msg, wp, lp, [](HWND w) -> Control* { return new T(w); });
}

// The signed client point of a mouse message.
inline POINT point_of(LPARAM lp) {
    return POINT{static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp))};
}
inline bool inside(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// JSON text of a list of strings.
JsonArray json_list(const std::vector<std::u16string>& items);

// The lines of a list box and of a drop-down list: strings, the selection, the first line
// shown, touch scrolling by a bar at the right. The owner paints and decides.
class LineList {
public:
    std::vector<std::u16string> items;
    int sel = -1;
    int top = 0;

    int count() const { return static_cast<int>(items.size()); }
    bool valid(WPARAM index) const { return index < items.size(); }
    // Where a string goes: at the end, or sorted.
    int add(std::u16string s, bool sorted);
    // At `index` (-1: the end); -1 for an index past the end.
    int insert(WPARAM index, std::u16string s);
    // The lines left; -1 for an index past the end.
    int remove(WPARAM index);
    // The line a navigation key (arrows, Page Up/Down, Home, End) moves the selection to,
    // within the list; -2 for any other key or an empty list.
    int moved(WPARAM vk, int page) const;
    // The lines that fit, the bar's geometry, clamping the first line.
    int visible_lines(const RECT& client) const;
    bool overflows(const RECT& client) const { return count() > visible_lines(client); }
    void clamp_top(const RECT& client);
    void show(int index, const RECT& client);  // scrolls so the line is shown
    // The line under a client point; -1 for none.
    int line_at(const RECT& client, POINT p) const;
    RECT bar(const RECT& client) const;    // the scroll bar's rectangle (empty when none)
    RECT thumb(const RECT& client) const;  // its thumb
    // Scrolling by the bar: a press on it starts (true when it was on the bar).
    bool press_bar(const RECT& client, POINT p);
    void drag_bar(const RECT& client, POINT p);
    bool dragging() const { return m_drag; }
    void release_bar() { m_drag = false; }
    // Paints lines and bar into `client`.
    void paint(HDC dc, const RECT& client, HFONT font, bool enabled, bool focused) const;
    std::string json() const;

private:
    bool m_drag = false;
    int m_dragOffset = 0;
};

// A list that opens over everything (a drop-down list, a menu): a topmost window of
// `cls` at `r` (screen), shown without taking the activation, holding the capture so that
// a touch outside reaches it. `param` goes to its WM_CREATE. Null when it cannot be made.
HWND open_popup(LPCWSTR cls, const RECT& r, LPVOID param);
// Closes it (its handle is cleared first, so that closing twice does nothing).
void close_popup(HWND& popup);

// Registers every control class (once per process); each file registers its own.
void register_all();
void register_class(LPCWSTR name, WNDPROC proc, UINT class_style = 0);
void register_static();
void register_button();
void register_edit();
void register_listbox();
void register_combobox();
void register_trackbar();
void register_progress();
void register_listview();
void register_commandbar();

// Our own picture for a static icon: a finder's target.
void draw_target(HDC dc, const RECT& r, bool enabled);

}  // namespace ce::afx::controls
