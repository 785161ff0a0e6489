#include "gui/window/application.h"

#include <gtest/gtest.h>

#include "gui/element/div.h"
#include "gui/platform/qt/test_support/test_fonts.h"
#include "gui/window/window.h"

namespace gui {
namespace {

// The real loop: a window opens, draws on the Qt platform, and quitting ends run_application.
TEST(Application, OpensAWindowDrawsAndQuits) {
    bool drew = false;
    ApplicationOptions options;
    for (auto bytes : testing::builtin_font_files())
        options.fonts.push_back({bytes, describe_font_face(bytes)});
    run_application(std::move(options), [&](App& app) {
        WindowOptions window_options;
        window_options.title = "Zephrin";
        window_options.min_size = Size<>{800, 480};
        auto window = open_window(app, window_options, [](Window&, App&) -> AnyElement {
            return div().size_full().bg(rgb(0x202020)).child("hello");
        });
        ASSERT_TRUE(window.ok());
        (*window)->on_next_frame([&](Window& w, App& a) {
            drew = w.rendered_scene().size() > 0;
            a.quit();
        });
    });
    EXPECT_TRUE(drew);
}

// Fonts the text system refuses end the process with the application's own words, before any
// window could draw without them.
TEST(ApplicationDeathTest, RefusedFontsEndTheProcessWithTheGivenMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static const uint8_t kNotAFont[] = {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'};
    EXPECT_DEATH(
        {
            ApplicationOptions options;
            options.fonts.push_back({std::span<const uint8_t>(kNotAFont), std::nullopt});
            options.font_failure = "could not load bundled fonts";
            run_application(std::move(options), [](App& app) { app.quit(); });
        },
        "could not load bundled fonts");
}

}  // namespace
}  // namespace gui
