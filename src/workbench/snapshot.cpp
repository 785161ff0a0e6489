// The window model as a saved session, and back.

#include "app_state/awake_clock.h"
#include "workbench/workbench.h"

namespace zephrin::workbench {

using app_state::SessionState;

// Carries neither the tab's id nor its preview flag. The idle pass uses it too, for the state of a
// chat it closes.
TabState Workbench::tab_state(const Tab& tab) const {
    TabState s;
    s.workspace = tab.workspace;
    s.title = tab.title;
    s.pinned = tab.pinned;
    s.bar_closed = tab.bar_closed;
    s.left = tab.left;
    s.idle_deadline = tab.idle_deadline;
    s.stale = tab.stale;
    if (tab.pane_group)
        s.pane_group = tab.pane_group->saved_state();
    return s;
}

// Ids do not outlive the session, so references to tabs are saved as positions in `out.tabs`.
// References to a tab that is not saved are dropped or replaced.
SessionState Workbench::session_state(const app_state::WindowState& window) const {
    SessionState out;
    std::vector<std::pair<uint32_t, size_t>> saved_index;  // tab id -> saved position
    for (const auto& t : tabs) {
        // A preview is saved once it has a second pane or an unsaved document; until then it is
        // passed over.
        if (t.preview && t.pane_group && t.pane_group->pane_count() == 1 &&
            !t.pane_group->has_unsaved_document())
            continue;
        TabState s = tab_state(t);
        if (s.pane_group.panes.empty())
            continue;
        // Read before the push, so it is the position the tab is about to get. Of tabs 4, 7 and 9
        // with 7 skipped, 4 maps to 0 and 9 to 1.
        saved_index.emplace_back(t.id, out.tabs.size());
        out.tabs.push_back(std::move(s));
    }
    auto position_of = [&](uint32_t id) -> std::optional<size_t> {
        for (const auto& [tab_id, index] : saved_index)
            if (tab_id == id)
                return index;
        return std::nullopt;
    };
    // The most recently focused saved tab of a workspace that is not bar-closed.
    auto recent_of = [&](uint32_t workspace_id) -> std::optional<uint64_t> {
        for (auto it = focus_order.rbegin(); it != focus_order.rend(); ++it) {
            auto index = position_of(*it);
            if (!index)
                continue;
            const TabState& s = out.tabs[*index];
            if (s.workspace == workspace_id && !s.bar_closed)
                return *index;
        }
        return std::nullopt;
    };
    // The active tab may have been skipped above, as a plain preview is; the latest saved tab of
    // its workspace then stands in, if there is one.
    if (auto index = position_of(active_tab))
        out.active = *index;
    else
        out.active = recent_of(active_workspace);
    for (const auto& w : workspaces) {
        Workspace copy = w;
        copy.selected_tab = focus_order.empty() ? std::nullopt : recent_of(w.id);
        out.workspaces.push_back(std::move(copy));
    }
    out.active_workspace = active_workspace;
    out.window = window;
    // A closed chat without a state is saved with an empty one, keeping its title.
    for (const auto& c : closed_chats)
        out.closed_chats.push_back({c.title, c.state ? *c.state : TabState{}});
    for (const auto& e : sent)
        if (auto index = position_of(e.tab))
            out.sent.push_back({*index, e.pane, e.text});
    out.chat_homes = chat_homes;
    return out;
}

// Tabs get fresh ids, and `ids` turns saved positions into them. Positions beyond the restored
// tabs are ignored.
void Workbench::restore(SessionState session) {
    workspaces = std::move(session.workspaces);
    active_workspace = session.active_workspace;
    // Raised to the highest restored id, so that counting on from it does not repeat one.
    for (const auto& w : workspaces)
        last_workspace_id = std::max(last_workspace_id, w.id);
    std::vector<uint32_t> ids;
    for (auto& s : session.tabs) {
        uint32_t id = ++last_tab_id;
        ids.push_back(id);
        focus_order.push_back(id);
        // Inserted at the end, which is why `tabs.back()` below is this tab.
        insert_tab_at(id, std::move(s.title), s.workspace, s.pinned, s.left,
                      std::make_unique<PaneGroup>(std::move(s.pane_group)), tabs.size());
        Tab& t = tabs.back();
        t.idle_deadline = s.idle_deadline;
        t.bar_closed = s.bar_closed;
        t.stale = s.stale;
    }
    for (auto& c : session.closed_chats) {
        // Drawn from the same counter as tab ids, so a closed chat and an open tab do not share
        // one.
        uint32_t id = ++last_tab_id;
        closed_chats.push_back(
            {std::move(c.title), std::make_shared<TabState>(std::move(c.tab)), id});
    }
    for (auto& e : session.sent)
        if (e.tab < ids.size())
            sent.push_back({std::move(e.text), ids[e.tab], e.pane});
    chat_homes = std::move(session.chat_homes);
    // The selected tab of each workspace is its most recently focused one.
    for (const auto& w : workspaces) {
        // All tabs entered `focus_order` in saved order; moving the selected one to the back puts
        // it after the others of its workspace.
        if (w.selected_tab && *w.selected_tab < ids.size()) {
            std::erase(focus_order, ids[*w.selected_tab]);
            focus_order.push_back(ids[*w.selected_tab]);
        }
    }
    // Id 0 stands for no tab, as real ids start above it. Activation comes last, when the tabs and
    // the focus order are complete.
    uint32_t show = session.active && *session.active < ids.size() ? ids[*session.active] : 0;
    activate_tab(show);
}

}  // namespace zephrin::workbench
