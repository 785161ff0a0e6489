// The alerts follow the window's panes: an agent that stops where nobody looks raises one, a
// click on one shows its pane, and alerts about panes that went away or were seen go.

#include <algorithm>
#include <filesystem>

#include "alerts/alerts.h"
#include "app/app_window.h"
#include "app/app_window_parts.h"
#include "app/texts.h"
#include "chat/view/chat_view.h"
#include "gui/window/window.h"
#include "workbench/chip.h"

namespace zephrin::app {

namespace {
// Raises the window's alerts and keeps them in step with its panes. Failed saves become cards tied
// to no pane, while an agent's stop is recorded with a reference made of the pane id and its
// group's uid. A click turns such a reference back into a tab and pane. sync_alerts then compares
// the stored alerts with the current tabs, window focus and unseen panes, and it must run after a
// selection has taken effect, because it reads the active tab and pane. A pane id of 0 means an
// alert is about no pane.
constexpr const char* kSaveFailedIcon = "icons/alert-fill.svg";
}  // namespace

// The handler is stored as an app global, so it holds the window weakly: it must not keep the
// window alive, and the result of the update is dropped on purpose.
void install_closed_chat_alerts(gui::App& app, gui::WeakEntity<AppWindow> window) {
    app.set_global(chat::ChatSaveFailures{[window](gui::App& a, const std::string& error) {
        (void)window.update(a, [&](AppWindow& w, gui::Context<AppWindow>& c) {
            w.push_alert({chat::chat_texts::kCouldNotSave, error, kSaveFailedIcon, true});
            c.notify();
        });
    }});
}

void AppWindow::report_failed_save(const std::string& path, const std::string& reason) {
    // A card, like every passing message of the window: it goes by itself, or at a click.
    const std::string name = std::filesystem::path(path).filename().string();
    // "/tmp/a.txt" is shown as "a.txt"; a path ending in a slash has an empty filename, so the
    // whole path is shown instead.
    push_alert({std::string(text::kCannotSaveDocument) + (name.empty() ? path : name), reason,
                kSaveFailedIcon, true});
}

alerts::PaneRef alert_pane_ref(const pane_group::PaneGroup& group, uint32_t pane) {
    // Pane groups are not entities of their own; their process-wide id stands in for one.
    const uint64_t uid = group.uid();
    // The 64-bit uid is split without loss, low half first: 0x100000002 becomes {2, 1}.
    return {pane, gui::EntityId{static_cast<uint32_t>(uid), static_cast<uint32_t>(uid >> 32)}};
}

void AppWindow::show_alert_pane(const alerts::PaneRef& ref) {
    for (auto& t : workbench_.tabs) {
        // Both sides carry the same pane id here, so the comparison picks out the group. When no
        // open tab has that group, the click does nothing.
        if (!t.pane_group || alert_pane_ref(*t.pane_group, ref.pane_id) != ref)
            continue;
        t.pane_group->select_pane(ref.pane_id, app_->now());
        activate_tab(t.id);
        // Comes last: the pane counts as looked at only once it is selected and its tab is active.
        sync_alerts();
        return;
    }
}

void AppWindow::record_pane_alert(uint32_t tab, const agent_status::AgentAlertText& text) {
    const workbench::Tab* t = workbench_.tab(tab);
    if (!t || !t->pane_group)
        return;
    // Stays empty when the tab has no workspace or its record is not found; the alert is recorded
    // either way.
    std::optional<alerts::WorkspaceChip> chip;
    if (t->workspace)
        if (const auto* w = workbench_.workspace(*t->workspace)) {
            auto c = workbench::Chip::of(*w);
            chip = alerts::WorkspaceChip{c.name, c.icon, c.color};
        }
    const alerts::PaneRef ref = alert_pane_ref(*t->pane_group, text.pane);
    parts_->alerts.cards()->update(*app_, [&](alerts::Alerts& a, gui::Context<alerts::Alerts>& c) {
        a.record_agent_alert({text.title, text.detail, {}, false}, std::move(chip), text.harness,
                             ref, c);
    });
}

void AppWindow::sync_alerts() {
    if (!parts_->alerts.cards())
        return;
    const alerts::Alerts& current = app_->read(*parts_->alerts.cards());
    const auto about_a_pane = [](const auto& entry) { return entry.pane.pane_id != 0; };
    // Without a log entry or an undismissed card about a pane, the walk over all tabs and their
    // layouts is skipped.
    if (std::none_of(current.log.begin(), current.log.end(), about_a_pane) &&
        std::none_of(current.alerts.begin(), current.alerts.end(),
                     [&](const alerts::Alert& a) { return !a.dismissed_at && about_a_pane(a); }))
        return;
    std::vector<alerts::PaneRef> existing;
    std::vector<alerts::PaneRef> unseen;
    for (const auto& t : workbench_.tabs) {
        if (!t.pane_group)
            continue;
        for (uint32_t pane : t.pane_group->panes_in_layout()) {
            existing.push_back(alert_pane_ref(*t.pane_group, pane));
            // Taken from the panes in the layout, so every unseen reference is also in the
            // existing list.
            if (t.pane_group->unseen.count(pane))
                unseen.push_back(existing.back());
        }
    }
    std::optional<alerts::PaneRef> looked_at;
    const gui::Window* window = gui::find_window(*app_, window_id_);
    const workbench::Tab* active = workbench_.tab(workbench_.active_tab);
    // All conditions must hold for a pane to count as looked at. With the window in the background
    // or another page showing, the log entries keep their seen and read marks as they are.
    if (window && window->is_active() && workbench_.page == workbench::Page::Tabs && active &&
        active->pane_group)
        looked_at = alert_pane_ref(*active->pane_group, active->pane_group->active_pane());
    const auto holds = [](const std::vector<alerts::PaneRef>& list, const alerts::PaneRef& p) {
        return std::find(list.begin(), list.end(), p) != list.end();
    };
    parts_->alerts.cards()->update(*app_, [&](alerts::Alerts& a, gui::Context<alerts::Alerts>& c) {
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
        for (const auto& card : a.alerts)
            if (!card.dismissed_at && card.pane.pane_id != 0 && !holds(unseen, card.pane))
                seen_cards.push_back(card.id);
        // The ids were gathered first so that the loop over the cards is finished before dismiss
        // touches the same alerts object.
        for (uint64_t id : seen_cards)
            a.dismiss(id, c);
    });
}

}  // namespace zephrin::app
