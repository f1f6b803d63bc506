// GetOpenFileName: a modal window over the unit's file system, drawn with GDI and run by
// the nested modal loop. A tap on a folder (or "..") opens it, a tap on a file chooses it,
// OK or Enter takes it, Cancel, Escape or the window's close take nothing. The server
// records each chooser; `unitctl answer-open` hands it a path (checked like a tap would
// be: inside the root, of the filter, existing) through WM_COPYDATA.
#include <algorithm>
#include <optional>
#include <vector>

#include "ce/commdlg.h"
#include "ce/debug.h"
#include "ce/hub.h"
#include "ce/message.h"
#include "ce/modal.h"
#include "ce/storage.h"
#include "ce/storage_path.h"
#include "ce/text.h"
#include "ce/ui_control.h"
#include "chooser.h"
#include "connection.h"
#include "modal_look.h"
#include "state.h"

namespace ce::ui {
namespace {

using control::OpenAnswer;

constexpr int kWidth = 600;
constexpr int kHeight = 420;
constexpr int kBar = 40;
constexpr int kMargin = 12;
constexpr int kRow = 32;
constexpr int kRows = 8;
constexpr int kListTop = kBar + 40;
constexpr int kListBottom = kListTop + kRows * kRow;
constexpr int kScrollWidth = 56;
constexpr int kButtonWidth = 120;
constexpr int kButtonTop = kListBottom + 16;
constexpr int kButtonBottom = kButtonTop + 48;
constexpr char16_t kChooserClass[] = u"HU_FileChooser";
constexpr COLORREF kField = 0x00FFFFFF;
constexpr COLORREF kSelection = 0x00D07020;
constexpr COLORREF kSelectionText = 0x00FFFFFF;
constexpr COLORREF kFolderText = 0x00704010;

enum class Area { None, List, Up, Down, Ok, Cancel };

struct Entry {
    std::u16string name;
    bool folder = false;
};

struct Chooser {
    HWND hwnd = nullptr;
    std::u16string title;
    std::vector<std::u16string> patterns;
    std::u16string def_ext;
    std::u16string folder = u"\\";
    std::vector<Entry> entries;
    int first = 0;      // the entry in the list's first row
    int selected = -1;  // a file
    Area pressed = Area::None;
    bool done = false;
    bool chosen = false;
    std::u16string result;
};

RECT rect_of(Area p) {
    switch (p) {
        case Area::List:
            return RECT{kMargin, kListTop, kWidth - 2 * kMargin - kScrollWidth, kListBottom};
        case Area::Up:
            return RECT{kWidth - kMargin - kScrollWidth, kListTop, kWidth - kMargin,
                        kListTop + kRows * kRow / 2};
        case Area::Down:
            return RECT{kWidth - kMargin - kScrollWidth, kListTop + kRows * kRow / 2,
                        kWidth - kMargin, kListBottom};
        case Area::Ok:
            return RECT{kWidth - 2 * (kButtonWidth + kMargin), kButtonTop,
                        kWidth - kButtonWidth - 2 * kMargin, kButtonBottom};
        case Area::Cancel:
            return RECT{kWidth - kButtonWidth - kMargin, kButtonTop, kWidth - kMargin,
                        kButtonBottom};
        default:
            return RECT{};
    }
}

Area part_at(int x, int y) {
    for (Area p : {Area::List, Area::Up, Area::Down, Area::Ok, Area::Cancel})
        if (rect_contains(rect_of(p), x, y)) return p;
    return Area::None;
}

Chooser* chooser_of(HWND h) {
    return reinterpret_cast<Chooser*>(GetWindowLongPtrW(h, GWL_USERDATA));
}

std::u16string join(const std::u16string& folder, const std::u16string& name) {
    return folder == u"\\" ? u"\\" + name : folder + u"\\" + name;
}

std::u16string parent_of(const std::u16string& folder) {
    return std::u16string(storage::parent(folder));
}

bool shown(const Chooser& c, const std::u16string& name) {
    for (auto& p : c.patterns)
        if (storage::match_pattern(p, name)) return true;
    return false;
}

bool is_folder(const std::u16string& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// The folders and the files of the filter, folders first, each group by name.
void load(Chooser& c, const std::u16string& folder) {
    c.folder = folder;
    c.entries.clear();
    c.first = 0;
    c.selected = -1;
    if (folder != u"\\") c.entries.push_back(Entry{u"..", true});
    WIN32_FIND_DATAW fd{};
    HANDLE find = FindFirstFileW(join(folder, u"*").c_str(), &fd);
    std::vector<Entry> found;
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::u16string name(fd.cFileName, wide_length(fd.cFileName, MAX_PATH));
            if (name == u"." || name == u"..") continue;
            bool dir = fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
            if (dir || shown(c, name)) found.push_back(Entry{name, dir});
        } while (FindNextFileW(find, &fd));
        FindClose(find);
    }
    std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) {
        if (a.folder != b.folder) return a.folder;
        return fold_case(a.name) < fold_case(b.name);
    });
    c.entries.insert(c.entries.end(), found.begin(), found.end());
    InvalidateRect(c.hwnd, nullptr, FALSE);
}

// A CE path with "." and ".." resolved by name; none when it climbs above the root or is
// not a path of the unit (a host path, a drive).
std::optional<std::u16string> normalise(std::u16string_view path) {
    if (path.empty() || (path[0] != u'\\' && path[0] != u'/')) return std::nullopt;
    if (path.find(u':') != std::u16string_view::npos) return std::nullopt;
    std::vector<std::u16string> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find_first_of(u"\\/", i);
        if (j == std::u16string_view::npos) j = path.size();
        std::u16string part(path.substr(i, j - i));
        if (part == u"..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::u16string out;
    for (auto& p : parts) out += u"\\" + p;
    return out.empty() ? u"\\" : out;
}

void finish(Chooser& c, bool chosen, std::u16string path) {
    c.done = true;
    c.chosen = chosen;
    c.result = std::move(path);
    hub::notify(windows_key());
}

// A path handed from outside, checked as a tap would check it.
OpenAnswer take_path(Chooser& c, std::u16string_view asked) {
    auto path = normalise(asked);
    if (!path) return OpenAnswer::OutsideRoot;
    std::u16string name(storage::file_name(*path));
    if (!c.def_ext.empty() && !name.empty() && name.find(u'.') == std::u16string::npos) {
        *path += u"." + c.def_ext;
        name += u"." + c.def_ext;
    }
    if (name.empty() || !shown(c, name)) return OpenAnswer::NotInFilter;
    DWORD a = GetFileAttributesW(path->c_str());
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) return OpenAnswer::NotFound;
    finish(c, true, *path);
    return OpenAnswer::Taken;
}

void paint_button(HDC dc, const RECT& r, const char16_t* caption, bool pressed, const Font& f) {
    fill(dc, r, pressed ? kButtonPressed : kButtonFace);
    frame(dc, r, 2, kEdge);
    draw_text(dc, caption, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE, f, kText);
}

void paint(const Chooser& c, HDC dc) {
    RECT all{0, 0, kWidth, kHeight};
    fill(dc, all, kFace);
    fill(dc, RECT{0, 0, kWidth, kBar}, kCaptionBar);
    Font caption(18, true), body(18, false), bold(18, true);
    draw_text(dc, c.title, RECT{kMargin, 0, kWidth - kMargin, kBar},
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS, caption, kCaptionText);
    draw_text(dc, c.folder, RECT{kMargin, kBar + 4, kWidth - kMargin, kListTop - 4},
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS, bold, kText);
    RECT list = rect_of(Area::List);
    fill(dc, list, kField);
    for (int row = 0; row < kRows; ++row) {
        int i = c.first + row;
        if (i >= static_cast<int>(c.entries.size())) break;
        const Entry& e = c.entries[static_cast<size_t>(i)];
        RECT r{list.left + 2, list.top + row * kRow, list.right - 2, list.top + (row + 1) * kRow};
        bool sel = i == c.selected;
        if (sel) fill(dc, r, kSelection);
        RECT t{r.left + 8, r.top, r.right - 8, r.bottom};
        std::u16string text = e.folder ? u"[" + e.name + u"]" : e.name;
        draw_text(dc, text, t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS,
                  e.folder ? bold : body,
                  sel        ? kSelectionText
                  : e.folder ? kFolderText
                             : kText);
    }
    frame(dc, list, 2, kEdge);
    paint_button(dc, rect_of(Area::Up), u"▲", c.pressed == Area::Up, bold);
    paint_button(dc, rect_of(Area::Down), u"▼", c.pressed == Area::Down, bold);
    RECT name{kMargin, kButtonTop, rect_of(Area::Ok).left - kMargin, kButtonBottom};
    fill(dc, name, kField);
    frame(dc, name, 1, kEdge);
    if (c.selected >= 0)
        draw_text(dc, c.entries[static_cast<size_t>(c.selected)].name,
                  RECT{name.left + 8, name.top, name.right - 8, name.bottom},
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS, body, kText);
    paint_button(dc, rect_of(Area::Ok), u"OK", c.pressed == Area::Ok, bold);
    paint_button(dc, rect_of(Area::Cancel), u"Cancel", c.pressed == Area::Cancel, bold);
    frame(dc, all, 2, kEdge);
}

void scroll(Chooser& c, int rows) {
    int last = std::max(0, static_cast<int>(c.entries.size()) - kRows);
    c.first = std::clamp(c.first + rows, 0, last);
}

void act(Chooser& c, Area p, int y) {
    switch (p) {
        case Area::List: {
            int i = c.first + (y - kListTop) / kRow;
            if (i < 0 || i >= static_cast<int>(c.entries.size())) return;
            const Entry e = c.entries[static_cast<size_t>(i)];
            if (!e.folder)
                c.selected = i;
            else
                load(c, e.name == u".." ? parent_of(c.folder) : join(c.folder, e.name));
            return;
        }
        case Area::Up:
            return scroll(c, -kRows);
        case Area::Down:
            return scroll(c, kRows);
        case Area::Ok:
            if (c.selected >= 0)
                finish(c, true, join(c.folder, c.entries[static_cast<size_t>(c.selected)].name));
            return;
        case Area::Cancel:
            return finish(c, false, u"");
        default:
            return;
    }
}

LRESULT chooser_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Chooser* c = chooser_of(h);
    if (!c) return DefWindowProcW(h, msg, wp, lp);
    auto x = static_cast<int16_t>(LOWORD(lp)), y = static_cast<int16_t>(HIWORD(lp));
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            if (HDC dc = BeginPaint(h, &ps)) {
                paint(*c, dc);
                EndPaint(h, &ps);
            }
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        case WM_LBUTTONDOWN:
            c->pressed = part_at(x, y);
            if (c->pressed != Area::None) SetCapture(h);
            InvalidateRect(h, nullptr, FALSE);
            return 0;
        case WM_LBUTTONUP: {
            Area was = c->pressed;
            c->pressed = Area::None;
            if (GetCapture() == h) ReleaseCapture();
            if (was != Area::None && part_at(x, y) == was) act(*c, was, y);
            InvalidateRect(h, nullptr, FALSE);
            return 0;
        }
        case WM_CLOSE:
            finish(*c, false, u"");
            return 0;
        case WM_COPYDATA: {
            auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
            if (!cds || cds->dwData != kOpenAnswerTag || cds->cbData % 2 ||
                cds->cbData > kMaxChooserPath * 2 || c->done)
                return 0;
            std::u16string path(cds->cbData / 2, u'\0');
            if (cds->cbData) std::memcpy(path.data(), cds->lpData, cds->cbData);
            if (path.empty() || equal_no_case(path, u"cancel")) {
                finish(*c, false, u"");
                return static_cast<LRESULT>(OpenAnswer::Taken);
            }
            OpenAnswer a = take_path(*c, path);
            if (a != OpenAnswer::Taken)
                log_line("Screen", "Warning: the file chooser refused \"%s\": %s",
                         to_utf8(path).c_str(), control::describe(a));
            return static_cast<LRESULT>(a);
        }
        default:
            return DefWindowProcW(h, msg, wp, lp);
    }
}

// The patterns of the filter pair `index` (1-based; 0 or one past the end: the first).
std::vector<std::u16string> patterns_of(LPCWSTR filter, DWORD index, std::u16string* shown_as) {
    std::vector<std::u16string> pairs;
    if (filter) {
        const WCHAR* p = filter;
        for (int guard = 0; *p && guard < 64; ++guard) {
            size_t n = wide_length(p, 4096);
            pairs.emplace_back(p, n);
            p += n + 1;
        }
    }
    for (size_t i = 0; i + 1 < pairs.size(); i += 2)
        *shown_as += pairs[i] + u"|" + pairs[i + 1] + u"|";
    size_t pick = index >= 1 && (index - 1) * 2 + 1 < pairs.size() ? (index - 1) * 2 : 0;
    std::vector<std::u16string> out;
    if (pick + 1 < pairs.size()) {
        const std::u16string& list = pairs[pick + 1];
        size_t i = 0;
        while (i <= list.size()) {
            size_t j = list.find(u';', i);
            if (j == std::u16string::npos) j = list.size();
            if (j > i) out.push_back(list.substr(i, j - i));
            i = j + 1;
        }
    }
    if (out.empty()) out.push_back(u"*.*");
    return out;
}

HWND top_level_of(HWND h) {
    while (h && GetParent(h)) h = GetParent(h);
    return h;
}

}  // namespace
}  // namespace ce::ui

using namespace ce::ui;

BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn) {
    if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0) return FALSE;
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = chooser_proc;
        wc.lpszClassName = kChooserClass;
        RegisterClassW(&wc);
        return true;
    }();
    (void)registered;
    Chooser c;
    c.title = ofn->lpstrTitle ? ofn->lpstrTitle : u"Open";
    std::u16string filter_text;
    c.patterns = patterns_of(ofn->lpstrFilter, ofn->nFilterIndex, &filter_text);
    if (ofn->lpstrDefExt) c.def_ext = ofn->lpstrDefExt;
    std::u16string start = u"\\";
    if (ofn->lpstrInitialDir) {
        if (auto dir = normalise(ofn->lpstrInitialDir); dir && is_folder(*dir)) start = *dir;
    }
    int x = (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
    HWND h = CreateWindowExW(WS_EX_TOPMOST, kChooserClass, c.title.c_str(), WS_POPUP, x, y, kWidth,
                             kHeight, nullptr, nullptr, nullptr, nullptr);
    if (!h) return FALSE;
    c.hwnd = h;
    SetWindowLongPtrW(h, GWL_USERDATA, reinterpret_cast<LONG_PTR>(&c));
    load(c, start);
    {
        wire::Writer f(wire::Op::OpenAsk);
        f.hwnd(h).text(c.title).text(filter_text).text(start).text(c.def_ext);
        Connection::get().write(f);
    }
    ce::log_line("Screen", "GetOpenFileName \"%s\" in %s", ce::to_utf8(filter_text).c_str(),
                 ce::to_utf8(start).c_str());
    HWND owner = top_level_of(ofn->hwndOwner);
    bool disabled_owner = owner && IsWindowEnabled(owner);
    if (disabled_owner) EnableWindow(owner, FALSE);
    SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    SetForegroundWindow(h);
    bool quit = !run_modal([&] { return c.done || !IsWindow(h); },
                           [&](MSG& m) {
                               if (m.message != WM_KEYDOWN || top_level_of(m.hwnd) != h)
                                   return false;
                               if (m.wParam == VK_RETURN) act(c, Area::Ok, 0);
                               if (m.wParam == VK_ESCAPE) act(c, Area::Cancel, 0);
                               return m.wParam == VK_RETURN || m.wParam == VK_ESCAPE;
                           });
    bool chosen = c.done && c.chosen && !quit;
    {
        wire::Writer f(wire::Op::OpenClose);
        f.hwnd(h).u8(chosen ? 1 : 0).text(chosen ? c.result : u"");
        Connection::get().write(f);
    }
    if (disabled_owner) EnableWindow(owner, TRUE);
    SetWindowLongPtrW(h, GWL_USERDATA, 0);
    DestroyWindow(h);
    if (owner) SetForegroundWindow(owner);
    if (!chosen) return FALSE;
    if (c.result.size() + 1 > ofn->nMaxFile) {
        ce::log_line("Screen", "ERROR: the chosen path does not fit the caller's %u characters",
                     ofn->nMaxFile);
        return FALSE;
    }
    std::copy(c.result.begin(), c.result.end(), ofn->lpstrFile);
    ofn->lpstrFile[c.result.size()] = 0;
    const size_t name = c.result.size() - ce::storage::file_name(c.result).size();
    size_t dot = c.result.find_last_of(u'.');
    ofn->nFileOffset = static_cast<WORD>(name);
    ofn->nFileExtension =
        static_cast<WORD>(dot != std::u16string::npos && dot > name ? dot + 1 : 0);
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > c.result.size() - name) {
        std::copy(c.result.begin() + static_cast<long>(name), c.result.end(), ofn->lpstrFileTitle);
        ofn->lpstrFileTitle[c.result.size() - name] = 0;
    }
    return TRUE;
}
