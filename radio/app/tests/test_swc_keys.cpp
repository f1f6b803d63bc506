// Steering-wheel keys on the main screen and in the open number pad.
#include <gtest/gtest.h>

#include "SwcKeys.h"

namespace {

// One row of a table: the key code and kind that go in, and the action and argument that must come
// out.
struct KeyCase {
    WPARAM code;
    LPARAM kind;
    SWC_ACTION action;
    DWORD arg;
};

// Preset codes count from 1 but the argument counts from 0, so code 6 expects preset 5, and code
// 7, one past the last, is ignored. The kind matters as much as the code: 16 acts on kind 4 and
// not on 1, while 52 gives the same action on kind 1.
const KeyCase kMainKeys[] = {
    {1, 1, SWC_RECALL_PRESET, 0},    {6, 1, SWC_RECALL_PRESET, 5}, {3, 2, SWC_STORE_PRESET, 2},
    {3, 4, SWC_TOUCH_ONLY, 0},       {11, 1, SWC_BAND, 0},         {11, 5, SWC_BAND, 0},
    {16, 4, SWC_NEXT_PRESET, 0},     {16, 1, SWC_IGNORE, 0},       {52, 1, SWC_NEXT_PRESET, 0},
    {17, 4, SWC_PREV_PRESET, 0},     {17, 2, SWC_IGNORE, 0},       {53, 5, SWC_PREV_PRESET, 0},
    {20, 1, SWC_OPEN_NUMBER_PAD, 0}, {23, 2, SWC_START_SCAN, 0},   {25, 1, SWC_STOP_RUNNING, 0},
    {57, 4, SWC_STEP_UP, 0},         {57, 1, SWC_IGNORE, 0},       {58, 4, SWC_STEP_DOWN, 0},
    {58, 2, SWC_IGNORE, 0},          {65, 1, SWC_AUTO_STORE, 0},   {0, 1, SWC_IGNORE, 0},
    {7, 1, SWC_IGNORE, 0},           {13, 1, SWC_IGNORE, 0},       {21, 1, SWC_IGNORE, 0},
    {0xFFFF, 1, SWC_IGNORE, 0},
};

// A digit's argument is its own code, checked at both ends with 0 and 9, and 10 is ignored. Code
// 13 splits by kind: 1 is backspace, 2 clears and 4 does nothing.
const KeyCase kPadKeys[] = {
    {0, 1, SWC_PAD_DIGIT, 0},      {9, 5, SWC_PAD_DIGIT, 9},  {13, 1, SWC_PAD_BACKSPACE, 0},
    {78, 1, SWC_PAD_BACKSPACE, 0}, {13, 2, SWC_PAD_CLEAR, 0}, {78, 2, SWC_PAD_CLEAR, 0},
    {13, 4, SWC_IGNORE, 0},        {18, 4, SWC_STEP_DOWN, 0}, {58, 4, SWC_STEP_DOWN, 0},
    {19, 4, SWC_STEP_UP, 0},       {57, 4, SWC_STEP_UP, 0},   {19, 1, SWC_IGNORE, 0},
    {20, 2, SWC_PAD_ENTER, 0},     {21, 1, SWC_PAD_CLOSE, 0}, {11, 1, SWC_IGNORE, 0},
    {10, 1, SWC_IGNORE, 0},        {65, 1, SWC_IGNORE, 0},
};

TEST(SwcKeys, MainScreenTable) {
    for (const KeyCase& c : kMainKeys) {
        // The trace names the row, because a failed expectation would otherwise point to the same
        // source line for every case.
        SCOPED_TRACE(testing::Message() << "code " << c.code << " kind " << c.kind);
        const T_SWC_MAPPING m = MapMainScreenKey(c.code, c.kind);
        EXPECT_EQ(m.action, c.action);
        EXPECT_EQ(m.arg, c.arg);
    }
}

TEST(SwcKeys, NumberPadTable) {
    for (const KeyCase& c : kPadKeys) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " kind " << c.kind);
        const T_SWC_MAPPING m = MapNumberPadKey(c.code, c.kind);
        EXPECT_EQ(m.action, c.action);
        EXPECT_EQ(m.arg, c.arg);
    }
}

}  // namespace
