#include "chat/composer/composer_keys.h"

#include <gtest/gtest.h>

namespace zephrin::chat::composer {
namespace {

// Idle sends; a turn being stopped or whose settings changed queues; otherwise a busy chat
// queues only when the stored permission mode differs from the session's.
TEST(ComposerKeys, EnterQueueDecision) {
    struct Case {
        TurnState turn;
        bool queues;
    } cases[] = {
        {{}, false},
        {{.permission_differs = true}, false},
        {{.running = true}, false},
        {{.running = true, .stopping = true}, true},
        {{.running = true, .settings_changed = true}, true},
        {{.running = true, .permission_differs = true}, true},
        {{.in_flight = true}, false},
        {{.in_flight = true, .permission_differs = true}, true},
        {{.undelivered = 2}, false},
        {{.settings_changed = true, .undelivered = 1}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(enter_queues(c.turn), c.queues);
}

// Up and Down wrap around the list; the stored highlight is clamped to the last row first.
TEST(ComposerKeys, SlashListWraps) {
    const std::vector<SlashCommand> three{SlashCommand::Model, SlashCommand::New,
                                          SlashCommand::Usage};
    struct Case {
        std::size_t from;
        MenuKey key;
        std::size_t to;
    } cases[] = {
        {0, MenuKey::Up, 2}, {2, MenuKey::Down, 0}, {1, MenuKey::Down, 2},
        {1, MenuKey::Up, 0}, {9, MenuKey::Up, 1},   {9, MenuKey::Down, 0},
    };
    for (const auto& c : cases) {
        SlashMenuState s{c.from, false};
        EXPECT_TRUE(slash_menu_key(s, three, c.key).scroll_to_highlight);
        EXPECT_EQ(s.highlight, c.to) << c.from;
    }
}

// Complete writes the command's text, Accept runs it, Dismiss hides the list; with no list the
// key does nothing.
TEST(ComposerKeys, SlashListConfirm) {
    const std::vector<SlashCommand> list{SlashCommand::Goal, SlashCommand::GoalPause};
    SlashMenuState s{1, false};
    EXPECT_EQ(slash_menu_key(s, list, MenuKey::Complete).replace_text, "/goal pause");
    EXPECT_EQ(slash_menu_key(s, list, MenuKey::Accept).run, SlashCommand::GoalPause);
    slash_menu_key(s, list, MenuKey::Dismiss);
    EXPECT_TRUE(s.dismissed);
    SlashMenuState none;
    auto out = slash_menu_key(none, {}, MenuKey::Down);
    EXPECT_FALSE(out.scroll_to_highlight || out.run || out.replace_text);
    EXPECT_EQ(none.highlight, 0u);
}

}  // namespace
}  // namespace zephrin::chat::composer
