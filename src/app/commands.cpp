// The main window's answers to the application's actions: one listener per window action on the
// root element, attached at every render. Listeners hold a weak handle of the window and do
// nothing once it is gone. The two close actions act while the action travels toward the focused
// view, so a focused pane cannot keep them; everything else acts only when no view handled it.

#include "alerts/alerts.h"
#include "app/app_window.h"
#include "app/window_parts.h"
#include "app/window_settings.h"
#include "common/actions.h"
#include "common/alert_actions.h"
#include "gui/window/window.h"
#include "layout/split_tree.h"
#include "settings/settings_global.h"
#include "zoom/zoom.h"

namespace zephrin::app {
// Closes whatever modal shows and settles the page beneath it. DismissPalette and ReplayOnboarding
// call it without having changed a setting, so it has to stay harmless when nothing changed.
// Because it ends the current modal, a caller that wants to show one must do so afterwards.
void AppWindow::refresh_after_settings() {
    parts_->modal.show(modal::None{});
    if (workbench_.page == workbench::Page::Tabs) {
        // Showing the active tab again also saves the session the change may have touched.
        activate_tab(workbench_.active_tab);
        // Id 0 means that no tab is active, as in the RenameTab listener. No pane can then take
        // the keys, so they are requested for the window itself.
        if (workbench_.active_tab == 0)
            keys_next_.window = true;
        return;
    }
    // Outside the tabs page no tab is activated again, so a rename still in progress is committed
    // here explicitly.
    parts_->chrome.finish_rename(tab_strip::RenameEnd::Commit);
    keys_next_.window = true;
}

// Takes the root by value and returns it with the listeners attached, so the caller has to go on
// with the returned Div. The listeners differ only in the function given to `act`, which supplies
// the weak handle, the update and the redraw.
gui::Div AppWindow::register_root_actions(gui::Div root, gui::Context<AppWindow>& cx) {
    auto self = cx.weak_entity();
    // The listeners run long after this call has returned, so they keep the App's address and not
    // `cx`, which is valid only during the call. The App must outlive the element.
    gui::App* app = &cx.app();
    // Runs `f` on the window and redraws it; nothing when the window is gone.
    auto act = [self, app](auto f) {
        // A generic lambda, so one wrapper serves every action type; the type comes from on_action
        // or capture_action. The discarded result of update is what would tell that the window is
        // gone.
        return [self, app, f](const auto& action, gui::ActionPropagation& p, gui::Window& window,
                              gui::App&) {
            (void)self.update(*app, [&](AppWindow& w, gui::Context<AppWindow>& c) {
                f(w, action, p, window, c);
                // An early return in a listener leaves only `f`, so the redraw is requested even
                // when the action was ignored or passed on.
                c.notify();
            });
        };
    };
    using P = gui::ActionPropagation;
    using W = gui::Window;
    using C = gui::Context<AppWindow>;
    return std::move(root)
        .on_action<OpenSettings>(act([](AppWindow& w, const OpenSettings&, P&, W&, C&) {
            w.parts_->chrome.finish_rename(tab_strip::RenameEnd::Commit);
            w.workbench_.show_page(workbench::Page::Settings);
            w.parts_->strip.clear_filter();
        }))
        .on_action<ReplayOnboarding>(act([](AppWindow& w, const ReplayOnboarding&, P&, W&, C&) {
            // The refresh must come first: it shows modal::None, which would close the onboarding
            // again if the two were swapped. The key flags are set last for the same reason,
            // overriding whatever the refresh asked for.
            w.refresh_after_settings();
            w.parts_->modal.show(modal::Onboarding{0});
            w.keys_next_.pane = false;
            w.keys_next_.window = true;
        }))
        .on_action<ResetAllZoom>(act([](AppWindow& w, const ResetAllZoom&, P&, W&, C& c) {
            zoom::reset_all_zoom(c.app());
            w.refresh_after_settings();
        }))
        .on_action<CheckForUpdates>(act([](AppWindow& w, const CheckForUpdates&, P&, W&, C&) {
            w.parts_->updates.check_for_updates();
        }))
        .on_action<::alerts::ClearAll>(
            act([](AppWindow& w, const ::alerts::ClearAll&, P&, W&, C& c) {
                // The cards are an entity of their own, cleared through its own update and
                // context. When there is none, the action does nothing.
                if (w.parts_->alerts.cards())
                    w.parts_->alerts.cards()->update(
                        c.app(), [](alerts::Alerts& a, gui::Context<alerts::Alerts>& ac) {
                            a.clear_all(ac);
                        });
            }))
        .on_action<TogglePreviewTabs>(act([](AppWindow& w, const TogglePreviewTabs&, P&, W&, C& c) {
            settings::toggle_setting(
                c.app(), [](settings::Config& s) -> bool& { return s.enable_preview_tabs; });
            // This reads the value after the flip. Turning previews on needs nothing more; turning
            // them off makes the existing preview tabs ordinary ones, and the session is saved so
            // that it records the change.
            if (settings::current_config(c.app()).enable_preview_tabs)
                return;
            for (auto& tab : w.workbench_.tabs)
                tab.preview = false;
            w.save_session();
        }))
        .capture_action<ClosePane>(act([](AppWindow& w, const ClosePane&, P& p, W&, C& c) {
            // While the close confirmation shows, the action travels on to the focused view, so
            // the dialog can answer the key and no second close request starts over the pending
            // one.
            if (w.parts_->modal.slot().is<modal::Close>()) {
                p.propagate();
                return;
            }
            // The lookup gives null when the active id names no tab. Such a case, a tab without a
            // pane group, or a page other than the tabs falls through to the window check below.
            const workbench::Tab* t = w.workbench_.tab(w.workbench_.active_tab);
            if (w.workbench_.page == workbench::Page::Tabs && t && t->pane_group) {
                w.parts_->saves.request_close({workbench::CloseKind::Pane, workbench::kClosePane,
                                               t->id, t->pane_group->active_pane()});
                return;
            }
            // The home view: the window closes once no tab is left to close.
            const auto& tabs = w.workbench_.tabs;
            // What counts as a tab left depends on the layout: the vertical list counts all of
            // them, the bar only those without bar_closed. With a single tab that has bar_closed
            // set, the bar counts as empty and the window closes; with vertical tabs the same tab
            // blocks the close and nothing happens.
            bool blocked = vertical_tabs_shown(c.app())
                               ? !tabs.empty()
                               : std::any_of(tabs.begin(), tabs.end(),
                                             [](const workbench::Tab& t) { return !t.bar_closed; });
            if (!blocked)
                w.parts_->saves.close_window();
        }))
        .capture_action<CloseTab>(act([](AppWindow& w, const CloseTab&, P& p, W&, C& c) {
            if (w.parts_->modal.slot().is<modal::Close>()) {
                p.propagate();
                return;
            }
            const auto& tabs = w.workbench_.tabs;
            // Counts tabs as ClosePane does, but does not look at the page: while one is left, the
            // close goes to close_tab_command with the active id, which can be 0 on the home view.
            bool any = vertical_tabs_shown(c.app())
                           ? !tabs.empty()
                           : std::any_of(tabs.begin(), tabs.end(),
                                         [](const workbench::Tab& t) { return !t.bar_closed; });
            if (any)
                w.parts_->saves.close_tab_command(w.workbench_.active_tab);
            else
                w.parts_->saves.close_window();
        }))
        .on_action<ReopenClosed>(act([](AppWindow& w, const ReopenClosed&, P&, W&, C&) {
            w.parts_->reopen.reopen_closed();
        }))
        .on_action<CloseWindow>(act(
            [](AppWindow& w, const CloseWindow&, P&, W&, C&) { w.parts_->saves.close_window(); }))
        .on_action<NewTab>(act([](AppWindow& w, const NewTab&, P&, W&, C&) {
            // The tour's step that waits for a tab asks for a chat, whatever the setting says.
            w.parts_->opener.new_tab(
                w.parts_->tour.waits_for_tab()
                    ? std::optional<pane_group::NewPaneKind>(pane_group::NewPaneKind::Chat)
                    : std::nullopt);
        }))
        .on_action<NewWorkspace>(act([](AppWindow& w, const NewWorkspace&, P&, W&, C&) {
            w.parts_->workspace_dialogs.open();
        }))
        .on_action<SkipTour>(
            act([](AppWindow& w, const SkipTour&, P&, W&, C&) { w.parts_->tour.skip(); }))
        .on_action<RenameTab>(act([](AppWindow& w, const RenameTab&, P&, W&, C&) {
            if (w.workbench_.active_tab != 0)
                w.parts_->strip.rename_tab(w.workbench_.active_tab);
        }))
        .on_action<SplitPane>(act([](AppWindow& w, const SplitPane& a, P& p, W&, C&) {
            if (w.parts_->modal.slot().is<modal::Close>()) {
                // The confirmation's own Ctrl+D ("Don't Save") shares the split's key.
                if (a.side == Side::Right)
                    p.propagate();
                // Splits toward the other sides end here, so the layout does not change behind the
                // confirmation.
                return;
            }
            // Any other modal blocks the split too, and without passing the action on. MovePane
            // has the same guard.
            if (!w.parts_->modal.slot().is<modal::None>())
                return;
            w.parts_->panes.split(to_pane_side(a.side));
        }))
        .on_action<MovePane>(act([](AppWindow& w, const MovePane& a, P&, W&, C&) {
            if (w.parts_->modal.slot().is<modal::None>())
                w.parts_->panes.move_focus(a.side);
        }))
        .on_action<AutoLayout>(
            act([](AppWindow& w, const AutoLayout&, P&, W&, C&) { w.parts_->panes.auto_layout(); }))
        .on_action<ToggleSidebar>(act([](AppWindow& w, const ToggleSidebar&, P&, W&, C& c) {
            // On other pages the setting is left as it is, so the key does not change a sidebar
            // that belongs to the tabs page.
            if (w.workbench_.page != workbench::Page::Tabs)
                return;
            settings::toggle_setting(
                c.app(), [](settings::Config& s) -> bool& { return s.file_tree_visible; });
            // Checked after the toggle: a tree that was just hidden can no longer hold the keys,
            // so the pane gets them. Showing the tree moves no keys.
            if (!settings::current_config(c.app()).file_tree_visible)
                w.keys_next_.pane = true;
        }))
        .on_action<ToggleVerticalTabs>(
            act([](AppWindow& w, const ToggleVerticalTabs&, P&, W&, C& c) {
                // The list is reset before the setting changes, here and in the next two
                // listeners, so the new arrangement does not start from the old one's list state.
                w.parts_->chrome.reset_list();
                settings::toggle_setting(
                    c.app(), [](settings::Config& s) -> bool& { return s.vertical_tabs; });
            }))
        .on_action<MoveTabBar>(act([](AppWindow& w, const MoveTabBar&, P&, W&, C& c) {
            w.parts_->chrome.reset_list();
            // From vertical tabs this goes to the bar and flips its edge in one step.
            settings::update_settings(c.app(), [](settings::Config& s) {
                // Both fields change in a single update, so the bar is never published on its old
                // edge in between. Vertical tabs with the bar set to the top become a bar at the
                // bottom; a bar already at the bottom moves to the top.
                s.vertical_tabs = false;
                s.tab_bar_on_bottom = !s.tab_bar_on_bottom;
            });
            w.refresh_after_settings();
        }))
        .on_action<SwapSidebars>(act([](AppWindow& w, const SwapSidebars&, P&, W&, C& c) {
            // A divider drag under way belongs to the old arrangement, so it is dropped before the
            // sides swap. Transients are dismissed in all tabs, not just the active one, since the
            // setting applies to the hidden ones as well; tabs without a pane group are skipped.
            w.parts_->panes.drop_divider_drag();
            for (auto& tab : w.workbench_.tabs)
                if (tab.pane_group)
                    tab.pane_group->dismiss_transients();
            w.parts_->chrome.reset_list();
            settings::toggle_setting(
                c.app(), [](settings::Config& s) -> bool& { return s.file_tree_on_left; });
            w.refresh_after_settings();
        }))
        .on_action<DismissPalette>(act(
            [](AppWindow& w, const DismissPalette&, P&, W&, C&) { w.refresh_after_settings(); }))
        .on_action<OpenFileBrowser>(act([](AppWindow& w, const OpenFileBrowser&, P&, W&, C&) {
            // The directory is asked for when the action runs, not when the listener is attached,
            // so it is the one current at that moment.
            w.parts_->opener.open_file_browser(w.parts_->opener.current_directory());
        }))
        .on_action<OpenInBrowser>(act([](AppWindow& w, const OpenInBrowser& a, P&, W&, C&) {
            w.parts_->opener.open_browser_page(a.address);
        }))
        .on_action<OpenPalette>(act([](AppWindow& w, const OpenPalette&, P&, W& window, C&) {
            w.parts_->modal.open_palette(modal::PaletteMode::Commands, window);
        }))
        .on_action<OpenHistory>(act([](AppWindow& w, const OpenHistory&, P&, W& window, C&) {
            w.parts_->modal.toggle_chat_history(window);
        }))
        .on_action<SearchFiles>(act([](AppWindow& w, const SearchFiles&, P&, W& window, C&) {
            w.parts_->modal.open_palette(modal::PaletteMode::Files, window);
        }))
        .on_action<SearchProject>(act([](AppWindow& w, const SearchProject&, P&, W&, C&) {
            w.parts_->opener.search_project();
        }))
        .on_action<OpenWorkspace>(act([](AppWindow& w, const OpenWorkspace&, P&, W& window, C&) {
            w.parts_->modal.open_workspace_switcher(window);
        }))
        .on_action<ChangeDirectory>(act([](AppWindow& w, const ChangeDirectory&, P&, W&, C&) {
            w.parts_->workspace_dialogs.change_directory();
        }));
}

}  // namespace zephrin::app
