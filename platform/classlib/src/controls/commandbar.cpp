// Menus built in code and the command bar: a strip of menu titles at the top of its
// parent; a touch on a title opens its items in a list over the screen, and a touch on an
// item posts its command to the parent. A touch outside, or Escape, closes the list.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "ce/controls.h"
#include "ce/text.h"
#include "ce/ui_control.h"
#include "control.h"

namespace ce::afx::controls {
namespace {

constexpr int kBarHeight = 30;
constexpr int kTitlePad = 12;
constexpr int kMenuWidth = 180;
constexpr char16_t kPopupClass[] = u"HU_MenuPopup";

struct MenuItem {
    UINT flags = 0;
    UINT_PTR id = 0;
    std::u16string text;
    HMENU popup = nullptr;
};

struct Menus {
    std::mutex mu;
    std::map<HMENU, std::vector<MenuItem>> menus;
    uintptr_t next = 0x4D00;
};
Menus& menus() {
    static Menus m;
    return m;
}

HMENU new_menu() {
    std::lock_guard guard(menus().mu);
    auto h = reinterpret_cast<HMENU>(++menus().next);
    menus().menus[h];
    return h;
}

std::optional<std::vector<MenuItem>> items_of(HMENU h) {
    std::lock_guard guard(menus().mu);
    auto it = menus().menus.find(h);
    if (it == menus().menus.end()) return std::nullopt;
    return it->second;
}

class CommandBar;

// The items of one menu, open under its title.
class MenuPopup : public Control {
public:
    using Control::Control;
    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) override;
    CommandBar* bar = nullptr;
    std::vector<MenuItem> items;
    int hot = -1;

protected:
    void paint(HDC dc, const RECT& r) override {
        theme::fill(dc, r, theme::kField);
        for (size_t i = 0; i < items.size(); ++i) {
            RECT line{r.left + 2, r.top + 2 + static_cast<int>(i) * theme::kItemHeight, r.right - 2,
                      r.top + 2 + static_cast<int>(i + 1) * theme::kItemHeight};
            const auto& it = items[i];
            if (it.flags & MF_SEPARATOR) {
                int y = (line.top + line.bottom) / 2;
                theme::fill(dc, RECT{line.left + 4, y, line.right - 4, y + 1}, theme::kGrid);
                continue;
            }
            bool grey = it.flags & (MF_GRAYED | MF_DISABLED);
            bool lit = static_cast<int>(i) == hot && !grey;
            if (lit) theme::fill(dc, line, theme::kSelection);
            RECT t{line.left + 10, line.top, line.right - 6, line.bottom};
            theme::text(dc, it.text, t, DT_LEFT | DT_VCENTER | DT_SINGLELINE, font(),
                        grey  ? theme::kDisabledText
                        : lit ? theme::kSelectionText
                              : theme::kText);
        }
        theme::frame(dc, r, 2, theme::kEdge);
    }

    int item_at(POINT p) const {
        RECT r = client();
        if (!inside(r, p)) return -1;
        int i = (p.y - 2) / theme::kItemHeight;
        if (i < 0 || i >= static_cast<int>(items.size())) return -1;
        if (items[static_cast<size_t>(i)].flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED))
            return -1;
        return i;
    }

private:
    bool m_pressed = false;
};

class CommandBar : public Control {
public:
    using Control::Control;

    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) override {
        switch (msg) {
            case WM_DESTROY:
                close();
                if (m_menu) DestroyMenu(m_menu);
                m_menu = nullptr;
                return Control::handle(msg, wp, lp);
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK: {
                int t = title_at(point_of(lp).x);
                if (t >= 0 && t != m_open)
                    open(t);
                else
                    close();
                return 0;
            }
            default:
                return Control::handle(msg, wp, lp);
        }
    }

    void set_menu(HMENU menu) {
        if (m_menu && m_menu != menu) DestroyMenu(m_menu);
        m_menu = menu;
        redraw();
    }

    // The popup chose `id` (or closed: -1 as nothing).
    void chosen(const MenuItem* item) {
        close();
        if (!item || !alive()) return;
        if (HWND parent = GetParent(m_hWnd))
            PostMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(item->id), 0), 0);
    }

    void close() {
        if (!m_popup) return;
        m_open = -1;
        close_popup(m_popup);
        redraw();
    }

protected:
    std::vector<MenuItem> titles() const {
        auto t = items_of(m_menu);
        return t ? *t : std::vector<MenuItem>{};
    }

    // The x range of each title.
    std::vector<std::pair<int, int>> spans() const {
        std::vector<std::pair<int, int>> out;
        HDC dc = GetDC(m_hWnd);
        HGDIOBJ old = SelectObject(dc, font());
        int x = 4;
        for (const auto& t : titles()) {
            std::u16string shown;
            for (size_t i = 0; i < t.text.size(); ++i) {
                if (t.text[i] == u'&' && i + 1 < t.text.size()) ++i;
                shown.push_back(t.text[i]);
            }
            SIZE sz{};
            GetTextExtentPoint32W(dc, shown.data(), static_cast<int>(shown.size()), &sz);
            out.emplace_back(x, x + sz.cx + 2 * kTitlePad);
            x += sz.cx + 2 * kTitlePad;
        }
        SelectObject(dc, old);
        ReleaseDC(m_hWnd, dc);
        return out;
    }

    int title_at(int x) const {
        auto s = spans();
        for (size_t i = 0; i < s.size(); ++i)
            if (x >= s[i].first && x < s[i].second) return static_cast<int>(i);
        return -1;
    }

    void open(int index) {
        close();
        auto t = titles();
        auto s = spans();
        if (index < 0 || static_cast<size_t>(index) >= t.size()) return;
        auto items = items_of(t[static_cast<size_t>(index)].popup);
        if (!items || items->empty()) return;
        RECT me{};
        GetWindowRect(m_hWnd, &me);
        int h = static_cast<int>(items->size()) * theme::kItemHeight + 4;
        int x = std::min(static_cast<int>(me.left) + s[static_cast<size_t>(index)].first,
                         GetSystemMetrics(SM_CXSCREEN) - kMenuWidth);
        m_open = index;
        x = std::max(0, x);
        m_popup =
            open_popup(kPopupClass, RECT{x, me.bottom, x + kMenuWidth, me.bottom + h}, nullptr);
        if (!m_popup) return;
        if (auto* p = dynamic_cast<MenuPopup*>(find_control(m_popup))) {
            p->bar = this;
            p->items = *items;
        }
        redraw();
    }

    void paint(HDC dc, const RECT& r) override {
        theme::fill(dc, r, theme::kHeader);
        theme::fill(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, theme::kEdge);
        auto t = titles();
        auto s = spans();
        for (size_t i = 0; i < t.size() && i < s.size(); ++i) {
            RECT box{s[i].first, r.top + 2, s[i].second, r.bottom - 3};
            bool lit = static_cast<int>(i) == m_open;
            if (lit) theme::fill(dc, box, theme::kSelection);
            theme::text(dc, t[i].text, box, DT_CENTER | DT_VCENTER | DT_SINGLELINE, font(),
                        lit ? theme::kSelectionText : theme::kText);
        }
    }

    std::optional<std::string> value() const override {
        JsonArray menus;
        for (const auto& title : titles()) {
            JsonArray entries;
            if (auto items = items_of(title.popup))
                for (const auto& item : *items)
                    entries.add(JsonObject().add("id", item.id).add("text", to_utf8(item.text)));
            menus.add(JsonObject().add("text", to_utf8(title.text)).add("items", entries));
        }
        return JsonObject().add("open", m_open).add("menus", menus).str();
    }

private:
    HMENU m_menu = nullptr;
    HWND m_popup = nullptr;
    int m_open = -1;
};

LRESULT MenuPopup::handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (!inside(client(), point_of(lp))) {
                if (bar) bar->chosen(nullptr);
                return 0;
            }
            m_pressed = true;
            hot = item_at(point_of(lp));
            redraw();
            return 0;
        case WM_MOUSEMOVE:
            if (m_pressed && item_at(point_of(lp)) != hot) {
                hot = item_at(point_of(lp));
                redraw();
            }
            return 0;
        case WM_LBUTTONUP: {
            if (!m_pressed) return 0;
            m_pressed = false;
            int i = item_at(point_of(lp));
            if (i >= 0 && bar) {
                MenuItem chosen = items[static_cast<size_t>(i)];
                bar->chosen(&chosen);
            }
            return 0;
        }
        case WM_CTLVALUE:
            return 0;
        default:
            return Control::handle(msg, wp, lp);
    }
}

CommandBar* bar_of(HWND h) {
    return dynamic_cast<CommandBar*>(find_control(h));
}

}  // namespace

void register_commandbar() {
    register_class(WC_COMMANDBAR, &control_proc<CommandBar>);
    register_class(kPopupClass, &control_proc<MenuPopup>);
}

}  // namespace ce::afx::controls

using namespace ce::afx::controls;

HMENU CreateMenu() {
    return new_menu();
}

HMENU CreatePopupMenu() {
    return new_menu();
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id_or_popup, LPCWSTR text) {
    std::lock_guard guard(menus().mu);
    auto it = menus().menus.find(menu);
    if (it == menus().menus.end()) return FALSE;
    MenuItem item;
    item.flags = flags;
    if (flags & MF_POPUP) {
        auto popup = reinterpret_cast<HMENU>(id_or_popup);
        if (!menus().menus.count(popup) || popup == menu) return FALSE;
        item.popup = popup;
    } else {
        item.id = id_or_popup;
    }
    if (text && !(flags & MF_SEPARATOR)) item.text = text;
    it->second.push_back(std::move(item));
    return TRUE;
}

BOOL DestroyMenu(HMENU menu) {
    std::vector<HMENU> popups;
    {
        std::lock_guard guard(menus().mu);
        auto it = menus().menus.find(menu);
        if (it == menus().menus.end()) return FALSE;
        for (const auto& item : it->second)
            if (item.popup) popups.push_back(item.popup);
        menus().menus.erase(it);
    }
    for (HMENU p : popups) DestroyMenu(p);
    return TRUE;
}

HWND CommandBar_Create(HINSTANCE instance, HWND parent, int id) {
    InitCommonControls();
    RECT r{};
    if (!GetClientRect(parent, &r)) return nullptr;
    return CreateWindowExW(0, WC_COMMANDBAR, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, r.right,
                           kBarHeight, parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)),
                           instance, nullptr);
}

BOOL CommandBar_InsertMenubarEx(HWND bar, HINSTANCE instance, LPWSTR menu, WORD) {
    auto* b = bar_of(bar);
    // Menu resources do not exist on the unit: only a menu built in code.
    if (!b || instance || !items_of(reinterpret_cast<HMENU>(menu))) return FALSE;
    b->set_menu(reinterpret_cast<HMENU>(menu));
    return TRUE;
}

int CommandBar_Height(HWND bar) {
    RECT r{};
    return bar_of(bar) && GetWindowRect(bar, &r) ? static_cast<int>(r.bottom - r.top) : 0;
}

BOOL CommandBar_Show(HWND bar, BOOL show) {
    if (!bar_of(bar)) return FALSE;
    ShowWindow(bar, show ? SW_SHOWNA : SW_HIDE);
    return TRUE;
}
