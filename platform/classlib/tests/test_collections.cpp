// CList by position, as the play list and the skinned list walk it.
#include <gtest/gtest.h>

#include "ce/afxcoll.h"
#include "ce/afxstr.h"
#include "ce/text.h"

namespace {

// GetNext returns the element at pos and moves pos on, to null after the tail, so the loop needs
// no count and an empty list gives an empty vector.
std::vector<std::string> items(CList<CString, CString&>& list) {
    std::vector<std::string> out;
    for (POSITION pos = list.GetHeadPosition(); pos;)
        out.push_back(ce::to_utf8(list.GetNext(pos).GetString()));
    return out;
}

class PlayList : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char16_t* p : {u"\\a.mp3", u"\\b.mp3", u"\\c.mp3"}) {
            // AddTail takes a CString& here, which a temporary cannot bind to, so each text needs
            // a named variable.
            CString s(p);
            list.AddTail(s);
        }
    }
    CList<CString, CString&> list{10};
};

TEST_F(PlayList, WalksForwardAndBackwardByPosition) {
    EXPECT_EQ(items(list), (std::vector<std::string>{"\\a.mp3", "\\b.mp3", "\\c.mp3"}));
    std::vector<std::string> back;
    for (POSITION pos = list.GetTailPosition(); pos;)
        back.push_back(ce::to_utf8(list.GetPrev(pos).GetString()));
    EXPECT_EQ(back, (std::vector<std::string>{"\\c.mp3", "\\b.mp3", "\\a.mp3"}));
    EXPECT_EQ(list.GetCount(), 3);
}

TEST_F(PlayList, FindIndexGivesNoNodeOutsideTheList) {
    EXPECT_EQ(list.GetAt(list.FindIndex(0)), u"\\a.mp3");
    EXPECT_EQ(list.GetAt(list.FindIndex(2)), u"\\c.mp3");
    // Three nodes give the valid indexes 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(list.FindIndex(3), nullptr);
    EXPECT_EQ(list.FindIndex(-1), nullptr);
    list.RemoveAll();
    EXPECT_EQ(list.FindIndex(0), nullptr);
    EXPECT_EQ(list.GetHeadPosition(), nullptr);
    EXPECT_TRUE(list.IsEmpty());
}

TEST_F(PlayList, PositionsSurviveInsertionsAndRemovalsOfOtherNodes) {
    // b names the node, not its index: after the insertion at the head the same node has index 2,
    // and b must still reach it.
    POSITION b = list.FindIndex(1);
    CString x(u"\\x.mp3"), y(u"\\y.mp3");
    list.InsertBefore(list.GetHeadPosition(), x);
    list.InsertAfter(b, y);
    // The list is now x, a, b, y, c, so index 1 is the node that held index 0 before.
    list.RemoveAt(list.FindIndex(1));  // "\a.mp3"
    EXPECT_EQ(list.GetAt(b), u"\\b.mp3");
    EXPECT_EQ(items(list), (std::vector<std::string>{"\\x.mp3", "\\b.mp3", "\\y.mp3", "\\c.mp3"}));
    CString c(u"\\c.mp3");
    EXPECT_EQ(list.Find(c), list.GetTailPosition());
    // Find starts with the node after the one given, so from the tail nothing is left to search.
    EXPECT_EQ(list.Find(c, list.GetTailPosition()), nullptr) << "searching after the last";
    EXPECT_EQ(list.RemoveHead(), u"\\x.mp3");
    EXPECT_EQ(list.RemoveTail(), u"\\c.mp3");
    EXPECT_EQ(list.GetCount(), 2);
}

TEST(PtrList, HoldsPointersItDoesNotOwn) {
    int a = 1, b = 2;
    CPtrList list(10);
    list.AddTail(&a);
    list.AddHead(&b);
    EXPECT_EQ(list.GetHead(), &b);
    EXPECT_EQ(list.GetTail(), &a);
    // Removes the nodes only. The pointers lead to locals on the stack, which must stay readable
    // afterwards: 1 + 2 is still 3.
    list.RemoveAll();
    EXPECT_EQ(a + b, 3);
}

}  // namespace
