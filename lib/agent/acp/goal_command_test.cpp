/*
 * Checks goal command parsing through a table of lines and their expected results, and the mapping
 * from each kind to its request action.
 */
#include "agent/acp/goal_command.h"

#include <gtest/gtest.h>

namespace zephrin::agent {
namespace {

using Kind = GoalCommand::Kind;

TEST(GoalCommandTest, ReadsTheCommandWordAndTheTrimmedRest) {
    // Besides plain spaces, the table separates words with a tab and with ideographic, no-break
    // and em spaces. The double space inside "ship  it" must survive, since trimming touches the
    // ends alone. "/goals" and "/compactly" show that a longer word is not taken for its prefix.
    struct Case {
        const char* text;
        std::optional<GoalCommand> want;
    } cases[] = {
        {"/goal pause", GoalCommand{Kind::Pause, "pause"}},
        {"/goal resume", GoalCommand{Kind::Resume, "resume"}},
        {"/goal clear", GoalCommand{Kind::Clear, "clear"}},
        // Case-sensitive: anything else sets the objective.
        {"/goal Pause", GoalCommand{Kind::Set, "Pause"}},
        {"/goal", GoalCommand{Kind::Set, ""}},
        {"  /goal   ship it  ", GoalCommand{Kind::Set, "ship it"}},
        {"/goal\tship  it", GoalCommand{Kind::Set, "ship  it"}},
        {"\u3000/goal\u00A0ship\u2003", GoalCommand{Kind::Set, "ship"}},
        {"/compact", GoalCommand{Kind::Compact, ""}},
        {"/compact keep the tests", GoalCommand{Kind::Compact, "keep the tests"}},
        {"/goals x", std::nullopt},
        {"/compactly", std::nullopt},
        {"goal x", std::nullopt},
        {"", std::nullopt},
        {" \n ", std::nullopt},
    };
    // The text is streamed so that a failure names its row.
    for (const Case& c : cases)
        EXPECT_EQ(parse_goal_command(c.text), c.want) << c.text;
}

TEST(GoalCommandTest, ActionsOfTheGoalRequest) {
    EXPECT_EQ(goal_action(Kind::Set), "set");
    EXPECT_EQ(goal_action(Kind::Pause), "pause");
    EXPECT_EQ(goal_action(Kind::Resume), "resume");
    EXPECT_EQ(goal_action(Kind::Clear), "clear");
    EXPECT_EQ(goal_action(Kind::Compact), std::nullopt);
}

}  // namespace
}  // namespace zephrin::agent
