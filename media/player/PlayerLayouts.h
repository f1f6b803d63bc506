#pragma once
// Where the player's windows go: the picture-in-picture modes' frame and video rectangles,
// and the message popup's kinds and its x for the frame's width.
#include "PlayerTexts.h"
#include "ce/types.h"

enum PIP_MODE : int { PIP_NAV = 0, PIP_HALF = 1, PIP_QUARTER = 2, PIP_FULL = 3 };

struct T_PIP_PLACE {
    RECT frame;     // the frame window on screen (left, top, right, bottom)
    RECT video;     // the renderer's output rectangle
    RECT videoWnd;  // the video window inside the frame
    bool frameTop;  // placed at the top of the z-order
};
// The place of mode 0-3; FALSE for another mode.
BOOL PipPlace(int mode, T_PIP_PLACE* out);

// Popup kinds.
enum POPUP_KIND : int {
    POPUP_INSERTED = 0,
    POPUP_REMOVED = 1,
    POPUP_LOADING = 2,
    POPUP_SOURCE = 3,
    POPUP_AUDIO_CODEC = 4,
    POPUP_VIDEO_CODEC = 5,
    POPUP_BAD_FILE = 6,
    POPUP_NO_MOVIE = 7,
    POPUP_NO_MUSIC = 8,
    POPUP_NO_MEDIA = 9,
    POPUP_BAD_LAST = 10,
};
enum POPUP_ICON : int { POPUP_ICON_KEEP = 0, POPUP_ICON_EXCLAMATION = 1, POPUP_ICON_STOP = 2 };

struct T_POPUP_LAYOUT {
    int text0;    // PLAYER_TEXT, or -1: " " when `blank0`, else unchanged
    int text1;    // likewise; -2: " "
    int argText;  // the text (0 or 1) whose %s takes the argument; -1 none
    POPUP_ICON icon;
    UINT timeoutMs;   // 0: stays
    int buttonLevel;  // -1 unchanged, else the playback screen's button level
};
// The layout of a kind 0-10; kinds above 10 only arm the hide timer (3000 ms).
T_POPUP_LAYOUT PopupLayout(int kind);

// The popup's x for the frame's client width; other widths keep `lastX`.
int PopupX(int parentWidth, int lastX);

// What the playback screen makes of a video build's result (r of the video build, and what
// the graph holds), and of a music build.
enum OPEN_WORD : int { WORD_NONE = -1, WORD_MUSIC = PTX_MUSIC, WORD_MOVIE = PTX_MOVIE };
struct T_OPEN_OUTCOME {
    int popup;       // popup kind, -1 none
    int word;        // OPEN_WORD: the popup's argument
    bool skipLater;  // timer 21 moves on after 3 s
    bool plays;      // the graph runs and the file shows as playing
};
T_OPEN_OUTCOME VideoOpenOutcome(int r, BOOL nullDecoder, BOOL audioRenderer, BOOL videoFlag);
T_OPEN_OUTCOME MusicOpenOutcome(BOOL built);
