/*
 * Ties the alert cards and the bell's panel to one window. Alerts come in through push and
 * record_pane_alert, sync reconciles them with the panes that still exist or wait to be seen, and
 * follow_bell hands the result and the callbacks to the bell. install comes first, because it sets
 * the window, chrome and cards the rest works with. The hover and pin flags live in the chrome's
 * state, shared by the bell's callbacks and the delayed close, which spares a pinned panel.
 */
#include "app/alerts_host.h"

#include <algorithm>
#include <filesystem>

#include "alerts/alerts.h"
#include "alerts/alerts_panel.h"
#include "app/tab_chrome.h"
#include "app/texts.h"
#include "app/window_services.h"
#include "components/popup/popup_host.h"
#include "gui/app/app.h"
#include "gui/window/window.h"
#include "settings/settings_global.h"
#include "tab_strip/rail.h"
#include "tab_strip/rail_state.h"
#include "tab_strip/tab_strip.h"
#include "workbench/chip.h"
#include "workbench/workbench.h"

namespace zephrin::app {
namespace {
constexpr const char* kSaveFailedIcon = "icons/alert-fill.svg";
}  // namespace

alerts::PaneRef alert_pane_ref(const pane_group::PaneGroup& group, uint32_t pane) {
    // Pane groups are not entities of their own; their process-wide id stands in for one.
    const uint64_t uid = group.uid();
    // The 64-bit uid is split into its low and high halves, so no bits are lost: 0x500000007
    // becomes EntityId{7, 5}. Refs are compared whole, so every ref to a pane has to be built
    // here.
    return {pane, gui::EntityId{static_cast<uint32_t>(uid), static_cast<uint32_t>(uid >> 32)}};
}

void AlertsHost::install(WindowServices& window, TabChrome& chrome) {
    window_ = &window;
    chrome_ = &chrome;
    gui::App& app = window.app();
    cards_ = app.new_entity<alerts::Alerts>(alerts::Alerts());
    // The callback goes through the window's link rather than calling show_pane directly, so the
    // tab change runs as an update of the window.
    pane_events_ = app.subscribe<alerts::OpenAlertPane>(
        *cards_, [this, link = window.link()](const gui::Entity<alerts::Alerts>&,
                                              const alerts::OpenAlertPane& e, gui::App& a) {
            (void)link.update(a, [&] { show_pane(e.pane); });
        });
}

void AlertsHost::push(alerts::AlertContent content) {
    cards_->update(window_->app(), [&](alerts::Alerts& a, gui::Context<alerts::Alerts>& c) {
        a.push(a.take_id(), {}, std::move(content), c);
    });
}

void AlertsHost::report_failed_save(const std::string& path, const std::string& reason) {
    // A card, like every passing message of the window: it goes by itself, or at a click.
    const std::string name = std::filesystem::path(path).filename().string();
    // A path ending in a slash has an empty filename, and the card then shows the whole path:
    // "/a/b.md" gives "b.md", but "/a/b/" stays "/a/b/".
    push({std::string(text::kCannotSaveDocument) + (name.empty() ? path : name), reason,
          kSaveFailedIcon, true});
}

void AlertsHost::show_pane(const alerts::PaneRef& ref) {
    for (auto& t : window_->workbench().tabs) {
        if (!t.pane_group || alert_pane_ref(*t.pane_group, ref.pane_id) != ref)
            continue;
        // The pane is selected before its tab is activated because sync looks at the active tab's
        // active pane; in the other order the tab's previous pane would count as looked at and
        // have its alerts marked read.
        t.pane_group->select_pane(ref.pane_id, window_->app().now());
        window_->activate_tab(t.id);
        sync();
        return;
    }
}

// Does nothing when the tab is gone or has no pane group, since no pane could be named then. The
// chip stays empty when the tab has no workspace or its workspace is not found; the alert is
// recorded all the same.
void AlertsHost::record_pane_alert(uint32_t tab, const agent_status::AgentAlertText& text) {
    const workbench::Workbench& bench = window_->workbench();
    const workbench::Tab* t = bench.tab(tab);
    if (!t || !t->pane_group)
        return;
    std::optional<alerts::WorkspaceChip> chip;
    if (t->workspace)
        if (const auto* w = bench.workspace(*t->workspace)) {
            auto c = workbench::Chip::of(*w);
            chip = alerts::WorkspaceChip{c.name, c.icon, c.color};
        }
    const alerts::PaneRef ref = alert_pane_ref(*t->pane_group, text.pane);
    cards_->update(window_->app(), [&](alerts::Alerts& a, gui::Context<alerts::Alerts>& c) {
        a.record_agent_alert({text.title, text.detail, {}, false}, std::move(chip), text.harness,
                             ref, c);
    });
}

// Safe to call before the cards exist, when it does nothing. It compares three views of the panes:
// all that exist, those still unseen, and the one in front of the user.
void AlertsHost::sync() {
    if (!cards_)
        return;
    gui::App& app = window_->app();
    const workbench::Workbench& bench = window_->workbench();
    const alerts::Alerts& current = app.read(*cards_);
    // Pane id 0 marks an entry that belongs to no pane. Such entries give this method no reason to
    // run, and the dismissal below passes them over.
    const auto about_a_pane = [](const auto& entry) { return entry.pane.pane_id != 0; };
    // Spares the walk over all tabs when neither a log entry nor a card still up concerns a pane.
    // Cards already dismissed do not count, but their log entries do.
    if (std::none_of(current.log.begin(), current.log.end(), about_a_pane) &&
        std::none_of(current.alerts.begin(), current.alerts.end(),
                     [&](const alerts::Alert& a) { return !a.dismissed_at && about_a_pane(a); }))
        return;
    std::vector<alerts::PaneRef> existing;
    std::vector<alerts::PaneRef> unseen;
    for (const auto& t : bench.tabs) {
        if (!t.pane_group)
            continue;
        for (uint32_t pane : t.pane_group->panes_in_layout()) {
            existing.push_back(alert_pane_ref(*t.pane_group, pane));
            if (t.pane_group->unseen.count(pane))
                unseen.push_back(existing.back());
        }
    }
    // A pane counts as looked at only if the window is active, the tabs page shows and the pane is
    // the active one of the active tab. In a split, the neighbouring panes' alerts therefore stay
    // unread.
    std::optional<alerts::PaneRef> looked_at;
    const gui::Window* window = window_->main_window();
    const workbench::Tab* active = bench.tab(bench.active_tab);
    if (window && window->is_active() && bench.page == workbench::Page::Tabs && active &&
        active->pane_group)
        looked_at = alert_pane_ref(*active->pane_group, active->pane_group->active_pane());
    const auto holds = [](const std::vector<alerts::PaneRef>& list, const alerts::PaneRef& p) {
        return std::find(list.begin(), list.end(), p) != list.end();
    };
    cards_->update(app, [&](alerts::Alerts& a, gui::Context<alerts::Alerts>& c) {
        // Alerts and cards about panes that are gone.
        a.prune(existing, c);
        if (looked_at)
            for (auto& entry : a.log)
                if (entry.pane == *looked_at) {
                    entry.seen = true;
                    entry.read = true;
                }
        // A card stays only while its pane waits to be seen.
        std::vector<uint64_t> seen_cards;
        // Ids are gathered first and dismissed afterwards, so the list is not walked while dismiss
        // works on it. A pane that no longer exists is not in the unseen list either, so its card
        // would also go here.
        for (const auto& card : a.alerts)
            if (!card.dismissed_at && card.pane.pane_id != 0 && !holds(unseen, card.pane))
                seen_cards.push_back(card.id);
        for (uint64_t id : seen_cards)
            a.dismiss(id, c);
    });
}

void AlertsHost::follow_bell(tab_strip::AlertsBell& bell) {
    gui::App& app = window_->app();
    auto& hovering = chrome_->state().alerts_hover;
    bell.show = settings::config_or_defaults(app).show_alerts_menu;
    auto panel = panel_.upgrade();
    // Switching the bell off takes its panel away at once.
    if (panel && !bell.show) {
        panel->update(
            app, [](alerts::AlertsPanel& p, gui::Context<alerts::AlertsPanel>& c) { p.close(c); });
    }
    // Read after the close above, so a panel that began closing there already counts as not open.
    // A closing panel still sets bell.panel, as its entity is alive: open and panel differ for
    // that time.
    bell.open = panel && !app.read(*panel).closing_at;
    bell.panel = panel.has_value();
    bell.panel_hovered_or_closing = panel && (!bell.open || !hovering.pinned_open);
    // Without an open panel both flags are cleared, however it was closed, so that an old pin
    // cannot make the next click close a panel the pointer opened.
    if (!bell.open) {
        hovering.pinned_open = false;
        hovering.pointer_over = false;
    }
    const WindowLink& link = window_->link();
    gui::App* a = &app;
    bell.toggle = [this, link, a](gui::Window& win) {
        (void)link.update(*a, [&] { toggle_panel(win); });
    };
    bell.hover = [this, link, a](gui::Window& win) { (void)link.update(*a, [&] { hover(win); }); };
    bell.pointer = [this, link, a](gui::Point<> p, bool over_tiles) {
        (void)link.update_if(*a, [&] { return pointer_moved(p, over_tiles); });
    };
    if (!cards_)
        return;
    const alerts::Alerts& cards = app.read(*cards_);
    // With an empty log the count is still written, but latest keeps the value the caller gave it.
    bell.count = cards.unseen_count();
    if (!cards.log.empty())
        bell.latest = cards.log.front().id;
}

bool AlertsHost::panel_open() const {
    auto panel = panel_.upgrade();
    return panel && !window_->app().read(*panel).closing_at;
}

// Exactly one of the two flags starts true: a click pins the panel, while a hover counts the
// pointer as over it, which keeps a delayed close from acting until the pointer has left.
void AlertsHost::open_panel(gui::Window& window, bool pinned) {
    gui::App& app = window_->app();
    auto host = chrome_->popups(app);
    auto& state = chrome_->state();
    state.alerts_hover.pinned_open = pinned;
    state.alerts_hover.pointer_over = !pinned;
    // The panel opens away from the window's edge the rail stands on.
    const bool rail_on_left = !settings::config_or_defaults(app).file_tree_on_left;
    panel_ = alerts::open_alerts_panel(
        {std::move(host), *cards_, state.alerts_button_bounds, state.alerts_panel_bounds},
        rail_on_left, window, app);
}

void AlertsHost::close_panel() {
    // Drops any pending delayed close, which would otherwise remain to act on a panel opened
    // later.
    close_task_.reset();
    if (auto panel = panel_.upgrade())
        panel->update(window_->app(), [](alerts::AlertsPanel& p,
                                         gui::Context<alerts::AlertsPanel>& c) { p.close(c); });
}

void AlertsHost::hover(gui::Window& window) {
    if (tab_strip::alerts_hover_opens(chrome_->state().alerts_hover, panel_open(),
                                      chrome_->popup_open(window_->app()),
                                      window.has_active_drag()))
        open_panel(window, false);
}

// Returns true only when the panel was told to close at once, so ordinary pointer moves cause no
// redraw; the delayed close asks for its own.
bool AlertsHost::pointer_moved(gui::Point<> p, bool over_tiles) {
    using Step = tab_strip::AlertsHoverStep;
    auto& state = chrome_->state();
    switch (tab_strip::alerts_pointer_moved(state.alerts_hover, p, *state.alerts_button_bounds,
                                            *state.alerts_panel_bounds, panel_open(), over_tiles)) {
        case Step::None:
            return false;
        case Step::Keep:
            close_task_.reset();
            return false;
        case Step::CloseNow:
            close_panel();
            return true;
        case Step::CloseSoon: {
            gui::App& app = window_->app();
            // A filled slot means a delay is running. Further moves outside do not restart it, so
            // the panel closes a fixed time after the first one; only Keep, a click or a close
            // cancels it.
            if (close_task_ || app.is_quitting())
                return false;
            close_task_ = app.foreground_executor().spawn_fn(
                [this, link = window_->link()](gui::App& a) -> gui::Task<void> {
                    co_await gui::timer(tab_strip::kAlertsCloseDelay);
                    (void)link.update_if(a, [&] {
                        close_task_.reset();
                        auto& hover = chrome_->state().alerts_hover;
                        // Checked again because things may have changed during the delay: the
                        // pointer came back, a click pinned the panel, or it closed another way.
                        if (hover.pointer_over || hover.pinned_open || !panel_open())
                            return false;
                        hover.rearmed = false;
                        close_panel();
                        return true;
                    });
                },
                std::ref(app));
            return false;
        }
    }
    return false;
}

void AlertsHost::toggle_panel(gui::Window& window) {
    // A click keeps a panel the pointer opened; a second one closes it.
    if (panel_open()) {
        if (chrome_->state().alerts_hover.pinned_open) {
            close_panel();
            return;
        }
        chrome_->state().alerts_hover.pinned_open = true;
        close_task_.reset();
        return;
    }
    open_panel(window, true);
}

}  // namespace zephrin::app
