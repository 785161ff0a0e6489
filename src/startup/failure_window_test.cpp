/*
 * Carries a real failure to claim the session through to the view and its Quit button. The view is
 * opened directly in a test window, so show_startup_failure and its loop take no part.
 */
#include "startup/failure_window.h"

#include <gtest/gtest.h>

#include <fstream>

#include "assets/test_support/ui_environment.h"
#include "base/testing/env.h"
#include "gui/app/app.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"
#include "instance/instance.h"

namespace zephrin::startup {
namespace {

// A state folder that cannot be made: the reason reaches a window, and Quit ends the program.
TEST(StartupFailure, AStateFolderThatCannotBeMadeIsExplainedInAWindow) {
    zephrin::testing::TempDir tmp("startup-failure");
    // A regular file already holds the folder's name, so the claim fails with a genuine error
    // whose text must then appear in the window.
    std::ofstream(tmp / ".zephrin") << "not a folder";
    instance::OwnershipSlot slot;
    auto claim = instance::claim_session_at(tmp / ".zephrin", slot);
    ASSERT_FALSE(claim.ok());
    const std::string line = "Cannot open Zephrin session: " + claim.error().to_string();

    gui::TestAppContext cx;
    zephrin::testing::install_ui_environment(cx.app());
    auto w = gui::TestWindow::open(
        cx, [&](gui::Window&, gui::App&) { return startup_failure_view(line); }, {520, 220});
    const std::string tree = w.element_tree();
    EXPECT_NE(tree.find("Zephrin couldn\u2019t start"), std::string::npos) << tree;
    EXPECT_NE(tree.find(line), std::string::npos) << tree;
    auto quit = w.element_bounds("div#failure-quit");
    ASSERT_TRUE(quit);
    w.simulate_click(quit->center());
    // Lets the click's work run first; the quit may then be under way or complete, and either
    // passes.
    cx.run_until_parked();
    EXPECT_TRUE(cx.app().is_quitting() || cx.app().has_quit());
}

}  // namespace
}  // namespace zephrin::startup
