#include "components/text/selection.h"

#include <gtest/gtest.h>

namespace zephrin::components::text {
namespace {

TextSelection three_messages() {
    TextSelection s;
    s.members[3].source = TextSource::markdown("first message\n\nsecond para");
    s.members[4].source = TextSource::markdown("# middle");
    s.members[5].source = TextSource::markdown("last one here");
    return s;
}

TEST(TextSelection, CopyAcrossMessages) {
    // The tail of the first, a blank line, the whole middle, a blank line, the head of the last.
    TextSelection s = three_messages();
    s.anchor = SelectionPoint{6, 6, 3};
    s.head = SelectionPoint{4, 4, 5};
    EXPECT_EQ(s.selected_text(), "message\nsecond para\n\nmiddle\n\nlast");
}

TEST(TextSelection, BackwardsEqualsForwards) {
    // A selection made from the end backwards gives the same text.
    TextSelection s = three_messages();
    s.anchor = SelectionPoint{4, 4, 5};
    s.head = SelectionPoint{6, 6, 3};
    EXPECT_EQ(s.selected_text(), "message\nsecond para\n\nmiddle\n\nlast");
}

TEST(TextSelection, TwoMessagesTailThenHead) {
    // Across two messages: the first's tail, a blank line, the second's head.
    TextSelection s;
    s.members[0].source = TextSource::markdown("alpha beta");
    s.members[1].source = TextSource::markdown("gamma delta");
    s.anchor = SelectionPoint{6, 6, 0};
    s.head = SelectionPoint{5, 5, 1};
    EXPECT_EQ(s.selected_text(), "beta\n\ngamma");
}

TEST(TextSelection, WordEndsExtendFromTheirEdges) {
    // With word-sized ends, the start comes from the smaller start and the end from the larger end.
    TextSelection s;
    s.members[0].source = TextSource::markdown("one two three");
    s.anchor = SelectionPoint{4, 7, 0};
    s.head = SelectionPoint{4, 7, 0};
    EXPECT_EQ(s.selected_text(), "two");
}

TEST(TextSelection, EmptyAndOutOfRange) {
    // An empty selection copies nothing; offsets past a text are cut to it.
    TextSelection s;
    s.members[0].source = TextSource::markdown("abc");
    EXPECT_EQ(s.selected_text(), std::nullopt);
    s.anchor = SelectionPoint{1, 1, 0};
    s.head = SelectionPoint{1, 1, 0};
    EXPECT_EQ(s.selected_text(), std::nullopt);
    s.head = SelectionPoint{99, 99, 0};
    EXPECT_EQ(s.selected_text(), "bc");
}

TEST(TextSelection, LineFeedOnlyMembersLeaveAnEmptyPart) {
    // A member whose slice is only line feeds contributes an empty part.
    TextSelection s;
    s.members[0].source = TextSource::plain("a");
    s.members[1].source = TextSource::plain("");
    s.members[2].source = TextSource::plain("b");
    s.anchor = SelectionPoint{0, 0, 0};
    s.head = SelectionPoint{1, 1, 2};
    EXPECT_EQ(s.selected_text(), "a\n\n\n\nb");
}

}  // namespace
}  // namespace zephrin::components::text
