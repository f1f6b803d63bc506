#include "PlayerMath.h"

#include <algorithm>

#include "MultimediaConfig.h"
#include "ce/format.h"

int RandomIndex(int count, int current, const RandFn& rnd) {
    if (count <= 0) return 0;
    int r = rnd();
    if (r == 0) return 0;
    for (int tries = 0;; ++tries) {
        const int i = r % count;
        if (i != current) return i;
        if (tries > count) return i;
        r = rnd();
        if (r == 0) return 0;
    }
}

int NextPlayIndex(int playIndex, int size, BOOL random, int current, const RandFn& rnd) {
    if (random)
        playIndex = RandomIndex(size, current, rnd);
    else if (size > 1)
        ++playIndex;
    if (playIndex >= size || playIndex < 0) playIndex = 0;
    return playIndex;
}

int PrevPlayIndex(int playIndex, int size, BOOL random, int current, const RandFn& rnd) {
    if (playIndex < 1) playIndex = size;
    if (random)
        playIndex = RandomIndex(size, current, rnd);
    else
        --playIndex;
    if (playIndex >= size || playIndex < 0) playIndex = 0;
    return playIndex;
}

std::u16string FormatPlayTime(DWORD t) {
    WCHAR buf[32];
    wsprintfW(buf, u"%d:%02d:%02d", static_cast<int>((t / 3600) % 60),
              static_cast<int>((t / 60) % 60), static_cast<int>(t % 60));
    return buf;
}

int PlayBarThumb(int range, double play, double total) {
    if (total <= 0.0 || range <= 0) return 0;
    const double thumb = range * ((play / total) * 100.0) * 0.01;
    return std::clamp(static_cast<int>(thumb), 0, range);
}

int PlayBarTouchThumb(int range, int touchX) {
    touchX &= 0xFFFF;
    if (touchX >= 0xF000) return 0;  // left of the bar: a negative 16-bit coordinate
    int thumb = touchX - PLAYBAR_THUMB_CX / 2;
    if (thumb > range) thumb = range;
    if (thumb < 0) thumb = 0;
    return thumb;
}

DWORD PlayBarSeconds(int thumb, int range, double duration) {
    if (range <= 0 || duration <= 0.0) return 0;
    return static_cast<DWORD>(thumb * duration / range);
}

int ScrollThumbForPage(int pages, int page) {
    if (pages < 2) return 0;
    return std::min(page * SCROLL_TRACK / (pages - 1), SCROLL_TRACK);
}

int ScrollThumbForTouch(int touchY, int height) {
    touchY &= 0xFFFF;
    if (touchY >= 0xF000) return 0;  // above the bar: a negative 16-bit coordinate
    if (touchY >= height - 37) return height - 75;
    return std::max(touchY - 37, 0);
}

int ScrollPageForThumb(int thumb, int pages) {
    if (pages < 1) return 0;
    const int page = static_cast<int>(thumb / (static_cast<double>(SCROLL_TRACK) / pages));
    return std::clamp(page, 0, pages - 1);
}

int ToggleRandomMode(T_PLAY_MODES& m) {
    if (m.random == 1) {
        m.random = 0;
    } else if (m.random == 0) {
        m.random = 1;
        if (m.repeat == 1) ToggleRepeatMode(m);
    } else {
        return -1;
    }
    return static_cast<int>(m.random);
}

int ToggleRepeatMode(T_PLAY_MODES& m) {
    if (m.repeat == 1) {
        m.repeat = 0;
    } else if (m.repeat == 0) {
        m.repeat = 1;
        if (m.random == 1) ToggleRandomMode(m);
    } else {
        return -1;
    }
    return static_cast<int>(m.repeat);
}

T_PLAY_MODES PlayModesFromConfig(const T_MULTIMEDIA_CONFIG& cfg) {
    T_PLAY_MODES m;
    m.repeat = cfg.dwRepeat;
    m.source = cfg.dwSource;
    if (cfg.dwRandom == 1) {
        m.random = 0;
        ToggleRandomMode(m);
    }
    if (m.repeat == 1) {
        m.repeat = 0;
        ToggleRepeatMode(m);
    } else if (m.repeat != 0) {
        m.repeat = 0;  // any other value leaves repeat-one off
    }
    return m;
}
