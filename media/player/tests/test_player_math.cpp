// The player's arithmetic: next, previous and random choices, the end of a file, the time
// text, the progress bar and the scroll bar, the picture-in-picture places and the popup.
#include <gtest/gtest.h>

#include <deque>

#include "PlayerLayouts.h"
#include "PlayerMath.h"
#include "PlayerTexts.h"

namespace {

// rand() that plays back a script, then repeats its last value.
RandFn Script(std::deque<int> draws) {
    // The queue is shared because copying a RandFn copies the lambda; every copy must go on from
    // the same place in the script.
    auto q = std::make_shared<std::deque<int>>(std::move(draws));
    return [q]() {
        int v = q->front();
        // The last value is never removed, so front() stays valid however many draws are made. The
        // script must hold at least one value to begin with.
        if (q->size() > 1) q->pop_front();
        return v;
    };
}

TEST(PlayOrder, NextAndPreviousWrap) {
    const RandFn never = [] {
        ADD_FAILURE() << "rand drawn";
        return 0;
    };
    struct Case {
        int playIndex, size;
        int next, prev;
    } cases[] = {
        {0, 3, 1, 2},   // previous at 0 goes to the last
        {2, 3, 0, 1},   // next at the last goes to 0
        {-1, 3, 0, 2},  // none chosen yet
        {0, 1, 0, 0},   // one file stays
        {5, 3, 0, 0},   // an index past a shorter list
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NextPlayIndex(c.playIndex, c.size, FALSE, c.playIndex, never), c.next)
            << c.playIndex << "/" << c.size;
        EXPECT_EQ(PrevPlayIndex(c.playIndex, c.size, FALSE, c.playIndex, never), c.prev)
            << c.playIndex << "/" << c.size;
    }
}

// A draw is reduced by the count and drawn again while it equals the current index, unless the
// draw itself is 0. With five files and current 0, the draws 5 and 10 both give 0 and are passed
// over, then 7 gives 2. After count + 2 tries the last index stands, so a list of one cannot loop
// forever.
TEST(PlayOrder, RandomAvoidsTheCurrentFile) {
    struct Case {
        std::deque<int> draws;
        int count, current, want;
    } cases[] = {
        {{7}, 5, 0, 2},
        {{5, 10, 7}, 5, 0, 2},  // two draws land on the current index
        {{0}, 5, 0, 0},         // a draw of 0 ends at 0
        {{5, 0}, 5, 0, 0},
        {{3}, 1, 0, 0},              // one file: the tries run out on it
        {{4, 4, 4, 4, 4}, 2, 0, 0},  // count + 2 draws at most, then the index stands
    };
    for (const Case& c : cases)
        EXPECT_EQ(RandomIndex(c.count, c.current, Script(c.draws)), c.want) << c.count;
    // An empty list gives 0, so the caller must check the size before using the index.
    EXPECT_EQ(RandomIndex(0, 0, Script({9})), 0);
    // 6 % 5 is 1, the current file, so the second draw decides: 8 % 5 is 3.
    EXPECT_EQ(NextPlayIndex(1, 5, TRUE, 1, Script({6, 8})), 3);
    EXPECT_EQ(PrevPlayIndex(0, 5, TRUE, 0, Script({6})), 1);
}

// A total of 0 means the length is unknown and never ends the file, however long it has played.
TEST(PlayOrder, EndOfFileOnceThePlayTimeReachesTheTotal) {
    struct Case {
        double play, total;
        bool end;
    } cases[] = {
        {10.0, 200.0, false}, {199.9, 200.0, false},
        {200.0, 200.0, true}, {205.0, 200.0, true},  // play ran past the total: still ends
        {50.0, 0.0, false},                          // unknown total
    };
    for (const Case& c : cases) EXPECT_EQ(IsEndOfFile(c.play, c.total), c.end) << c.play;
    // The first argument is the repeat mode and the second the number of files. A list of one
    // repeats even with the mode off, since there is no other file to go to.
    EXPECT_EQ(EndOfFileAction(0, 2), END_PLAY_NEXT);
    EXPECT_EQ(EndOfFileAction(0, 1), END_REPEAT);
    EXPECT_EQ(EndOfFileAction(1, 5), END_REPEAT);
}

// 3725 is 3600 + 2 * 60 + 5. 219600 seconds are 61 hours, and 61 % 60 shows as 1.
TEST(PlayOrder, TimeTextTakesHoursModulo60) {
    EXPECT_EQ(FormatPlayTime(0), u"0:00:00");
    EXPECT_EQ(FormatPlayTime(3725), u"1:02:05");
    EXPECT_EQ(FormatPlayTime(219600), u"1:00:00");
}

// The thumb's range is 38 less than the bar's width, and a touch is measured from 19: x 307 gives
// 288, and 700 is held at 576. The values 0xF000 and 0xFFF0 are negative when read as 16-bit
// coordinates, so they land at 0 and not at the far end.
TEST(PlayBar, ThumbAndTouch) {
    const int w = PlayBarRange(614);
    EXPECT_EQ(w, 576);
    EXPECT_EQ(PlayBarThumb(w, 50.0, 100.0), 288);
    EXPECT_EQ(PlayBarThumb(w, 150.0, 100.0), 576);  // held at the end
    EXPECT_EQ(PlayBarThumb(w, 5.0, 0.0), 0);
    struct Case {
        int x, thumb;
    } cases[] = {{19, 0}, {10, 0}, {307, 288}, {700, 576}, {0xF000, 0}, {0xFFF0, 0}};
    for (const Case& c : cases) EXPECT_EQ(PlayBarTouchThumb(w, c.x), c.thumb) << c.x;
    EXPECT_EQ(PlayBarSeconds(576, w, 200.0), 200u);
    // Half the range of 201 seconds is 100.5, and the fraction is dropped.
    EXPECT_EQ(PlayBarSeconds(288, w, 201.0), 100u);
    EXPECT_EQ(PlayBarSeconds(100, w, 0.0), 0u);
}

// The thumb travels 232, shared out over the pages after the first: page 2 of 5 gives 232 * 2 / 4
// = 116. One page has nothing to divide by and stays at 0.
TEST(ScrollBar, PagesAndTouches) {
    EXPECT_EQ(ScrollThumbForPage(2, 0), 0);
    EXPECT_EQ(ScrollThumbForPage(2, 1), 232);
    EXPECT_EQ(ScrollThumbForPage(5, 2), 116);
    EXPECT_EQ(ScrollThumbForPage(1, 0), 0);
    struct Case {
        int y, thumb;
    } cases[] = {{0, 0}, {37, 0}, {100, 63}, {269, 231}, {300, 231}, {0xF000, 0}, {61441, 0}};
    // A touch is measured from 37, so 100 gives 63, and it is held at 231, one less than the full
    // travel. With four pages of 58 each, 231 still falls on page 3, where 232 would give 4.
    for (const Case& c : cases) EXPECT_EQ(ScrollThumbForTouch(c.y, 306), c.thumb) << c.y;
    EXPECT_EQ(ScrollPageForThumb(0, 4), 0);
    EXPECT_EQ(ScrollPageForThumb(116, 4), 2);
    EXPECT_EQ(ScrollPageForThumb(231, 4), 3);
    EXPECT_EQ(ScrollShownPage(2, 2), 1);
    EXPECT_EQ(ScrollShownPage(2, 1), 1);
}

// The window rectangle has the size of the video rectangle but starts at 0: in mode 2 the video
// runs from 192 to 800 and its window is 608 wide. An unknown mode returns FALSE.
TEST(PipPlace, Modes) {
    struct Case {
        int mode;
        RECT frame, video, wnd;
    } cases[] = {
        {0, {0, 0, 800, 480}, {0, 0, 800, 480}, {0, 0, 800, 480}},
        {1, {400, 0, 800, 480}, {400, 0, 800, 480}, {0, 0, 400, 480}},
        {2, {192, 0, 800, 480}, {192, 0, 800, 480}, {0, 0, 608, 480}},
        {3, {0, 0, 800, 480}, {0, 0, 800, 480}, {0, 0, 800, 480}},
    };
    // RECT has no comparison operator of its own.
    auto same = [](const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    for (const Case& c : cases) {
        T_PIP_PLACE p;
        ASSERT_TRUE(PipPlace(c.mode, &p));
        EXPECT_TRUE(same(p.frame, c.frame)) << c.mode;
        EXPECT_TRUE(same(p.video, c.video)) << c.mode;
        EXPECT_TRUE(same(p.videoWnd, c.wnd)) << c.mode;
    }
    T_PIP_PLACE p;
    EXPECT_FALSE(PipPlace(5, &p));
}

TEST(Popup, KindsAndPlaces) {
    struct Case {
        int kind;
        int text0, text1, arg;
        POPUP_ICON icon;
        UINT timeout;
        int level;
    } cases[] = {
        {0, PTX_LOADING, PTX_KEEP, 1, POPUP_ICON_EXCLAMATION, 3000, -1},
        {1, PTX_REMOVED, -2, 0, POPUP_ICON_EXCLAMATION, 3000, -1},
        {2, PTX_LOADING, PTX_WAIT, -1, POPUP_ICON_EXCLAMATION, 3000, -1},
        {3, PTX_CHANGE, PTX_WAIT, 0, POPUP_ICON_EXCLAMATION, 2000, 2},
        {5, PTX_CODEC, PTX_NEXT, 0, POPUP_ICON_STOP, 3000, -1},
        {6, PTX_FILE, PTX_NEXT, -1, POPUP_ICON_STOP, 3000, -1},
        {9, -1, -1, -1, POPUP_ICON_KEEP, 0, 2},
        {10, PTX_FILE, PTX_NO_MEDIA, -1, POPUP_ICON_STOP, 3000, -1},
    };
    for (const Case& c : cases) {
        T_POPUP_LAYOUT l = PopupLayout(c.kind);
        EXPECT_EQ(l.text0, c.text0) << c.kind;
        EXPECT_EQ(l.text1, c.text1) << c.kind;
        EXPECT_EQ(l.argText, c.arg) << c.kind;
        EXPECT_EQ(l.icon, c.icon) << c.kind;
        EXPECT_EQ(l.timeoutMs, c.timeout) << c.kind;
        EXPECT_EQ(l.buttonLevel, c.level) << c.kind;
    }
    // For widths 400, 608 and 800 the result does not depend on the second argument. At 640 it
    // equals the 100 that was passed in.
    EXPECT_EQ(PopupX(400, 210), 10);
    EXPECT_EQ(PopupX(608, 210), 100);
    EXPECT_EQ(PopupX(800, 10), 210);
    EXPECT_EQ(PopupX(640, 100), 100);
    // The %s stays in the returned text for the caller to fill in.
    EXPECT_EQ(std::u16string_view(PlayerText(PTX_CODEC, 2)), u"%s Формат не поддерживается");
    EXPECT_EQ(std::u16string_view(PlayerText(PTX_MUSIC, 9)), u"Music");
}

}  // namespace

namespace {

// Each character of the input holds one byte, and pairs of bytes form one Korean letter: B0 A1 is
// the first and B3 AA the second. Characters above 0xFF cannot be single bytes, so such text
// returns FALSE, as does an empty one.
TEST(TagText, LegacyBytesDecodeInTheFactoryCodePage) {
    std::u16string out;
    // "가나" in CP949, as an ID3 version 1 tag reads it: one byte per character.
    const std::u16string bytes = {0xB0, 0xA1, 0xB3, 0xAA};
    ASSERT_TRUE(ConvertTagText(bytes, 949, &out));
    EXPECT_EQ(out, u"가나");
    EXPECT_TRUE(ConvertTagText(u"Hello", 1252, &out));
    EXPECT_EQ(out, u"Hello");
    EXPECT_FALSE(ConvertTagText(u"", 949, &out));
    EXPECT_FALSE(ConvertTagText(u"Привет", 1251, &out));  // already wide: shown as it is
}

// The r values are the result codes of the video build. Sound decides whether a file with a
// picture problem plays: -2 or a null decoder still plays if there is audio, while a missing audio
// track stops even a build that returned 1. Every outcome with a popup also sets skipLater,
// including those that play.
TEST(OpenOutcome, VideoResultsToPopupTimerAndPlay) {
    struct Case {
        int r;
        BOOL nullDecoder, audio, videoFlag;
        int popup, word;
        bool skip, plays;
    } cases[] = {
        {1, FALSE, TRUE, TRUE, -1, WORD_NONE, false, true},
        {1, FALSE, FALSE, TRUE, POPUP_AUDIO_CODEC, WORD_MUSIC, true, false},
        {-1, FALSE, FALSE, FALSE, POPUP_BAD_FILE, WORD_MOVIE, true, false},
        {0, FALSE, TRUE, TRUE, POPUP_BAD_FILE, WORD_NONE, true, false},
        {-3, FALSE, TRUE, TRUE, POPUP_BAD_FILE, WORD_NONE, true, false},
        {-2, FALSE, TRUE, TRUE, POPUP_VIDEO_CODEC, WORD_MOVIE, true, true},
        {-2, FALSE, TRUE, FALSE, POPUP_VIDEO_CODEC, WORD_MUSIC, true, true},
        {-2, FALSE, FALSE, TRUE, POPUP_VIDEO_CODEC, WORD_MOVIE, true, false},
        {1, TRUE, TRUE, FALSE, POPUP_VIDEO_CODEC, WORD_MOVIE, true, true},
        {1, TRUE, FALSE, FALSE, POPUP_AUDIO_CODEC, WORD_MUSIC, true, false},
    };
    for (const Case& c : cases) {
        const T_OPEN_OUTCOME o = VideoOpenOutcome(c.r, c.nullDecoder, c.audio, c.videoFlag);
        EXPECT_EQ(o.popup, c.popup) << c.r << c.nullDecoder << c.audio;
        EXPECT_EQ(o.word, c.word) << c.r << c.nullDecoder << c.audio;
        EXPECT_EQ(o.skipLater, c.skip) << c.r << c.nullDecoder << c.audio;
        EXPECT_EQ(o.plays, c.plays) << c.r << c.nullDecoder << c.audio;
    }
    // Music has one way to fail, and it gives the same popup as a video file that cannot be
    // opened.
    EXPECT_TRUE(MusicOpenOutcome(TRUE).plays);
    const T_OPEN_OUTCOME failed = MusicOpenOutcome(FALSE);
    EXPECT_FALSE(failed.plays);
    EXPECT_EQ(failed.popup, POPUP_BAD_FILE);
    EXPECT_TRUE(failed.skipLater);
}

}  // namespace
