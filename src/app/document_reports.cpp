/*
 * Routes what documents in panes report to the window, the save flow or the tab opener, and keeps
 * open panes pointing at files that have been renamed or moved. Everything runs through three
 * pointers stored once by install, so that call has to come first. A report is looked up by tab id
 * and dispatched on its kind. A rename batch instead walks the panes of every tab, updating live
 * views in place and rewriting saved records, then saves the session once if anything moved.
 */
#include "app/document_reports.h"

#include "app/save_flow.h"
#include "app/tab_chrome.h"
#include "app/tab_opener.h"
#include "app/window_services.h"
#include "archived_file/archived_file.h"
#include "document/document.h"

namespace zephrin::app {
namespace {

// A ZIP member's pane follows its ZIP (or a folder above it) to where it moved: the live view
// reads the member from the new place, a record waiting for its view is rewritten.
template <typename Moved>
bool archived_follows_rename(pane_group::PaneItem& item, uint32_t pane,
                             pane_group::PaneGroup& group, const Moved& moved, gui::App& app) {
    // Returns true only if the pane was changed, which the caller uses to decide whether the
    // session needs saving.
    if (const auto* live =
            item.live() ? item.live()->view_as<archived_file::ArchivedPane>() : nullptr) {
        auto next = moved(app.read(live->file()).member().archive);
        if (!next)
            return false;
        live->file().update(
            app, [&](archived_file::ArchivedFile& f, gui::Context<archived_file::ArchivedFile>& c) {
                f.follow_rename(std::move(*next), c);
            });
        return true;
    }
    // A live view of another type has no archive path to move, and replacing its item with a
    // record would discard that view.
    if (item.live())
        return false;
    // std::get throws on any other alternative, so the caller must have checked that the item's
    // kind is Archived.
    auto state = std::get<app_state::Member>(item.saved_state());
    auto next = moved(state.archive);
    if (!next)
        return false;
    state.archive = std::move(*next);
    group.set_pane_item(pane, pane_group::PaneItem(std::move(state)));
    return true;
}

}  // namespace

// Keeps plain pointers without owning them: all three objects must outlive their use here.
void DocumentReports::install(WindowServices& window, SaveFlow& saves, TabOpener& opener) {
    window_ = &window;
    saves_ = &saves;
    opener_ = &opener;
}

// The text is a path for OpenPath and the failure message for SaveFailed; the other kinds ignore
// it. A report for an unknown tab, or one without a pane group, is dropped.
void DocumentReports::report(uint32_t tab, uint32_t pane, pane_group::DocumentReportKind kind,
                             const std::string& text) {
    using Kind = pane_group::DocumentReportKind;
    workbench::Tab* t = window_->workbench().tab(tab);
    if (!t || !t->pane_group)
        return;
    // Waking the tab: it leaves preview and, dormant, is in use again.
    auto wake = [&] {
        if (wake_tab(window_->workbench(), tab))
            window_->save_session();
    };
    switch (kind) {
        case Kind::OpenPath:
            opener_->open_file(tab, text, false);
            return;
        case Kind::Changed: {
            // Read before the flag is cleared, so the session is saved when an edit ends preview,
            // not on each later change.
            const bool was_preview = t->preview;
            window_->workbench().mark_used(tab);
            t->preview = false;
            if (was_preview)
                window_->save_session();
            return;
        }
        case Kind::Saved:
            wake();
            // Its path may be new: the session keeps it.
            window_->save_session();
            saves_->document_saved(tab, pane);
            return;
        case Kind::NeedsFileName:
            wake();
            saves_->open_save_dialog(tab, pane);
            return;
        case Kind::SaveFailed:
            saves_->document_save_failed(tab, pane, text);
            return;
        case Kind::SaveConflict:
            saves_->document_save_conflict(tab, pane);
            return;
    }
}

void DocumentReports::follow_renames(
    const std::vector<std::pair<app_state::Path, app_state::Path>>& moves) {
    // Where a moved path now lives: itself moved, or inside a moved folder.
    auto moved = [&](const app_state::Path& path) -> std::optional<app_state::Path> {
        // The first matching move wins and is applied once; results are not fed through later
        // moves.
        for (const auto& [from, to] : moves) {
            if (path == from)
                return to;
            // Compares whole path components, without touching the disk. With a move from /a/b to
            // /z, /a/b/c.txt gives c.txt and becomes /z/c.txt, while /a/bc gives ../bc and is left
            // alone. An empty result means no relative path exists.
            auto rest = path.lexically_relative(from);
            if (!rest.empty() && *rest.begin() != "..")
                return to / rest;
        }
        return std::nullopt;
    };
    bool changed = false;
    for (auto& tab : window_->workbench().tabs) {
        if (!tab.pane_group)
            continue;
        for (uint32_t pane : tab.pane_group->panes_in_layout()) {
            pane_group::PaneItem* item = tab.pane_group->item(pane);
            if (item && item->kind() == app_state::PaneKind::Archived) {
                // The |= always evaluates the call, so later panes are still updated once changed
                // is true.
                changed |=
                    archived_follows_rename(*item, pane, *tab.pane_group, moved, window_->app());
                continue;
            }
            if (!item || item->kind() != app_state::PaneKind::Document)
                continue;
            if (auto live = live_document(window_->workbench(), tab.id, pane)) {
                auto path = window_->app().read(*live).path();
                // A document without a path yet has nothing to follow.
                auto next = path ? moved(*path) : std::nullopt;
                if (!next)
                    continue;
                live->update(window_->app(),
                             [&](document::Document& d, gui::Context<document::Document>& c) {
                                 d.follow_rename(std::move(*next), c);
                             });
                changed = true;
                continue;
            }
            // Still live but not reachable as a document: leave it, since the record written below
            // would replace the view.
            if (item->live())
                continue;
            // A record waiting for its view is moved here.
            auto state = std::get<app_state::DocumentState>(item->saved_state());
            if (!state.path)
                continue;
            auto next = moved(*state.path);
            if (!next)
                continue;
            state.path = std::move(*next);
            tab.pane_group->set_pane_item(pane, pane_group::PaneItem(std::move(state)));
            changed = true;
        }
    }
    if (changed)
        window_->save_session();
}

}  // namespace zephrin::app
