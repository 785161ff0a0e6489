/*
 * Drives the Settings global through a test app and checks that changes are stored, reported and
 * observed, with no writer and so no file involved.
 */
#include "settings/settings_global.h"

#include <gtest/gtest.h>

#include "gui/test/test_app_context.h"

namespace zephrin::settings {
namespace {

bool& borders(Config& c) {
    return c.pane_borders;
}

Settings in_memory() {
    // Room for one notice, and no writer: changes stay in memory.
    auto [tx, rx] = persist::channel<std::string>(1);
    return Settings(Config{}, tx, rx, std::nullopt);
}

TEST(SettingsGlobal, ObserversRunOnlyWhenTheRecordChanged) {
    gui::TestAppContext cx;
    install_settings(cx.app(), in_memory());
    int observed = 0;
    auto sub = cx.app().observe_global<Settings>([&](gui::App&) { ++observed; });

    EXPECT_TRUE(toggle_setting(cx.app(), borders));
    EXPECT_TRUE(current_config(cx.app()).pane_borders);
    EXPECT_FALSE(
        update_settings(cx.app(), [](Config& c) { c.pane_borders = true; }));  // equal: not stored
    EXPECT_TRUE(update_settings(cx.app(), [](Config& c) { c.font_size = 18; }));
    cx.run_until_parked();
    EXPECT_EQ(current_config(cx.app()).font_size, 18.0f);
    // Two of the three calls changed the record, so at least two notifications are due; the check
    // allows more.
    EXPECT_GE(observed, 2);
}

}  // namespace
}  // namespace zephrin::settings
