// DoModal of a 25-control dialog up to its first frame (the dialog and every control
// painted) against the floor under it: an empty top-level window shown and painted once.
// Both end at a zero-period timer, which the loop takes only after every pending paint.
// The 25 controls are the class library's, five of each row's kind: static texts, push
// buttons, check boxes, edits and drop-down lists.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench_main.h"
#include "ce/afxwin.h"
#include "ce/controls.h"

namespace {

// Seconds per iteration, left by the two benchmarks for the report in main. Each run of a
// benchmark function overwrites its value, so the last run stands; 0 means not measured.
double g_empty_s = 0;
double g_dialog_s = 0;

// Wall time since t0 shared over n iterations: 2 s over 400 gives 0.005. With n at 0 it returns 0
// rather than dividing.
double seconds_each(benchmark::IterationCount n, std::chrono::steady_clock::time_point t0) {
    std::chrono::duration<double> s = std::chrono::steady_clock::now() - t0;
    return n ? s.count() / static_cast<double>(n) : 0;
}

// Fills the window with `face` and draws its text, as a control or a plain window does.
void paint(HWND h, COLORREF face) {
    // BeginPaint also validates the update region; without it WM_PAINT would keep coming and the
    // timer behind it would never get its turn.
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    if (!dc) return;
    RECT r{};
    GetClientRect(h, &r);
    HBRUSH brush = CreateSolidBrush(face);
    FillRect(dc, &r, brush);
    // A brush is made for every paint, so it has to be deleted here or each frame would leak one.
    DeleteObject(brush);
    WCHAR text[32] = {};
    GetWindowTextW(h, text, 32);
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EndPaint(h, &ps);
}

LRESULT empty_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_PAINT) {
        paint(h, RGB(232, 232, 232));
        return 0;
    }
    if (msg == WM_TIMER) {
        // The timer is periodic, so it is killed before the quit message ends the benchmark's
        // loop.
        KillTimer(h, wp);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

void register_classes() {
    InitCommonControls();
    WNDCLASSW wc{};
    wc.lpfnWndProc = empty_proc;
    wc.lpszClassName = u"BENCHEMPTY";
    RegisterClassW(&wc);
}

AFX_DLGTEMPLATE make_template() {
    AFX_DLGTEMPLATE t{102, u"Gps Simulator", 640, 400, {}};
    // Static, so the c_str() pointers put in the items stay valid after the template is returned.
    static std::u16string captions[25];
    const struct {
        const char16_t* cls;
        DWORD style;
    } rows[] = {{WC_STATIC, SS_LEFT},
                {WC_BUTTON, BS_PUSHBUTTON},
                {WC_BUTTON, BS_AUTOCHECKBOX},
                {WC_EDIT, ES_LEFT | WS_BORDER},
                {WC_COMBOBOX, CBS_DROPDOWNLIST}};
    for (int i = 0; i < 25; ++i) {
        captions[i] = u"Control " + std::u16string(1, char16_t(u'A' + i));
        // Five columns by five rows, the row choosing the kind: i = 7 gives column 2, row 1, a
        // push button "Control H" at x 260, y 115.
        int col = i % 5, row = i / 5;
        t.items.push_back(AFX_DLGITEM{
            static_cast<UINT>(1000 + i), rows[row].cls, captions[i].c_str(), 10 + col * 125,
            45 + row * 70, 115, 40, static_cast<DWORD>(WS_VISIBLE | WS_TABSTOP | rows[row].style)});
    }
    return t;
}

class CBenchDlg : public CDialog {
public:
    explicit CBenchDlg(const AFX_DLGTEMPLATE& t) : CDialog(t) {}

protected:
    BOOL OnInitDialog() override {
        // Set before the dialog's first paint, yet handled after it; OnTimer then ends DoModal.
        SetTimer(1, 0);
        return TRUE;
    }
    afx_msg void OnTimer(UINT_PTR id) {
        KillTimer(id);
        EndDialog(IDOK);
    }
    DECLARE_MESSAGE_MAP()
};
// Without this timer entry OnTimer would not be called and DoModal would not return.
BEGIN_MESSAGE_MAP(CBenchDlg, CDialog)
ON_WM_TIMER()
END_MESSAGE_MAP()

void BM_EmptyTopLevelWindowToItsFirstFrame(benchmark::State& state) {
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        HWND h = CreateWindowExW(0, u"BENCHEMPTY", u"", WS_POPUP | WS_VISIBLE, 80, 40, 640, 400,
                                 nullptr, nullptr, nullptr, nullptr);
        SetTimer(h, 1, 0, nullptr);
        // The loop takes WM_QUIT off the queue, so the next iteration starts without it.
        MSG m;
        while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
        DestroyWindow(h);
    }
    g_empty_s = seconds_each(state.iterations(), t0);
}

void BM_DoModalOf25ControlsToItsFirstFrame(benchmark::State& state) {
    // Built before the clock starts; constructing and destroying the dialog is timed.
    AFX_DLGTEMPLATE t = make_template();
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        CBenchDlg dlg(t);
        // Returns before g_dialog_s is written.
        if (dlg.DoModal() != IDOK) return state.SkipWithError("the dialog did not run");
    }
    g_dialog_s = seconds_each(state.iterations(), t0);
}

BENCHMARK(BM_EmptyTopLevelWindowToItsFirstFrame)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_DoModalOf25ControlsToItsFirstFrame)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    auto prepare = [](bench::Run&) {
        // Prepare runs before the benchmarks, so the display choice and the window class are in
        // place for the first window.
        setenv("HEADUNIT_DISPLAY", "headless", 1);
        register_classes();
        return 0;
    };
    auto report = [](bench::Run&) {
        // A filter may leave one benchmark out; its 0 then suppresses the line and the division.
        if (g_empty_s > 0 && g_dialog_s > 0)
            std::printf(
                "first frame: 25-control DoModal %.3f ms, empty window %.3f ms, ratio %.2f\n",
                g_dialog_s * 1e3, g_empty_s * 1e3, g_dialog_s / g_empty_s);
        return 0;
    };
    return bench::bench_main(argc, argv, {.prepare = prepare, .report = report});
}
