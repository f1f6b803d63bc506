#pragma once
// Control of the unit's window server for tools and tests (`unitctl`): the window list,
// injected touches and keys, message boxes asked and their answers, screenshots.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ce/types.h"

namespace ce::ui::control {

struct WindowEntry {
    HWND hwnd = nullptr;
    HWND parent = nullptr;
    uint32_t pid = 0;
    uint32_t tid = 0;
    uint32_t style = 0;
    uint32_t exstyle = 0;
    RECT rect{};
    std::u16string cls;
    std::u16string title;
};

// Top-level windows front to back, then child windows.
std::vector<WindowEntry> windows();
// The same, or nothing when the window server did not answer (it dropped this process).
std::optional<std::vector<WindowEntry>> list_windows();

enum class Touch { Down, Move, Up };
// The window the touch went to (top-level or capture window), null when none took it.
HWND touch(Touch kind, int x, int y);
// A touch down and up at one point; the window the touch went to.
HWND tap(int x, int y);
// A touch down at (x, y), moves in steps of at most kDragStep pixels to (x2, y2) and an up
// there, as a finger drags; the window the touch went to.
inline constexpr int kDragStep = 8;
HWND drag(int x, int y, int x2, int y2);
// A stroke in one request: a touch down at the first point, a move to each of the others and
// an up at the last, with no other input between; the window the down went to. At least two
// points, at most kMaxStrokePoints.
inline constexpr size_t kMaxStrokePoints = 65536;
HWND stroke(const std::vector<POINT>& points);
// A key press or release for the foreground window's thread; null when there is none.
HWND key(UINT vk, bool down);
// Types `text` into the focus window of the foreground window's thread, a WM_CHAR for each
// UTF-16 unit (Hangul comes composed); the window reached, null when there is none.
HWND type(std::u16string_view text);

// The children of a window, descendants depth first, each one JSON line: handle, parent,
// id, class, text, rect (screen), visible, enabled and the control's value (null when it
// has none). Empty when the window is gone or does not answer within `timeout_ms`.
std::optional<std::vector<std::string>> controls(HWND hwnd, unsigned timeout_ms = 5000);

struct BoxEntry {
    HWND hwnd = nullptr;
    UINT type = 0;
    bool open = false;
    std::u16string text;
    std::u16string caption;
};
// Every message box asked since the server started, oldest first.
std::vector<BoxEntry> boxes();
// Answers the newest open box with IDOK, IDYES...; false when no box is open.
bool answer_box(int button);

// Every MessageBeep since the server started, oldest first (the newest thousand).
struct BeepEntry {
    uint32_t pid = 0;
    UINT type = 0;
};
std::vector<BeepEntry> beeps();

// Every file chooser opened since the server started, oldest first: what was asked and
// what was chosen.
struct OpenEntry {
    HWND hwnd = nullptr;
    uint32_t pid = 0;
    bool open = false;
    bool chosen = false;
    std::u16string title, filter, folder, def_ext, path;
};
std::vector<OpenEntry> opens();

// Answers the newest open file chooser with a CE path, or cancels it (path empty). The
// chooser checks the path: the answer, or why it refused it.
enum class OpenAnswer { NoChooser = 0, Taken = 1, OutsideRoot = 2, NotInFilter = 3, NotFound = 4 };
OpenAnswer answer_open(std::u16string_view path);
const char* describe(OpenAnswer answer);

// The composed screen, or the whole surface of the front-most top-level window of that
// title, as a PNG file. The server sends the picture and this process writes the file
// (a relative path is taken from its working folder): a temporary file beside it, then
// renamed over it; only a plain file is replaced.
bool shot(const std::filesystem::path& path);
bool shot_window(std::u16string_view title, const std::filesystem::path& path);

}  // namespace ce::ui::control
