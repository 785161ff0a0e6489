#include "chat/composer/reveal.h"

#include <gtest/gtest.h>

#include <chrono>

namespace zephrin::chat::composer {
namespace {

using namespace std::chrono_literals;

// Only a started conversation in a short pane, idle, empty and untouched folds the toolbar.
TEST(Reveal, TargetFoldsOnlyWhenNothingNeedsTheToolbar) {
    RevealInputs folded;
    folded.conversation_empty = false;
    folded.chat_short = true;
    EXPECT_EQ(reveal_target(folded), 0.f);
    struct Case {
        const char* name;
        bool RevealInputs::*field;
        bool value;
    };
    const Case cases[] = {
        {"empty conversation", &RevealInputs::conversation_empty, true},
        {"text typed", &RevealInputs::text_empty, false},
        {"reconnect", &RevealInputs::reconnect_visible, true},
        {"images attached", &RevealInputs::attachments, true},
        {"folder chooser", &RevealInputs::folder_chooser_open, true},
        {"chip chooser", &RevealInputs::chooser_open, true},
        {"card pressed", &RevealInputs::pressed, true},
        {"tall pane", &RevealInputs::chat_short, false},
    };
    for (const Case& c : cases) {
        RevealInputs in = folded;
        in.*c.field = c.value;
        EXPECT_EQ(reveal_target(in), 1.f) << c.name;
    }
}

// The first value is the target as is; a flip eases from where the value stands over 0.16 s,
// and a flip back midway starts from the point it had reached.
TEST(Reveal, EasesFromTheCurrentValue) {
    const gui::TimePoint t0{};
    Reveal reveal;
    EXPECT_EQ(reveal.update(0, t0), 0.f);
    EXPECT_FALSE(reveal.animating(t0));
    EXPECT_EQ(reveal.update(1, t0), 0.f);
    EXPECT_TRUE(reveal.animating(t0 + 80ms));
    const float half = reveal.value(t0 + 80ms);
    EXPECT_NEAR(half, 1 - 1 / 32.f, 1e-4);  // 1 - (1 - 0.5)^5
    EXPECT_EQ(reveal.value(t0 + 160ms), 1.f);
    EXPECT_FALSE(reveal.animating(t0 + 200ms));
    EXPECT_NEAR(reveal.update(0, t0 + 80ms), half, 1e-5);
    EXPECT_EQ(reveal.value(t0 + 240ms), 0.f);
    // A clock that runs backwards counts as no time at all.
    EXPECT_NEAR(reveal.value(t0), half, 1e-5);
}

TEST(Reveal, ControlsReserveTheStatusBoxAndTheSendButton) {
    EXPECT_EQ(controls_reserve(false, false, false), 36.f);
    EXPECT_EQ(controls_reserve(false, true, false), 66.f);
    EXPECT_EQ(controls_reserve(false, false, true), 66.f);
    EXPECT_EQ(controls_reserve(true, false, false), 150.f);
}

}  // namespace
}  // namespace zephrin::chat::composer
