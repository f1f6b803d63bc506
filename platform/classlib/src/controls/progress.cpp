// msctls_progress32: a bar filled to the position's share of the range. Every position,
// set or stepped, is clamped into the range.
#include <algorithm>

#include "control.h"

namespace ce::afx::controls {
namespace {

class Progress : public Control {
public:
    using Control::Control;

    LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) override {
        switch (msg) {
            case PBM_SETRANGE: {
                LRESULT old = MAKELPARAM(static_cast<WORD>(m_min), static_cast<WORD>(m_max));
                set_range(LOWORD(lp), HIWORD(lp));  // 16-bit, unsigned; PBM_SETRANGE32 for more
                return old;
            }
            case PBM_SETRANGE32: {
                LRESULT old = MAKELPARAM(static_cast<WORD>(m_min), static_cast<WORD>(m_max));
                set_range(static_cast<int>(wp), static_cast<int>(lp));
                return old;
            }
            case PBM_GETRANGE:
                return wp ? m_min : m_max;
            case PBM_SETPOS:
                return move_to(static_cast<int>(wp));
            case PBM_DELTAPOS:
                return move_to(m_pos + static_cast<int>(wp));
            case PBM_SETSTEP: {
                int old = m_step;
                m_step = static_cast<int>(static_cast<int16_t>(wp));
                return old;
            }
            case PBM_STEPIT:
                return move_to(m_pos + m_step);
            case PBM_GETPOS:
                return m_pos;
            default:
                return Control::handle(msg, wp, lp);
        }
    }

protected:
    void set_range(int lo, int hi) {
        m_min = lo;
        m_max = std::max(lo, hi);
        m_pos = std::clamp(m_pos, m_min, m_max);
        redraw();
    }

    LRESULT move_to(int p) {
        int old = m_pos;
        m_pos = std::clamp(p, m_min, m_max);
        if (m_pos != old) redraw();
        return old;
    }

    void paint(HDC dc, const RECT& r) override {
        bool on = enabled();
        theme::fill(dc, r, on ? theme::kField : theme::kDisabledFace);
        RECT inner{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
        int span = inner.right - inner.left;
        int fill = m_max == m_min
                       ? 0
                       : static_cast<int>(int64_t(m_pos - m_min) * span / (int64_t(m_max) - m_min));
        if (fill > 0)
            theme::fill(dc, RECT{inner.left, inner.top, inner.left + fill, inner.bottom},
                        on ? theme::kBar : theme::kDisabledEdge);
        theme::frame(dc, r, 1, on ? theme::kEdge : theme::kDisabledEdge);
    }

    std::optional<std::string> value() const override {
        return JsonObject()
            .add("pos", m_pos)
            .add("min", m_min)
            .add("max", m_max)
            .add("step", m_step)
            .str();
    }

private:
    int m_min = 0, m_max = 100, m_pos = 0, m_step = 10;
};

}  // namespace

void register_progress() {
    register_class(PROGRESS_CLASS, &control_proc<Progress>);
}

}  // namespace ce::afx::controls
