#include "chat/view/transcript_find.h"

#include <gtest/gtest.h>

#include "chat/model/conversation.h"
#include "chat/test_support/journal_items.h"

namespace zephrin::chat {
namespace {

namespace item = agent::journal_item;

// The find bar searches what people wrote: user messages as plain text and the agent's text as
// its source, each under its entry's stable key; tool calls and notices are not searched.
TEST(TranscriptFindSources, UserAndAgentTextAreSearchedUnderTheirEntryKeys) {
    Conversation c;
    c.apply_item(item::User{"u1", "find the needle", {}}, Replaying::Yes);
    c.apply_item(testing::tool("t1"), Replaying::Yes);
    c.apply_item(item::Text{"x", "a needle here"}, Replaying::Yes);
    c.apply_item(item::Notice{"compaction-1"}, Replaying::Yes);
    ASSERT_EQ(c.size(), 4u);

    const auto sources = find_sources(c);
    ASSERT_EQ(sources.size(), 2u);
    ASSERT_TRUE(sources.count(c.entry_key(0)));
    ASSERT_TRUE(sources.count(c.entry_key(2)));
    EXPECT_EQ(sources.at(c.entry_key(0)).text(), "find the needle");
    EXPECT_EQ(sources.at(c.entry_key(2)).text(), "a needle here");
}

// A closed find bar has no field, no search and no current match.
TEST(TranscriptFind, ClosedBarHasNothingToShow) {
    TranscriptFind find;
    EXPECT_FALSE(find.is_open());
    EXPECT_EQ(find.input(), nullptr);
}

}  // namespace
}  // namespace zephrin::chat
