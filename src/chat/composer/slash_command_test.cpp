#include "chat/composer/slash_command.h"

#include <gtest/gtest.h>

namespace zephrin::chat::composer {
namespace {

using agent::Harness;

std::vector<std::string_view> names(const std::vector<SlashCommand>& list) {
    std::vector<std::string_view> out;
    for (auto c : list)
        out.push_back(slash_command_name(c));
    return out;
}

using Names = std::vector<std::string_view>;

// "/" alone lists every command the harness offers, in candidate order.
TEST(SlashCommands, SlashAloneListsCandidates) {
    struct Case {
        Harness harness;
        Names want;
    } cases[] = {
        {Harness::Codex,
         {"model", "new", "usage", "session", "resume", "fast", "goal", "goal pause", "goal resume",
          "goal clear", "compact"}},
        {Harness::Claude,
         {"model", "new", "usage", "session", "resume", "fast", "goal", "goal clear", "compact"}},
        {Harness::Pi, {"model", "new", "usage", "session", "resume", "compact"}},
        {Harness::Orvik, {"model", "new", "usage", "session", "resume", "fast"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(slash_command_matches("/", c.harness)), c.want);
}

// Typed text is matched fuzzily, best first; a trailing space closes the list; a query with a
// space inside matches by prefix only.
TEST(SlashCommands, Matching) {
    struct Case {
        std::string text;
        Harness harness;
        Names want;
    } cases[] = {
        {"/res", Harness::Orvik, {"resume"}},
        {"/goal ", Harness::Codex, {}},
        {"/goal\u3000", Harness::Codex, {}},
        {"/goal c", Harness::Codex, {"goal clear"}},
        {"/goal c", Harness::Claude, {"goal clear"}},
        {"/goal c", Harness::Pi, {}},
        {"/goal p", Harness::Codex, {"goal pause"}},
        {"/xyzzy", Harness::Codex, {}},
        {"/fast", Harness::Pi, {}},
        {"model", Harness::Codex, {}},
        {"", Harness::Codex, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(slash_command_matches(c.text, c.harness)), c.want) << c.text;
    Names goal = names(slash_command_matches("/goal", Harness::Codex));
    ASSERT_FALSE(goal.empty());
    EXPECT_EQ(goal.front(), "goal");
    Names u = names(slash_command_matches("/u", Harness::Codex));
    ASSERT_FALSE(u.empty());
    EXPECT_EQ(u.front(), "usage");
}

// The list is hidden while the folder chooser or a picker is open, the composer lacks focus, or
// the user dismissed it.
TEST(SlashCommands, Gate) {
    EXPECT_TRUE(slash_command_matches("/", Harness::Codex, {true, false, true, false}).empty());
    EXPECT_TRUE(slash_command_matches("/", Harness::Codex, {false, true, true, false}).empty());
    EXPECT_TRUE(slash_command_matches("/", Harness::Codex, {false, false, false, false}).empty());
    EXPECT_TRUE(slash_command_matches("/", Harness::Codex, {false, false, true, true}).empty());
}

// The highlighted row never lies past the last row.
TEST(SlashCommands, HighlightClamped) {
    EXPECT_EQ(slash_highlight_row(5, 3), 2u);
    EXPECT_EQ(slash_highlight_row(1, 3), 1u);
    EXPECT_EQ(slash_highlight_row(4, 0), 0u);
}

}  // namespace
}  // namespace zephrin::chat::composer
