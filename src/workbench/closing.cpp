// What closing a pane, tab, workspace or the window asks first and does to the window model.

#include "workbench/closing.h"

#include <algorithm>

#include "common/visible_name.h"
#include "workbench/texts.h"
#include "workbench/workbench.h"

namespace zephrin::workbench {
namespace {

// A pane that would lose something when closed: a working chat, an unsaved document, a terminal
// whose shell runs a program. Other kinds never ask.
bool pane_is_busy(const pane_group::PaneItem& item) {
    return item.chat_working() || item.document_modified() || item.terminal_running();
}

}  // namespace

// Calls `f` on the panes that the target covers. A target that is gone, or a tab without a pane
// group, leads to no call, so the callers' flags simply stay false.
template <typename F>
void Workbench::for_each_pane_in_scope(const CloseTarget& target, F f) const {
    for (const auto& t : tabs) {
        if (!t.pane_group)
            continue;
        // `target.id` is compared with a tab id or a workspace id depending on the kind, and a
        // window target ignores it. For a pane target this stays false, so the other tabs are
        // skipped below.
        bool whole = target.kind == CloseKind::Window ||
                     (target.kind == CloseKind::Tab && t.id == target.id) ||
                     (target.kind == CloseKind::Workspace && t.workspace == target.id);
        if (target.kind == CloseKind::Pane && t.id == target.id) {
            if (const auto* item = t.pane_group->item(target.pane))
                f(*item);
            continue;
        }
        if (!whole)
            continue;
        for (const auto& [id, item] : t.pane_group->panes())
            f(item);
    }
}

// One saving pane is enough to block the whole target. Both `request_close` and `close_target` ask
// this, since a save can start while the user is still reading the confirmation.
bool Workbench::close_blocked_by_save(const CloseTarget& target) const {
    bool saving = false;
    for_each_pane_in_scope(target, [&](const pane_group::PaneItem& item) {
        saving = saving || item.document_saving();
    });
    return saving;
}

// Only decides and changes nothing. The order matters: a pending confirmation or a running save
// gives Nothing even for a workspace, which otherwise asks even when idle.
CloseDecision Workbench::request_close(const CloseTarget& target, bool confirmation_pending) const {
    if (confirmation_pending || close_blocked_by_save(target))
        return CloseDecision::Nothing;
    if (target.kind == CloseKind::Workspace)
        return CloseDecision::Ask;
    bool busy = false;
    for_each_pane_in_scope(
        target, [&](const pane_group::PaneItem& item) { busy = busy || pane_is_busy(item); });
    return busy ? CloseDecision::Ask : CloseDecision::CloseNow;
}

// Picks the texts in order of precedence: a workspace first, then unsaved changes, then the plain
// question for the kind. Unsaved changes in a workspace only add a detail line, with no offer to
// discard.
CloseConfirmation Workbench::confirmation(const CloseTarget& target) const {
    bool dirty = false;
    for_each_pane_in_scope(target, [&](const pane_group::PaneItem& item) {
        dirty = dirty || item.document_modified();
    });
    bool converting = target.kind == CloseKind::Pane && target.convert_to != kClosePane;
    CloseConfirmation c;
    if (target.kind == CloseKind::Workspace) {
        const Workspace* w = workspace(target.id);
        // A workspace that is no longer there has no name to show, so the general title is used.
        c.title = w ? std::string("Close \"") + common::visible_name(w->name) + "\"?"
                    : texts::kCloseWorkspace;
        if (dirty)
            c.detail = texts::kUnsavedWillBeSaved;
        c.confirm = texts::kClose;
        return c;
    }
    // Applies to a pane, a tab or the window alike, and is the only branch that offers to discard.
    if (dirty) {
        c.title = converting ? texts::kSaveBeforeConverting : texts::kSaveBeforeClosing;
        c.confirm = texts::kSave;
        c.offers_discard = true;
        return c;
    }
    c.confirm = converting ? texts::kConvert : texts::kClose;
    switch (target.kind) {
        case CloseKind::Pane: {
            // Closing the sole pane closes its tab, as `close_target` does, so the question then
            // names the tab.
            const Tab* t = tab(target.id);
            // A pane of a tab that is gone counts as one of several.
            bool only = t && (!t->pane_group || t->pane_group->pane_count() <= 1);
            c.title = converting ? texts::kConvertPane
                      : only     ? texts::kCloseTab
                                 : texts::kClosePane;
            break;
        }
        case CloseKind::Tab:
            c.title = texts::kCloseTab;
            break;
        case CloseKind::Window:
            c.title = texts::kCloseWindow;
            break;
        // Already answered above; the case keeps the switch complete.
        case CloseKind::Workspace:
            break;
    }
    return c;
}

// False means that nothing was changed. True doesn't prove that something was: a pane already gone
// from its group, or a window target, also returns true.
bool Workbench::close_target(const CloseTarget& target) {
    if (close_blocked_by_save(target))
        return false;
    switch (target.kind) {
        case CloseKind::Pane: {
            Tab* t = tab(target.id);
            if (!t || !t->pane_group)
                return false;
            if (target.convert_to != kClosePane)
                return false;  // converting belongs to the pane's own views
            // The last pane takes the whole tab with it, so the group isn't left empty and the tab
            // goes through `remove_tab` instead of leaving a pane entry.
            if (t->pane_group->pane_count() == 1) {
                if (remove_tab(target.id))
                    activate_tab(active_tab);
                return true;
            }
            update_chat_homes();
            PaneGroup& group = *t->pane_group;
            const pane_group::PaneItem* item = group.item(target.pane);
            if (!item)
                return true;
            // A chat that never got going leaves nothing worth reopening.
            bool fresh_chat = item->kind() == app_state::PaneKind::Chat && !item->chat_session() &&
                              item->composer_text().empty();
            std::optional<ClosedTab> entry;
            // Must be built before `remove_pane`: `item` points into the group, and the recorded
            // layout has to contain the pane still, so that reopening can put it back in its old
            // place.
            if (!fresh_chat) {
                entry =
                    closed::Pane{item->saved_state(), group.directory(),   target.id,
                                 target.pane,         group.layout().root, group.layout().next_id};
            }
            if (auto removed = group.remove_pane(target.pane))
                removed->close();
            if (entry)
                push_closed_tab(std::move(*entry));
            activate_tab(active_tab);
            return true;
        }
        case CloseKind::Tab:
            if (remove_tab(target.id))
                activate_tab(active_tab);
            return true;
        case CloseKind::Workspace:
            return close_workspace(target.id);
        case CloseKind::Window:
            return true;  // the quit request is the window's
    }
    return false;
}

// All refusals come before the first change, so a false result leaves tabs, history and workspaces
// as they were.
bool Workbench::close_workspace(uint32_t id) {
    auto it = std::find_if(workspaces.begin(), workspaces.end(),
                           [&](const Workspace& w) { return w.id == id; });
    if (it == workspaces.end())
        return false;
    // A single saving tab refuses the whole close. The check is repeated here for callers that
    // don't come through `close_target`.
    for (const auto& t : tabs)
        if (t.workspace == id && t.pane_group && t.pane_group->is_saving())
            return false;
    // The ids are collected first because `remove_tab` changes `tabs`, which must not happen while
    // looping over it. They are also needed below to clear the history.
    std::vector<uint32_t> removed;
    for (const auto& t : tabs)
        if (t.workspace == id)
            removed.push_back(t.id);
    for (uint32_t tab_id : removed)
        remove_tab(tab_id);
    // The home itself is kept and only loses its link to the workspace.
    for (auto& home : chat_homes)
        if (home.workspace == id)
            home.workspace.reset();
    auto is_removed = [&](uint32_t tab_id) {
        return std::find(removed.begin(), removed.end(), tab_id) != removed.end();
    };
    // Comes after the tabs are removed, so entries added by that removal are dropped too. Two
    // kinds of entry name just a tab and are matched by the removed ids; a closed tab carries its
    // workspace. Other kinds stay.
    std::erase_if(closed_tabs, [&](const ClosedTab& e) {
        if (const auto* bar = std::get_if<closed::BarClosed>(&e))
            return is_removed(bar->tab);
        if (const auto* pane = std::get_if<closed::Pane>(&e))
            return is_removed(pane->tab);
        if (const auto* t = std::get_if<closed::Tab>(&e))
            return t->state.workspace == id;
        return false;
    });
    std::erase_if(closed_chats,
                  [&](const ClosedChat& c) { return c.state && c.state->workspace == id; });
    // Searched again so that nothing depends on the first iterator surviving the calls in between.
    it = std::find_if(workspaces.begin(), workspaces.end(),
                      [&](const Workspace& w) { return w.id == id; });
    size_t index = static_cast<size_t>(it - workspaces.begin());
    Path folder = it->directory;
    workspaces.erase(it);
    // The list is never left empty: the last workspace is replaced by one with a new id for the
    // same folder, which was taken out before the erase.
    if (workspaces.empty())
        workspaces.push_back(new_workspace(++last_workspace_id, std::move(folder)));
    if (active_workspace == id) {
        // After the erase, `index` is the next workspace. With three workspaces, closing index 0
        // picks the new index 0; closing index 2 is capped to 1, the one before it.
        active_workspace = workspaces[std::min(index, workspaces.size() - 1)].id;
        activate_tab(most_recent_tab_of(active_workspace, StaleTabs::Accept));
    }
    return true;
}

}  // namespace zephrin::workbench
