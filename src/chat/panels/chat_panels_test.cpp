#include "chat/panels/chat_panels.h"

#include <gtest/gtest.h>

namespace zephrin::chat::panels {
namespace {

// The start-up error panel: an error while starting or after a start that never connected brings
// the panel with "Change folder" or the retry button (enabled only once the start has stopped);
// a remedy alone brings the panel without them; no error, no panel.
TEST(ChatPanels, TheStartupErrorPanelFollowsTheErrorTheStatusAndTheRemedy) {
    struct Case {
        const char* what;
        bool error, starting, stopped_before_connecting, remedy;
        StartupPanel want;
    } cases[] = {
        {"no error", false, true, false, true, {false, false, false}},
        {"no error, stopped", false, false, true, false, {false, false, false}},
        {"starting", true, true, false, false, {true, true, false}},
        {"never connected", true, false, true, false, {true, true, true}},
        {"connected, no remedy", true, false, false, false, {false, false, false}},
        {"connected, remedy", true, false, false, true, {true, false, false}},
        {"never connected, remedy", true, false, true, true, {true, true, true}},
    };
    for (const auto& c : cases) {
        StartupPanel got =
            startup_panel_state(c.error, c.starting, c.stopped_before_connecting, c.remedy);
        EXPECT_EQ(got.shown, c.want.shown) << c.what;
        EXPECT_EQ(got.folder_or_retry, c.want.folder_or_retry) << c.what;
        EXPECT_EQ(got.retry_enabled, c.want.retry_enabled) << c.what;
    }
}

TEST(ChatPanels, TheMessageIsTheErrorsFirstLine) {
    struct Case {
        std::string_view text, want;
    } cases[] = {
        {"", ""},
        {"one line", "one line"},
        {"first\nsecond", "first"},
        {"first\r\nsecond", "first"},
        {"\nsecond", ""},
        // A carriage return that ends no line is text.
        {"tail\r", "tail\r"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(first_line(c.text), c.want) << c.text;
}

TEST(ChatPanels, TheSpeedRowNamesTheChosenTierOrSaysStandard) {
    const std::vector<std::pair<std::string, std::string>> tiers = {{"default", "Default"},
                                                                    {"fast", "Fast"}};
    EXPECT_EQ(session_speed_label(tiers, std::string("fast")), "Fast");
    EXPECT_EQ(session_speed_label(tiers, std::string("default")), "Standard");
    EXPECT_EQ(session_speed_label(tiers, std::string("turbo")), "Standard");
    EXPECT_EQ(session_speed_label(tiers, std::nullopt), "Standard");
}

}  // namespace
}  // namespace zephrin::chat::panels
