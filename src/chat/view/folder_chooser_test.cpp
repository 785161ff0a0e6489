#include "chat/view/folder_chooser.h"

#include <gtest/gtest.h>

#include "components/theme/colors.h"

namespace zephrin::chat {
namespace {

using namespace std::chrono_literals;

// A closed chooser shows no field and has run no transition.
TEST(FolderChooser, StartsClosedWithoutATransition) {
    FolderChooser chooser;
    EXPECT_FALSE(chooser.is_open());
    EXPECT_FALSE(chooser.input().has_value());
    EXPECT_FALSE(chooser.transition().has_value());
}

// Changing direction while the 0.3 s transition runs turns it around where it stands; a turn in
// the same direction, or after the transition ended, starts a new one at the moment of the turn.
TEST(FolderChooser, ATurnMidwayReversesTheRunningTransition) {
    struct Case {
        const char* name;
        bool first;
        bool second;
        gui::Duration gap;
        bool reversed;
    } cases[] = {
        {"closing while it opens", true, false, 100ms, true},
        {"opening while it closes", false, true, 250ms, true},
        {"closing after it opened", true, false, 400ms, false},
        {"opening again while it opens", true, true, 100ms, false},
    };
    const gui::TimePoint start = gui::TimePoint(1000h);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FolderChooser chooser;
        chooser.turn(c.first, start);
        EXPECT_EQ(chooser.opening(), c.first);
        EXPECT_EQ(chooser.transition(), std::optional<gui::TimePoint>(start));
        const gui::TimePoint now = start + c.gap;
        chooser.turn(c.second, now);
        EXPECT_EQ(chooser.opening(), c.second);
        const gui::TimePoint expected =
            c.reversed ? components::theme::transition_reversed_start(start, now) : now;
        EXPECT_EQ(chooser.transition(), std::optional<gui::TimePoint>(expected));
    }
}

// Moving to another window drops the chooser at once, with no transition left to run.
TEST(FolderChooser, DropLeavesNothingToAnimate) {
    FolderChooser chooser;
    chooser.turn(true, gui::TimePoint(1000h));
    chooser.drop();
    EXPECT_FALSE(chooser.is_open());
    EXPECT_FALSE(chooser.transition().has_value());
}

}  // namespace
}  // namespace zephrin::chat
