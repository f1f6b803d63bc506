#include "PlayerLayouts.h"

BOOL PipPlace(int mode, T_PIP_PLACE* out) {
    switch (mode) {
        case PIP_NAV:
            *out = {{0, 0, 800, 480}, {0, 0, 800, 480}, {0, 0, 800, 480}, false};
            return TRUE;
        case PIP_HALF:
            *out = {{400, 0, 800, 480}, {400, 0, 800, 480}, {0, 0, 400, 480}, true};
            return TRUE;
        case PIP_QUARTER:
            *out = {{192, 0, 800, 480}, {192, 0, 800, 480}, {0, 0, 608, 480}, false};
            return TRUE;
        case PIP_FULL:
            *out = {{0, 0, 800, 480}, {0, 0, 800, 480}, {0, 0, 800, 480}, true};
            return TRUE;
        default:
            return FALSE;
    }
}

T_POPUP_LAYOUT PopupLayout(int kind) {
    switch (kind) {
        case POPUP_INSERTED:
            return {PTX_LOADING, PTX_KEEP, 1, POPUP_ICON_EXCLAMATION, 3000, -1};
        case POPUP_REMOVED:
            return {PTX_REMOVED, -2, 0, POPUP_ICON_EXCLAMATION, 3000, -1};
        case POPUP_LOADING:
            return {PTX_LOADING, PTX_WAIT, -1, POPUP_ICON_EXCLAMATION, 3000, -1};
        case POPUP_SOURCE:
            return {PTX_CHANGE, PTX_WAIT, 0, POPUP_ICON_EXCLAMATION, 2000, 2};
        case POPUP_AUDIO_CODEC:
        case POPUP_VIDEO_CODEC:
            return {PTX_CODEC, PTX_NEXT, 0, POPUP_ICON_STOP, 3000, -1};
        case POPUP_BAD_FILE:
            return {PTX_FILE, PTX_NEXT, -1, POPUP_ICON_STOP, 3000, -1};
        case POPUP_NO_MOVIE:
        case POPUP_NO_MUSIC:
        case POPUP_NO_MEDIA:
            return {-1, -1, -1, POPUP_ICON_KEEP, 0, 2};
        case POPUP_BAD_LAST:
            return {PTX_FILE, PTX_NO_MEDIA, -1, POPUP_ICON_STOP, 3000, -1};
        default:
            return {-1, -1, -1, POPUP_ICON_KEEP, 3000, -1};
    }
}

int PopupX(int parentWidth, int lastX) {
    switch (parentWidth) {
        case 400:
            return 10;
        case 608:
            return 100;
        case 800:
            return 210;
        default:
            return lastX;
    }
}

T_OPEN_OUTCOME VideoOpenOutcome(int r, BOOL nullDecoder, BOOL audioRenderer, BOOL videoFlag) {
    if (r == -1) return {POPUP_BAD_FILE, WORD_MOVIE, true, false};
    if (nullDecoder) {
        // The video cannot be decoded: its sound plays until the next file, if it has any.
        if (!audioRenderer) return {POPUP_AUDIO_CODEC, WORD_MUSIC, true, false};
        return {POPUP_VIDEO_CODEC, WORD_MOVIE, true, true};
    }
    if (r == 1) {
        if (!audioRenderer) return {POPUP_AUDIO_CODEC, WORD_MUSIC, true, false};
        return {-1, WORD_NONE, false, true};
    }
    if (r == -2) {
        const int word = videoFlag ? WORD_MOVIE : WORD_MUSIC;
        if (!audioRenderer) return {POPUP_VIDEO_CODEC, word, true, false};
        return {POPUP_VIDEO_CODEC, word, true, true};
    }
    // 0 (the renderer could not be placed) and -3 (the chosen audio track is not
    // connected): not played, and the list moves on as for a file that does not open.
    return {POPUP_BAD_FILE, WORD_NONE, true, false};
}

T_OPEN_OUTCOME MusicOpenOutcome(BOOL built) {
    if (!built) return {POPUP_BAD_FILE, WORD_NONE, true, false};
    return {-1, WORD_NONE, false, true};
}
