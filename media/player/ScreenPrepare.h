#pragma once
// CScreenPrepare: the player's three screens got ready while its frame is made. Workers load
// the skin table, decode the pictures each screen shows at rest (the playback screen's with
// its play bar's and album art's) and open the fonts of their captions and texts, so that
// building a screen is mostly drawing it. The frame builds the playback screen once the
// table is loaded and waits for the later screens' shares just before it builds each; what
// a screen draws before its share is done it takes as it is ready (the skin table decodes
// each picture once, whichever thread asks first).
#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "skinkit/SkinDraw.h"

class CScreenPrepare {
public:
    // Starts the workers on `pSkinDraw`, whose table they load: nothing else may use the
    // skin until WaitMain has returned.
    void Start(CSkinDraw* pSkinDraw);
    // Each before its screen is built: the playback screen (the table is loaded then; its
    // pictures and fonts go on being got ready, and what a paint needs first it takes once
    // ready), the list screen, the popup. Without a Start they return at once.
    void WaitMain();
    void WaitList();
    void WaitPopup();

private:
    void DecodeMain(CSkinDraw* pSkinDraw);

    std::latch m_loaded{1};
    std::latch m_buffer{1};  // the screens' full-screen buffer is made
    // The playback screen's pictures, written before m_loaded, and the next one to decode.
    std::vector<int> m_mainIds;
    std::atomic<size_t> m_mainNext{0};
    std::jthread m_mainImages;  // loads the table first; the two are joined only at the end
    std::jthread m_mainImagesToo;
    std::jthread m_mainFonts;
    std::jthread m_list;
    std::jthread m_popup;
};
