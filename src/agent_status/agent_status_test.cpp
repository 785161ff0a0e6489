/*
 * Checks the preview, the alert text and the alert gate, each through its public function and
 * without an application. The first two use tables of cases, so a new rule is mostly a new row.
 * The gate tests instead carry one `unseen` set through a series of calls, where each expectation
 * depends on the calls before it.
 */
#include "agent_status/agent_status.h"

#include <gtest/gtest.h>

namespace zephrin::agent_status {
namespace {

TEST(MessagePreview, TwelveWordsAndNinetyCharactersAtMostEndingInAnEllipsisWhenCut) {
    // Sits on both limits at once: eleven words of seven letters, one of two and eleven spaces
    // make 77 + 2 + 11 = 90.
    std::string twelve_words_90 =
        "aaaaaaa bbbbbbb ccccccc ddddddd eeeeeee fffffff ggggggg hhhhhhh iiiiiii jjjjjjj kkkkkkk "
        "ll";
    ASSERT_EQ(twelve_words_90.size(), 90u);
    struct Case {
        std::string text;
        std::optional<std::string> expected;
        const char* why;
    };
    const Case cases[] = {
        {twelve_words_90, twelve_words_90, "exactly 12 words and 90 characters stay whole"},
        {twelve_words_90 + " m", twelve_words_90 + "\u2026", "a thirteenth word cuts"},
        {"  spaced\n\tout  words ", "spaced out words",
         "white space of any kind joins as one space"},
        {std::string(95, '!'), "\u2026", "one word of punctuation leaves the ellipsis alone"},
        {"one two three four five six seven eight nine ten eleven twelve, thirteen",
         "one two three four five six seven eight nine ten eleven twelve\u2026",
         "punctuation before the cut goes"},
        {"   ", std::nullopt, "no words, no preview"},
        {"", std::nullopt, "an empty text"},
    };
    // The reason is printed on failure, as the texts alone hardly show which rule a row covers.
    for (const auto& c : cases)
        EXPECT_EQ(message_preview(c.text), c.expected) << c.why;
}

TEST(ComposeAlert, TheChatStatusWordFollowsItsPrecedence) {
    struct Case {
        ChatFacts facts;
        const char* title;
    };
    // The flags are positional: not responding, running, last turn stopped, waiting for an answer.
    // The first four rows all wait for an answer and differ in what outranks it; the first is also
    // not running, yet reads as not responding. Reordering the fields of `ChatFacts` would
    // silently change what these rows test.
    const Case cases[] = {
        {{agent::Harness::Claude, true, false, true, true, {}}, "Claude Code not responding"},
        {{agent::Harness::Claude, false, false, false, true, {}}, "Claude Code stopped"},
        {{agent::Harness::Claude, false, true, true, true, {}}, "Claude Code stopped"},
        {{agent::Harness::Claude, false, true, false, true, {}}, "Claude Code needs input"},
        {{agent::Harness::Codex, false, true, false, false, {}}, "Codex finished"},
        {{agent::Harness::Pi, false, true, false, false, {}}, "Pi finished"},
        {{agent::Harness::Orvik, false, true, false, false, {}}, "Orvik finished"},
    };
    for (const auto& c : cases) {
        auto alert = compose_alert(5, c.facts);
        // Stops the test here on an empty result, since the next lines dereference it.
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title, c.title);
        EXPECT_EQ(alert->pane, 5u);
    }
}

TEST(ComposeAlert, TheDetailIsThePreviewOfTheNewestEntryWithText) {
    // The two newest entries have no text and are skipped, so the third from the end supplies the
    // detail.
    ChatFacts chat{agent::Harness::Claude,
                   false,
                   true,
                   false,
                   false,
                   {"older reply", "newest reply", std::nullopt, std::nullopt}};
    EXPECT_EQ(compose_alert(1, chat)->detail, "newest reply");
    // A chat whose entries all lack text still alerts, just without a detail.
    chat.entries = {std::nullopt};
    EXPECT_EQ(compose_alert(1, chat)->detail, std::nullopt);
}

// A terminal knows only whether input is needed, so its title takes one of two status words and
// its detail stays empty.
TEST(ComposeAlert, TerminalsAlertOnlyWithADetectedAgent) {
    EXPECT_EQ(compose_alert(1, TerminalFacts{agent::Harness::Claude, true})->title,
              "Claude Code needs input");
    EXPECT_EQ(compose_alert(1, TerminalFacts{agent::Harness::Codex, false})->title,
              "Codex finished");
    EXPECT_EQ(compose_alert(1, TerminalFacts{agent::Harness::Codex, false})->detail, std::nullopt);
    EXPECT_FALSE(compose_alert(1, TerminalFacts{std::nullopt, false}));
}

// Follows pane 1 through a seen stop, an unseen stop, a repeat, a restart and another unseen stop;
// only the second and the last raise an alert.
TEST(AgentStatusAlert, OneAlertPerUnseenStopAndNoneForWhatTheUserSees) {
    std::set<uint32_t> unseen;
    PaneFacts chat = ChatFacts{agent::Harness::Claude, false, true, false, false, {"done"}};

    auto seen_stop = agent_status_alert(unseen, 1, false, true, chat);
    EXPECT_FALSE(seen_stop.alert) << "the user is looking";
    // A seen stop leaves no mark; otherwise the background stop below would be taken for a repeat
    // and stay silent.
    EXPECT_FALSE(unseen.contains(1));

    auto background_stop = agent_status_alert(unseen, 1, false, false, chat);
    ASSERT_TRUE(background_stop.alert);
    EXPECT_EQ(background_stop.alert->title, "Claude Code finished");
    EXPECT_TRUE(unseen.contains(1));

    EXPECT_FALSE(agent_status_alert(unseen, 1, false, false, chat).alert)
        << "a second stop before looking";

    // Starting work clears the mark even though the user never looked at the pane.
    auto started = agent_status_alert(unseen, 1, true, false, chat);
    EXPECT_TRUE(started.started);
    EXPECT_FALSE(unseen.contains(1));
    EXPECT_TRUE(agent_status_alert(unseen, 1, false, false, chat).alert)
        << "the next stop alerts again";
}

// The mark and the alert are independent: pane 2 has facts but no agent, pane 3 has no facts at
// all, and both end up in the set without an alert.
TEST(AgentStatusAlert, ATerminalWithoutAnAgentIsMarkedUnseenWithoutAnAlert) {
    std::set<uint32_t> unseen;
    auto outcome = agent_status_alert(unseen, 2, false, false, PaneFacts{TerminalFacts{}});
    EXPECT_FALSE(outcome.alert);
    EXPECT_TRUE(unseen.contains(2));
    EXPECT_FALSE(agent_status_alert(unseen, 3, false, false, std::nullopt).alert);
    EXPECT_TRUE(unseen.contains(3));
}

}  // namespace
}  // namespace zephrin::agent_status
