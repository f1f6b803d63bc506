// SysListView32 in its report view: titled columns (width, alignment) over rows of texts,
// one row selected by touch or the arrows; full-row selection and grid lines by the
// extended style.
#include <algorithm>
#include <cstring>

#include "control.h"

namespace ce::afx::controls {
namespace {

constexpr int kHeaderHeight = 24;

struct Column {
    std::u16string title;
    int width = 0;
    int fmt = LVCFMT_LEFT;
};

struct Row {
    std::vector<std::u16string> texts;
    LPARAM param = 0;
};

class ListView : public Control {
public:
    using Control::Control;

    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) override {
        switch (msg) {
            case LVM_INSERTCOLUMNW: {
                auto* c = reinterpret_cast<const LVCOLUMNW*>(lp);
                if (!c) return -1;
                int at = std::clamp(static_cast<int>(wp), 0, static_cast<int>(m_columns.size()));
                Column col;
                if ((c->mask & LVCF_TEXT) && c->pszText) col.title = c->pszText;
                if (c->mask & LVCF_WIDTH) col.width = std::max(0, c->cx);
                if (c->mask & LVCF_FMT) col.fmt = c->fmt & 3;
                m_columns.insert(m_columns.begin() + at, std::move(col));
                for (auto& r : m_rows)
                    if (static_cast<size_t>(at) < r.texts.size())
                        r.texts.insert(r.texts.begin() + at, std::u16string());
                redraw();
                return at;
            }
            case LVM_INSERTITEMW: {
                auto* it = reinterpret_cast<const LVITEMW*>(lp);
                if (!it || it->iSubItem != 0) return -1;
                int at = std::clamp(it->iItem, 0, count());
                Row row;
                row.texts.resize(std::max<size_t>(1, m_columns.size()));
                if ((it->mask & LVIF_TEXT) && it->pszText) row.texts[0] = it->pszText;
                if (it->mask & LVIF_PARAM) row.param = it->lParam;
                m_rows.insert(m_rows.begin() + at, std::move(row));
                if (m_sel >= at) ++m_sel;
                if ((it->mask & LVIF_STATE) && (it->stateMask & it->state & LVIS_SELECTED))
                    m_sel = at;
                redraw();
                return at;
            }
            case LVM_SETITEMTEXTW: {
                auto* it = reinterpret_cast<const LVITEMW*>(lp);
                if (!it) return FALSE;
                return set_text(static_cast<int>(wp), it->iSubItem, it->pszText);
            }
            case LVM_SETITEMW: {
                auto* it = reinterpret_cast<const LVITEMW*>(lp);
                if (!it || !valid(it->iItem)) return FALSE;
                if ((it->mask & LVIF_TEXT) && !set_text(it->iItem, it->iSubItem, it->pszText))
                    return FALSE;
                if (it->mask & LVIF_PARAM)
                    m_rows[static_cast<size_t>(it->iItem)].param = it->lParam;
                if (it->mask & LVIF_STATE) set_state(it->iItem, *it);
                return TRUE;
            }
            case LVM_GETITEMTEXTW: {
                auto* it = reinterpret_cast<LVITEMW*>(lp);
                int row = static_cast<int>(wp);
                if (!it || !valid(row) || it->iSubItem < 0 || !it->pszText || it->cchTextMax <= 0)
                    return 0;
                const auto& texts = m_rows[static_cast<size_t>(row)].texts;
                std::u16string s = static_cast<size_t>(it->iSubItem) < texts.size()
                                       ? texts[static_cast<size_t>(it->iSubItem)]
                                       : std::u16string();
                size_t n = std::min(s.size(), static_cast<size_t>(it->cchTextMax - 1));
                std::memcpy(it->pszText, s.data(), n * sizeof(WCHAR));
                it->pszText[n] = 0;
                return static_cast<LRESULT>(n);
            }
            case LVM_DELETEITEM: {
                int row = static_cast<int>(wp);
                if (!valid(row)) return FALSE;
                m_rows.erase(m_rows.begin() + row);
                if (m_sel == row)
                    m_sel = -1;
                else if (m_sel > row)
                    --m_sel;
                redraw();
                return TRUE;
            }
            case LVM_DELETEALLITEMS:
                m_rows.clear();
                m_sel = -1;
                redraw();
                return TRUE;
            case LVM_GETITEMCOUNT:
                return count();
            case LVM_GETNEXTITEM: {
                int start = static_cast<int>(static_cast<LONG_PTR>(wp));
                for (int i = std::max(0, start + 1); i < count(); ++i)
                    if (!(lp & LVNI_SELECTED) || i == m_sel) return i;
                return -1;
            }
            case LVM_SETITEMSTATE: {
                auto* it = reinterpret_cast<const LVITEMW*>(lp);
                int row = static_cast<int>(static_cast<LONG_PTR>(wp));
                if (!it || (row != -1 && !valid(row))) return FALSE;
                set_state(row, *it);
                return TRUE;
            }
            case LVM_SETEXTENDEDLISTVIEWSTYLE: {
                DWORD old = m_ex;
                DWORD mask = wp ? static_cast<DWORD>(wp) : 0xFFFFFFFFu;
                m_ex = (m_ex & ~mask) | (static_cast<DWORD>(lp) & mask);
                redraw();
                return old;
            }
            case LVM_GETEXTENDEDLISTVIEWSTYLE:
                return m_ex;
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK: {
                SetFocus(m_hWnd);
                POINT p = point_of(lp);
                int row = row_at(p);
                if (row >= 0 && (m_ex & LVS_EX_FULLROWSELECT || p.x < column_x(1))) select(row);
                return 0;
            }
            case WM_KEYDOWN:
                if (count() == 0) return 0;
                if (wp == VK_UP) select(std::max(0, m_sel - 1));
                if (wp == VK_DOWN) select(std::min(count() - 1, m_sel + 1));
                return 0;
            default:
                return Control::handle(msg, wp, lp);
        }
    }

protected:
    HFONT fallback_font() const override { return theme::dense_font(); }
    int count() const { return static_cast<int>(m_rows.size()); }
    bool valid(int row) const { return row >= 0 && row < count(); }

    BOOL set_text(int row, int sub, LPCWSTR text) {
        if (!valid(row) || sub < 0 || sub >= std::max<int>(1, static_cast<int>(m_columns.size())))
            return FALSE;
        auto& texts = m_rows[static_cast<size_t>(row)].texts;
        if (texts.size() <= static_cast<size_t>(sub)) texts.resize(static_cast<size_t>(sub) + 1);
        texts[static_cast<size_t>(sub)] = text ? text : u"";
        redraw();
        return TRUE;
    }

    void set_state(int row, const LVITEMW& it) {
        if (!(it.stateMask & LVIS_SELECTED)) return;
        if (it.state & LVIS_SELECTED)
            m_sel = row;
        else if (row == -1 || row == m_sel)
            m_sel = -1;
        redraw();
    }

    void select(int row) {
        if (row == m_sel) return;
        m_sel = row;
        redraw();
    }

    int column_x(size_t index) const {
        int x = 0;
        for (size_t i = 0; i < index && i < m_columns.size(); ++i) x += m_columns[i].width;
        return x;
    }

    int row_at(POINT p) const {
        if (p.y < kHeaderHeight) return -1;
        int row = (p.y - kHeaderHeight) / theme::kItemHeight;
        return row < count() ? row : -1;
    }

    static UINT align(int fmt) {
        return fmt == LVCFMT_RIGHT ? DT_RIGHT : fmt == LVCFMT_CENTER ? DT_CENTER : DT_LEFT;
    }

    void paint(HDC dc, const RECT& r) override {
        bool on = enabled();
        COLORREF ink = on ? theme::kText : theme::kDisabledText;
        theme::fill(dc, r, on ? theme::kField : theme::kDisabledFace);
        UINT cell = DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
        // The header.
        theme::fill(dc, RECT{r.left, r.top, r.right, r.top + kHeaderHeight}, theme::kHeader);
        for (size_t c = 0; c < m_columns.size(); ++c) {
            int x = r.left + column_x(c);
            RECT h{x + 3, r.top, x + m_columns[c].width - 3, r.top + kHeaderHeight};
            theme::text(dc, m_columns[c].title, h, align(m_columns[c].fmt) | cell, font(), ink);
            theme::fill(dc,
                        RECT{x + m_columns[c].width - 1, r.top + 3, x + m_columns[c].width,
                             r.top + kHeaderHeight - 3},
                        theme::kEdge);
        }
        int y = r.top + kHeaderHeight;
        theme::fill(dc, RECT{r.left, y - 1, r.right, y}, theme::kEdge);
        bool full = m_ex & LVS_EX_FULLROWSELECT;
        for (int i = 0; i < count() && y < r.bottom; ++i, y += theme::kItemHeight) {
            const auto& texts = m_rows[static_cast<size_t>(i)].texts;
            bool chosen = i == m_sel;
            if (chosen) {
                int right = full ? r.left + column_x(m_columns.size()) : r.left + column_x(1);
                if (m_columns.empty()) right = r.right;
                theme::fill(dc, RECT{r.left, y, right, y + theme::kItemHeight},
                            on ? theme::kSelection : theme::kDisabledEdge);
            }
            for (size_t c = 0; c < std::max<size_t>(1, m_columns.size()) && c < texts.size(); ++c) {
                int x = r.left + column_x(c);
                int w = m_columns.empty() ? r.right - r.left : m_columns[c].width;
                RECT t{x + 3, y, x + w - 3, y + theme::kItemHeight};
                bool lit = chosen && (full || c == 0);
                theme::text(dc, texts[c], t,
                            align(m_columns.empty() ? LVCFMT_LEFT : m_columns[c].fmt) | cell,
                            font(), lit && on ? theme::kSelectionText : ink);
            }
            if (m_ex & LVS_EX_GRIDLINES)
                theme::fill(
                    dc, RECT{r.left, y + theme::kItemHeight - 1, r.right, y + theme::kItemHeight},
                    theme::kGrid);
        }
        if (m_ex & LVS_EX_GRIDLINES) {
            for (size_t c = 1; c <= m_columns.size(); ++c) {
                int x = r.left + column_x(c) - 1;
                theme::fill(dc, RECT{x, r.top + kHeaderHeight, x + 1, r.bottom}, theme::kGrid);
            }
        }
        bool focus = focused() && on;
        theme::frame(dc, r, focus ? theme::kFocusWidth : theme::kEdgeWidth,
                     !on     ? theme::kDisabledEdge
                     : focus ? theme::kFocus
                             : theme::kEdge);
    }

    std::optional<std::string> value() const override {
        std::vector<std::u16string> titles;
        for (const auto& c : m_columns) titles.push_back(c.title);
        JsonArray rows;
        for (const auto& row : m_rows) rows.add(json_list(row.texts));
        return JsonObject()
            .add("columns", json_list(titles))
            .add("count", count())
            .add("sel", m_sel)
            .add("rows", rows)
            .str();
    }

private:
    std::vector<Column> m_columns;
    std::vector<Row> m_rows;
    int m_sel = -1;
    DWORD m_ex = 0;
};

}  // namespace

void register_listview() {
    register_class(WC_LISTVIEW, &control_proc<ListView>);
}

}  // namespace ce::afx::controls
