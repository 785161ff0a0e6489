#pragma once

// A main window on the test platform with a fake awake clock, opened on a saved session or a
// fresh one; and the same with the tabs in the sidebar.

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "alerts/alerts.h"
#include "app/app_window.h"
#include "app/notices.h"
#include "app/test_support/pane_kinds.h"
#include "app/window_parts.h"
#include "app_state/store.h"
#include "assets/test_support/ui_environment.h"
#include "common/actions.h"
#include "components/input/actions.h"
#include "components/popup/popup_host.h"
#include "components/theme/theme.h"
#include "file_sidebar/file_sidebar.h"
#include "gui/element/view.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"
#include "settings/settings_global.h"
#include "tab_strip/tab_strip.h"
#include "workbench/test_support/fixture.h"
#include "zoom/zoom.h"

namespace zephrin::app::testing {

using workbench::testing::FakeRaw;

struct AppWindowTest : ::testing::Test {
    gui::TestAppContext cx;
    FakeRaw raw;
    app_state::AwakeClock clock{raw.source(), "run-window"};
    std::optional<gui::Entity<AppWindow>> entity;

    void SetUp() override {
        zephrin::testing::install_builtin_fonts(cx.app());
        components::theme::Theme::install(cx.app());
        register_window_key_bindings(cx.app());
        register_pane_kind_records(cx.app());
    }
    gui::TestWindow open(std::optional<app_state::SessionState> saved = std::nullopt) {
        entity = AppWindow::create(cx.app(), clock, std::move(saved), "/tmp/zephrin-home", nullptr);
        return gui::TestWindow::open(cx, gui::root_view(*entity), {1100, 740});
    }
    // One tab whose single pane is a terminal.
    static app_state::SessionState terminal_session() {
        app_state::SessionState s = app_state::testing::minimal_session();
        s.tabs[0].pane_group.panes[0].second =
            app_state::TerminalState{"/tmp/app", 13, std::nullopt};
        return s;
    }
    const workbench::Workbench& wb() { return cx.read(*entity).workbench(); }
    bool shows(const gui::TestWindow& w, std::string_view element) {
        return w.element_bounds(element).has_value();
    }
    // Pops pane 1 of the first tab out; the tab's id.
    uint32_t pop_out_first_pane(gui::TestWindow& w) {
        uint32_t tab = wb().tabs[0].id;
        cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
            a.parts().panes.pop_out(tab, 1);
            c.notify();
        });
        w.run_until_parked();
        return tab;
    }
};

inline gui::Point<> centre(const gui::Bounds<>& b) {
    return {b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
}

// With settings (as `config` holds them before the window opens) and a session of three tabs.
struct SettingsWindowTest : AppWindowTest {
    settings::Config config;

    void SetUp() override {
        AppWindowTest::SetUp();
        input::input_key_bindings(cx.app());
        auto [tx, rx] = persist::channel<std::string>(1);
        settings::install_settings(cx.app(), settings::Settings(config, tx, rx, std::nullopt));
        zoom::Zoom::install(cx.app());
    }
    static app_state::SessionState three_tab_session() {
        app_state::SessionState s = app_state::testing::minimal_session();
        s.tabs.push_back(app_state::testing::tab_in(1, app_state::FilesState{"/tmp/app/beta"}));
        s.tabs.push_back(app_state::testing::tab_in(1, app_state::FilesState{"/tmp/app/gamma"}));
        return s;
    }
    gui::TestWindow three_tabs() { return open(three_tab_session()); }
    std::vector<uint32_t> order() {
        std::vector<uint32_t> ids;
        for (const auto& t : wb().tabs)
            ids.push_back(t.id);
        return ids;
    }
};

// The tab sidebar: its rows are what these tests work on.
struct SidebarTest : SettingsWindowTest {
    SidebarTest() { config.vertical_tabs = true; }
};

}  // namespace zephrin::app::testing
