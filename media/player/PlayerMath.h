#pragma once
// The player's arithmetic without windows: the choice of the next and previous file, the
// random draw, the end of a file, the time text, the progress bar's thumb and the file
// list's scroll bar.
#include <functional>
#include <string>

#include "ce/types.h"

// Draws like rand(): 0 .. RAND_MAX.
using RandFn = std::function<int()>;

// The random draw among `count` files avoiding `current`: a draw of 0 gives 0; after more
// than `count` failed tries the last index stands. 0 when count is 0.
int RandomIndex(int count, int current, const RandFn& rnd);

// The play index after next / previous over a list of `size` files (size > 0).
int NextPlayIndex(int playIndex, int size, BOOL random, int current, const RandFn& rnd);
int PrevPlayIndex(int playIndex, int size, BOOL random, int current, const RandFn& rnd);

// A file has ended once its play time reaches a known total.
inline bool IsEndOfFile(double play, double total) {
    return total > 0.0 && play >= total;
}

// What the end of a file leads to.
enum END_ACTION { END_PLAY_NEXT, END_REPEAT };
inline END_ACTION EndOfFileAction(DWORD repeat, DWORD listSize) {
    return (repeat == 0 && listSize > 1) ? END_PLAY_NEXT : END_REPEAT;
}

// "H:MM:SS", the hours taken modulo 60.
std::u16string FormatPlayTime(DWORD seconds);

// The progress bar: the thumb's usable width for a bar of `clientWidth` pixels, the thumb for
// a play time, the thumb under a touch at 16-bit x and the seconds it stands for.
inline constexpr int PLAYBAR_THUMB_CX = 38;
inline int PlayBarRange(int clientWidth) {
    return clientWidth - PLAYBAR_THUMB_CX;
}
int PlayBarThumb(int range, double play, double total);
int PlayBarTouchThumb(int range, int touchX);
DWORD PlayBarSeconds(int thumb, int range, double duration);

// The file list's scroll bar (track 232 pixels, thumb 75, touch offset 37).
inline constexpr int SCROLL_TRACK = 232;
int ScrollThumbForPage(int pages, int page);
// The thumb under a touch at 16-bit y on a bar `height` high, and the page it shows.
int ScrollThumbForTouch(int touchY, int height);
int ScrollPageForThumb(int thumb, int pages);
// The page the bar names: page, or page - 1 when it equals the page count.
inline int ScrollShownPage(int pages, int page) {
    return page == pages ? page - 1 : page;
}

// Random order and repeat-one exclude each other; each toggle turns the other off.
struct T_PLAY_MODES {
    DWORD random = 0;
    DWORD repeat = 0;  // 0 repeat all, 1 repeat one
    DWORD source = 0;  // 0 music, 1 movie (2 and others kept as read)
};
// The new value, or -1 (nothing changed) when the mode holds neither 0 nor 1.
int ToggleRandomMode(T_PLAY_MODES& m);
int ToggleRepeatMode(T_PLAY_MODES& m);
// The modes a loaded block starts with: random wins over repeat-one.
struct T_MULTIMEDIA_CONFIG;
T_PLAY_MODES PlayModesFromConfig(const T_MULTIMEDIA_CONFIG& cfg);
