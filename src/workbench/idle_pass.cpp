// The idle pass: tabs unused for seven hours of awake time become inactive and give back what
// they hold, in stages across passes. The pass only decides; what blocks (archiving terminals,
// storing drafts) goes back to the window as work for the background, whose outcome returns
// through `apply_archived` and `apply_unload` on the main thread.

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "base/panic.h"
#include "workbench/texts.h"
#include "workbench/workbench.h"

namespace zephrin::workbench {
namespace {

// Counts document panes already unloaded, across the dormant tabs together. The most recently left
// tabs use it up first; further unloaded panes are closed.
constexpr size_t kUnloadedDocumentBudget = 5;

bool earlier(const WallTime& a, const WallTime& b) {
    return a.secs != b.secs ? a.secs < b.secs : a.nanos < b.nanos;
}

// An empty `next` gives way to whichever candidate comes first.
void keep_earliest(std::optional<AwakeTime>& next, AwakeTime candidate) {
    if (!next || candidate < *next)
        next = candidate;
}

}  // namespace

// An unset `archive_rows` closes nothing, while an empty set would close each pane that has an
// archive row. Panes without a row stay in either case.
void Workbench::close_pruned_terminal_panes() {
    if (!archive_rows)
        return;
    std::vector<uint32_t> emptied;
    for (auto& t : tabs) {
        if (!t.pane_group)
            continue;
        // Ids are collected first because removing a pane while walking `panes()` would change the
        // map under the loop.
        std::vector<uint32_t> pruned;
        for (const auto& [pane, item] : t.pane_group->panes()) {
            auto row = item.archive_row();
            if (row && !archive_rows->count(*row))
                pruned.push_back(pane);
        }
        for (uint32_t pane : pruned)
            if (auto removed = t.pane_group->remove_pane(pane))
                removed->close();
        // Only a group emptied by this pruning takes its tab along; one that had no panes before
        // is left as it is.
        if (!pruned.empty() && t.pane_group->pane_count() == 0)
            emptied.push_back(t.id);
    }
    // Tabs are taken out after the walk over `tabs`, which would not survive the removal.
    // `was_active` is read beforehand, as `active_tab` may differ once the tab is gone.
    for (uint32_t id : emptied) {
        bool was_active = active_tab == id;
        if (auto removed = take_tab(id); removed && removed->pane_group)
            removed->pane_group->release();
        if (was_active)
            activate_tab(active_tab);
    }
}

// The order matters: terminals are swept before tabs are judged, and stale flags are settled
// before documents are unloaded and chats closed. `result.next` ends as the earliest time at which
// a waiting tab needs another look, or empty if none waits.
IdlePassResult Workbench::retire_idle_tabs() {
    IdlePassResult result;
    // The ids and stale flags in sidebar order, taken before the pruning below so that its
    // removals count as a change too.
    std::vector<std::pair<uint32_t, bool>> before;
    before.reserve(tabs.size());
    for (const auto& t : tabs)
        before.emplace_back(t.id, t.stale);
    size_t closed_before = closed_chats.size();
    close_pruned_terminal_panes();

    if (clock_.is_due(next_terminal_sweep)) {
        std::vector<const Tab*> candidates;
        for (const auto& t : tabs) {
            if (t.pinned || !t.pane_group || !t.pane_group->has_live_terminal())
                continue;
            // A tab that is already stale but has a live terminal again qualifies whatever its
            // deadline, even while active.
            if (t.stale || (t.id != active_tab && clock_.is_due(t.idle_deadline)))
                candidates.push_back(&t);
        }
        // The tab left longest ago comes first and the id breaks ties, so the archive work has a
        // fixed order.
        std::sort(candidates.begin(), candidates.end(), [](const Tab* a, const Tab* b) {
            if (!(a->left == b->left))
                return earlier(a->left, b->left);
            return a->id < b->id;
        });
        if (!candidates.empty()) {
            idle_work::ArchiveTerminals work;
            for (const Tab* t : candidates)
                work.tabs.push_back(t->id);
            result.work.emplace_back(std::move(work));
        }
        // Moved on even when no tab qualified, which keeps sweeps at least this interval apart.
        next_terminal_sweep = clock_.deadline(kTerminalSweepSeconds);
    }

    for (auto& t : tabs) {
        if (!t.pane_group)
            continue;
        PaneGroup& group = *t.pane_group;
        // This also wakes a tab that was dormant before it was pinned or had a pane popped out.
        if (t.pinned || !group.popped_out.empty()) {
            t.stale = false;
            continue;
        }
        bool active = t.id == active_tab;
        // Only an active tab that is still stale goes on to the checks below; a live one has no
        // deadline to add to `result.next`.
        if (active && !t.stale)
            continue;
        if (!active && !t.stale && !clock_.is_due(t.idle_deadline)) {
            keep_earliest(result.next, t.idle_deadline);
            continue;
        }
        if (group.has_live_terminal()) {
            t.stale = false;
            // The tab's own deadline has usually passed and would be due at once, so the next look
            // waits for the next sweep. The sweep time was already moved on above if it was due.
            keep_earliest(result.next, next_terminal_sweep);
        } else if (group.is_busy() || !group.unseen.empty()) {
            t.stale = false;
        } else {
            t.stale = true;
        }
        if (!t.stale)
            continue;
        // Runs again in each pass while the tab is stale; a composer that was already emptied
        // yields no further work.
        for (const auto& [pane, item] : group.panes()) {
            // The draft is stored before the composer is emptied, and the pane's record keeps
            // it, so no later save can clear it with the empty composer.
            if (auto chat = group.item(pane)->park_composer())
                result.work.emplace_back(idle_work::SaveDraft{std::move(*chat)});
        }
        // A dormant tab's pages stop; each loads its address again when the tab is shown.
        if (!active)
            group.unload_pages();
    }

    // Clearing the dormant mark is what makes a late `apply_unload` leave the text alone. A stale
    // tab that is active counts as shown here.
    for (auto& t : tabs) {
        if (t.stale && t.id != active_tab)
            continue;
        if (t.pane_group)
            for (const auto& [pane, item] : t.pane_group->panes())
                t.pane_group->item(pane)->set_document_dormant(false);
    }

    // These pointers into `tabs` hold only while no tab is added, removed or moved, so emptied
    // tabs are just noted until the walk is over.
    std::vector<Tab*> document_tabs;
    for (auto& t : tabs) {
        if (!t.stale || t.id == active_tab || !t.pane_group)
            continue;
        const auto& panes = t.pane_group->panes();
        if (std::any_of(panes.begin(), panes.end(), [](const auto& e) {
                return e.second.kind() == app_state::PaneKind::Document;
            }))
            document_tabs.push_back(&t);
    }
    // The most recently left tab comes first, with the higher id winning ties, so the documents
    // likeliest to be wanted again get the budget.
    std::stable_sort(document_tabs.begin(), document_tabs.end(), [](const Tab* a, const Tab* b) {
        if (!(a->left == b->left))
            return earlier(b->left, a->left);
        return a->id > b->id;
    });
    size_t budget = kUnloadedDocumentBudget;
    std::vector<uint32_t> emptied;
    for (Tab* t : document_tabs) {
        PaneGroup& group = *t->pane_group;
        // Counted per tab against what earlier tabs left over. With three unloaded documents in
        // each of two tabs, the first keeps 3 and leaves 2, so the second keeps 2 and closes its
        // third.
        size_t kept = 0;
        for (uint32_t pane : group.panes_in_layout()) {
            pane_group::PaneItem* item = group.item(pane);
            if (!item || item->kind() != app_state::PaneKind::Document)
                continue;
            if (item->document_unloaded()) {
                if (kept < budget)
                    ++kept;
                else if (auto removed = group.remove_pane(pane))
                    removed->close();
                continue;
            }
            // Text that exists only in memory must stay: a document without a path, with edits or
            // in the middle of a save is not marked dormant here.
            if (item->document_has_path() && !item->document_modified() &&
                !item->document_saving()) {
                item->set_document_dormant(true);
                // The dormant mark is renewed in each pass, but a request still under way is not
                // queued twice.
                if (!item->unload_pending()) {
                    item->set_unload_pending(true);
                    result.work.emplace_back(idle_work::UnloadDocument{t->id, pane});
                }
            }
        }
        budget -= std::min(budget, kept);
        if (group.pane_count() == 0)
            emptied.push_back(t->id);
    }
    for (uint32_t id : emptied)
        if (auto removed = take_tab(id); removed && removed->pane_group)
            removed->pane_group->release();

    // The active tab and each workspace's most recently focused tab stay, in one walk of the
    // focus order (this runs before every frame).
    std::unordered_set<uint32_t> keep;
    if (active_tab)
        keep.insert(active_tab);
    {
        // The pointers stay valid because `tabs` is not touched within this block.
        std::unordered_map<uint32_t, const Tab*> by_id;
        by_id.reserve(tabs.size());
        for (const auto& t : tabs)
            by_id.emplace(t.id, &t);
        std::unordered_set<uint32_t> workspaces_seen;
        // The back of `focus_order` is the latest focus, so the first tab met for a workspace
        // wins. Bar-closed tabs are skipped before the insert and so do not use up their
        // workspace's place.
        for (auto it = focus_order.rbegin(); it != focus_order.rend(); ++it) {
            auto found = by_id.find(*it);
            if (found == by_id.end() || found->second->bar_closed || !found->second->workspace)
                continue;
            const Tab& t = *found->second;
            if (workspace(*t.workspace) && workspaces_seen.insert(*t.workspace).second)
                keep.insert(t.id);
        }
    }
    std::vector<uint32_t> closable;
    for (const auto& t : tabs) {
        // The pane count is checked because `all_of` below is true for an empty group, which would
        // pass as a chat tab.
        if (!t.stale || keep.count(t.id) || !t.pane_group || t.pane_group->pane_count() == 0 ||
            !t.pane_group->popped_out.empty() || !t.pane_group->unseen.empty())
            continue;
        const auto& panes = t.pane_group->panes();
        if (std::all_of(panes.begin(), panes.end(), [](const auto& e) {
                return e.second.kind() == app_state::PaneKind::Chat && e.second.chat_at_rest();
            }))
            closable.push_back(t.id);
    }
    if (!closable.empty()) {
        // Runs while the tabs about to close are still in the model.
        update_chat_homes();
        for (uint32_t id : closable) {
            std::optional<Tab> removed = take_tab(id);
            if (!removed)
                zephrin::panic(texts::kDormantTabExists);
            // Title and state are read before the panes are released, and the entry keeps the
            // tab's old id.
            closed_chats.push_back(
                {display_title(*removed), std::make_shared<TabState>(tab_state(*removed)), id});
            removed->pane_group->release();
        }
    }

    // Sorted before the comparison below, so a mere change of order also counts as changed.
    sort_sidebar();
    // The sizes are compared first because this form of `std::equal` reads as many tabs as
    // `before` has entries.
    result.changed =
        closed_chats.size() != closed_before || before.size() != tabs.size() ||
        !std::equal(before.begin(), before.end(), tabs.begin(), [](const auto& b, const Tab& t) {
            return b.first == t.id && b.second == t.stale;
        });
    return result;
}

// Pinned tabs come first, then live, then stale ones. The stable sort keeps the existing order
// among pinned and among live tabs; stale tabs go by the time they were left, latest first. A
// pinned tab ranks 0 even if it is stale.
void Workbench::sort_sidebar() {
    auto rank = [](const Tab& t) { return t.pinned ? 0 : (t.stale ? 2 : 1); };
    std::stable_sort(tabs.begin(), tabs.end(), [&](const Tab& a, const Tab& b) {
        int ra = rank(a);
        int rb = rank(b);
        if (ra != rb)
            return ra < rb;
        if (ra == 2)
            return earlier(b.left, a.left);
        return false;
    });
}

// Tabs or panes closed since the work was queued are skipped. `rows_held` replaces the old set
// whole, so a row missing from it costs its pane in the next pass: after row 41 is set, a set of
// 42 to 46 closes that pane.
void Workbench::apply_archived(const std::vector<std::tuple<uint32_t, uint32_t, int64_t>>& archived,
                               std::set<int64_t> rows_held) {
    for (const auto& [tab_id, pane, row] : archived) {
        Tab* t = tab(tab_id);
        if (!t || !t->pane_group)
            continue;
        if (auto* item = t->pane_group->item(pane))
            item->set_archived(row);
    }
    archive_rows = std::move(rows_held);
}

void Workbench::apply_unload(uint32_t tab_id, uint32_t pane) {
    Tab* t = tab(tab_id);
    if (!t || !t->pane_group)
        return;
    auto* item = t->pane_group->item(pane);
    if (!item)
        return;
    // Cleared even if the unload is dropped below; otherwise the document could not be queued
    // again when its tab next goes dormant.
    item->set_unload_pending(false);
    // A tab revived in between keeps its text.
    if (item->document_dormant())
        item->set_document_unloaded(true);
}

}  // namespace zephrin::workbench
