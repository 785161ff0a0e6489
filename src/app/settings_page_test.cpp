// The settings page's command rows: their labels and what a click on one runs.

#include "app/settings_page.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "common/actions.h"
#include "components/test_support/widget_test.h"
#include "components/theme/theme.h"
#include "gui/element/div.h"
#include "gui/test/test_window.h"
#include "gui/window/window.h"
#include "persist/channel.h"
#include "settings/settings.h"
#include "settings/settings_global.h"
#include "zoom/zoom.h"

namespace zephrin::app {
namespace {

std::unique_ptr<gui::Action> make_auto_layout() {
    return std::make_unique<AutoLayout>();
}

// The fields are filled by position, so a change to the order of CommandEntry's members must be
// followed here. Category and kind are the parameters because the developer branch of
// run_settings_row tests those two.
commands::CommandEntry entry_of(std::string_view category, commands::CommandKind kind) {
    return {kind,
            commands::ChoiceList::Simulator,
            make_auto_layout,
            "Auto layout panes",
            category,
            "icons/columns-2-fill.svg",
            "",
            "",
            nullptr,
            nullptr};
}

// Opens a window whose root element records the two actions in `seen`, so a test can check both
// what ran and in which order. Members are destroyed in reverse order, so the window goes before
// the app context it was opened on.
struct SettingsRowsTest : ::testing::Test {
    gui::TestAppContext cx;
    std::optional<gui::TestWindow> window;
    std::optional<gui::FocusHandle> focus;
    // What reached the window, in order.
    std::vector<std::string> seen;

    void SetUp() override {
        window = gui::TestWindow::open(
            cx,
            [this](gui::Window& w, gui::App&) -> gui::AnyElement {
                // The builder may run more than once; the handle is made and focused on the first
                // run only, then tracked again on later ones.
                if (!focus) {
                    focus = w.focus_handle();
                    w.focus(*focus);
                }
                return gui::div()
                    .track_focus(*focus)
                    .size_full()
                    .on_action<DismissPalette>([this](const DismissPalette&, gui::Window&,
                                                      gui::App&) { seen.push_back("dismiss"); })
                    .on_action<AutoLayout>([this](const AutoLayout&, gui::Window&, gui::App&) {
                        seen.push_back("run");
                    });
            },
            {200, 200});
        window->run_until_parked();
    }
};

TEST_F(SettingsRowsTest, DeveloperCommandsAreMarkedAndCloseThePaletteBeforeTheyRun) {
    struct Case {
        std::string_view category;
        commands::CommandKind kind;
        std::string label;
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {"Developer",
         commands::CommandKind::Dispatch,
         "Auto layout panes (dev)",
         {"dismiss", "run"}},
        // A developer command that keeps the palette open runs at once.
        {"Developer", commands::CommandKind::DispatchStayOpen, "Auto layout panes (dev)", {"run"}},
        {"Tabs", commands::CommandKind::Dispatch, "Auto layout panes", {"run"}},
        // Only that exact category is marked.
        {"developer", commands::CommandKind::Dispatch, "Auto layout panes", {"run"}},
    };
    for (const Case& c : cases) {
        const commands::CommandEntry entry = entry_of(c.category, c.kind);
        EXPECT_EQ(settings_row_label(entry), c.label);
        // The cases share one window, so what the last one recorded must go first.
        seen.clear();
        run_settings_row(entry, window->window(), cx.app());
        // Two expected entries mean the deferred case. Right after the call only the dismissal may
        // have arrived; the command follows once the pending work has run, giving dismiss, then
        // run. The other cases expect one entry and are checked only at the end.
        if (c.seen.size() > 1) {
            EXPECT_EQ(seen, std::vector<std::string>{"dismiss"}) << "the command runs later";
        }
        window->run_until_parked();
        EXPECT_EQ(seen, c.seen) << c.category;
    }
}

// A label differs from its title only by the developer mark, so this fails as soon as a table
// entry is put in the Developer category.
TEST_F(SettingsRowsTest, NoTableRowIsADeveloperRow) {
    for (const commands::CommandEntry& entry : commands::kCommandTable)
        EXPECT_EQ(settings_row_label(entry), std::string(entry.title));
}

// The page draws from facts read off the settings: a switch row carries its setting's state, and
// the new-pane control stands on the setting's kind.
TEST_F(SettingsRowsTest, ThePagesFactsFollowTheSettings) {
    struct Case {
        const char* name;
        bool word_wrap;
        settings::NewPaneKind kind;
    };
    // Both settings differ between the two cases, so facts that ignored the settings and gave
    // fixed values could not pass both.
    for (const Case& c : {Case{"wrapping, terminals", true, settings::NewPaneKind::Terminal},
                          Case{"not wrapping, files", false, settings::NewPaneKind::File}}) {
        settings::Config config;
        config.editor_word_wrap = c.word_wrap;
        config.new_pane = c.kind;
        auto [tx, rx] = persist::channel<std::string>(1);
        // Installed before the facts are read, because settings_page_facts reads the settings,
        // calls each row's switch function with the app, and asks the theme about transparency.
        settings::install_settings(cx.app(), settings::Settings(config, tx, rx, std::nullopt));
        components::theme::Theme::install(cx.app());
        zoom::Zoom::install(cx.app());
        const SettingsPageFacts facts = settings_page_facts(cx.app());
        EXPECT_EQ(facts.new_pane, new_pane_segment(c.kind)) << c.name;
        // Stays empty when no row is titled Word wrap or that row has no switch, and an empty
        // value equals neither true nor false, so a missing row fails the check as well.
        std::optional<bool> wrap;
        for (const SettingsPageFacts::Group& group : facts.groups)
            for (const SettingsPageFacts::Row& row : group.rows)
                if (commands::kCommandTable[row.command].title == std::string_view("Word wrap"))
                    wrap = row.on;
        EXPECT_EQ(wrap, std::optional<bool>(c.word_wrap)) << c.name;
    }
}

}  // namespace
}  // namespace zephrin::app
