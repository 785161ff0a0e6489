/*
 * Drives an AppWindow through a test window with simulated keys and clicks, then checks its modal,
 * its tabs and the settings that result. Before each test the fixture installs the platform,
 * theme, settings, zoom and key bindings. open() then builds the window with the terms required,
 * so a test that wants no prompt must store an acceptance before calling it. Deferred work is let
 * finish with run_until_parked between an input and the state read after it.
 */
#include <gtest/gtest.h>

#include "app/app_window.h"
#include "app/key_bindings.h"
#include "assets/assets.h"
#include "components/theme/theme.h"
#include "gui/element/view.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"
#include "settings/settings_global.h"
#include "workbench/test_support/fixture.h"
#include "zoom/zoom.h"

namespace zephrin::app {
namespace {

using workbench::testing::FakeRaw;

struct ModalWindowTest : ::testing::Test {
    gui::TestAppContext cx;
    FakeRaw raw;
    app_state::AwakeClock clock{raw.source(), "run-modal"};
    // Empty until open() fills it; window() dereferences it, so it must not be called earlier.
    std::optional<gui::Entity<AppWindow>> entity;
    // Counts calls of the quit callback set in open(), so a quit can be checked without ending the
    // test run.
    int quits = 0;

    void SetUp() override {
        std::vector<std::span<const uint8_t>> fonts;
        for (const auto& f : assets::builtin_fonts())
            fonts.emplace_back(reinterpret_cast<const uint8_t*>(f.bytes.data()), f.bytes.size());
        gui::install_test_platform(cx.app(), fonts);
        components::theme::Theme::install(cx.app());
        auto [tx, rx] = persist::channel<std::string>(1);
        settings::install_settings(cx.app(), settings::Settings({}, tx, rx, std::nullopt));
        zoom::Zoom::install(cx.app());
        register_global_key_bindings(cx.app());
    }
    gui::TestWindow open() {
        entity = cx.new_entity<AppWindow>(
            AppWindow(cx.app(), clock, std::nullopt, "/tmp/zephrin-home", nullptr));
        cx.update(*entity, [this](AppWindow& w, gui::Context<AppWindow>&) {
            w.set_quit([this] { ++quits; });
            w.require_terms();
        });
        return gui::TestWindow::open(cx, gui::root_view(*entity), {1100, 740});
    }
    const AppWindow& window() { return cx.read(*entity); }
    // Aims at the centre of the named element: bounds starting at x 100 with width 40 put the
    // pointer at 120. A missing element prints the tree and ends this helper, not the calling
    // test.
    void click(gui::TestWindow& w, std::string_view name) {
        auto b = w.element_bounds(name);
        ASSERT_TRUE(b) << name << "\n" << w.element_tree();
        w.simulate_click({b->origin.x + b->size.width / 2, b->origin.y + b->size.height / 2});
        w.run_until_parked();
    }
};

TEST_F(ModalWindowTest, TheTermsPromptHoldsTheWindowUntilAccepted) {
    auto w = open();
    ASSERT_TRUE(std::holds_alternative<modal::Terms>(window().modal()));
    EXPECT_TRUE(w.element_bounds("div#terms"));
    // Nothing replaces it and no key acts behind it.
    cx.update(*entity, [](AppWindow& aw, gui::Context<AppWindow>&) {
        aw.set_modal(modal::Close{{workbench::CloseKind::Window}});
    });
    EXPECT_TRUE(std::holds_alternative<modal::Terms>(window().modal()));
    w.simulate_keystroke("ctrl-n");
    w.run_until_parked();
    EXPECT_TRUE(window().workbench().tabs.empty());
    // Ctrl+Q quits without asking.
    w.simulate_keystroke("ctrl-q");
    w.run_until_parked();
    EXPECT_EQ(quits, 1);

    click(w, "div#terms-accept");
    EXPECT_TRUE(std::holds_alternative<modal::None>(window().modal()));
    const auto& accepted = settings::current_config(cx.app()).terms_acceptance;
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->version, "2026-10-16");
    // Only the trailing Z, the ISO 8601 mark for UTC, is checked, not the time itself.
    EXPECT_EQ(accepted->accepted_at.back(), 'Z');
    // The key that did nothing behind the prompt now opens a tab, which shows it was the modal
    // that held it back.
    w.simulate_keystroke("ctrl-n");
    w.run_until_parked();
    EXPECT_EQ(window().workbench().tabs.size(), 1u);
}

TEST_F(ModalWindowTest, ClosedTabsComeBackAndTheShortcutsOverlayOpensAndCloses) {
    settings::update_settings(cx.app(), [](settings::Config& c) {
        c.terms_acceptance = settings::Acceptance{"2026-10-16", "2026-10-17T00:00:00Z"};
        // A fresh chat leaves nothing worth reopening; a file pane does.
        c.new_pane = settings::NewPaneKind::File;
    });
    auto w = open();
    w.simulate_keystroke("ctrl-n");
    // Adds a second pane to the same tab, so that the reopened tab below has to bring back both.
    w.simulate_keystroke("ctrl-d");
    w.run_until_parked();
    ASSERT_EQ(window().workbench().tabs.size(), 1u);
    w.simulate_keystroke("ctrl-shift-w");
    w.run_until_parked();
    EXPECT_TRUE(window().workbench().tabs.empty());
    w.simulate_keystroke("ctrl-shift-t");
    w.run_until_parked();
    ASSERT_EQ(window().workbench().tabs.size(), 1u);
    EXPECT_EQ(window().workbench().tabs[0].pane_group->pane_count(), 2u);

    click(w, "div#keyboard-shortcuts");
    std::string tree = w.element_tree();
    EXPECT_NE(tree.find("\"Keyboard Shortcuts\""), std::string::npos) << tree;
    EXPECT_NE(tree.find("\"Split Right\""), std::string::npos);
    w.simulate_keystroke("escape");
    w.run_until_parked();
    // The tree is read anew, as the string taken above still describes the open overlay.
    EXPECT_EQ(w.element_tree().find("\"Keyboard Shortcuts\""), std::string::npos);

    // Ctrl+= grows the text, and the setting with it.
    w.simulate_keystroke("ctrl-=");
    w.run_until_parked();
    EXPECT_EQ(settings::current_config(cx.app()).font_size, 17.0f);
}

}  // namespace
}  // namespace zephrin::app
