// What the main window does with a document pane's reports, and opening archive members.
//
// A document tells its tab (`pane_group::DocumentReportKind`): a path in it asks to be opened, it
// took in its file again, it was saved, it needs a file name, its save failed, or it wants to be
// looked at (its save found the file changed on disk). Saves the window asked for before a close
// end here: a saved document lets the close go on, a failed one keeps the confirmation up.

#include <algorithm>

#include "app/app_window.h"
#include "app/save_flow.h"
#include "app/texts.h"
#include "app/window_parts.h"
#include "app/window_settings.h"
#include "components/save_dialog/save_dialog.h"
#include "document/document.h"
#include "file_sidebar/file_sidebar.h"
#include "gui/window/window.h"
#include "settings/settings_global.h"

namespace zephrin::app {
namespace {

// A member path made only of plain names: nothing absolute, no "." or "..".
bool plain_member(const app_state::Path& member) {
    if (member.empty() || member.has_root_path())
        return false;
    for (const auto& part : member)
        if (part == "." || part == ".." || part.empty())
            return false;
    return true;
}

}  // namespace

void AppWindow::on_document_report(uint32_t tab, uint32_t pane, pane_group::DocumentReportKind kind,
                                   const std::string& text) {
    using Kind = pane_group::DocumentReportKind;
    workbench::Tab* t = workbench_.tab(tab);
    if (!t || !t->pane_group)
        return;
    // Waking the tab: it leaves preview and, dormant, is in use again.
    auto wake = [&] {
        if (wake_tab(tab))
            save_session();
    };
    switch (kind) {
        case Kind::OpenPath:
            open_file(tab, text, false);
            return;
        case Kind::Changed: {
            const bool was_preview = t->preview;
            workbench_.mark_used(tab);
            t->preview = false;
            if (was_preview)
                save_session();
            return;
        }
        case Kind::Saved:
            wake();
            // Its path may be new: the session keeps it.
            save_session();
            parts_->saves.document_saved(tab, pane);
            return;
        case Kind::NeedsFileName:
            wake();
            parts_->saves.open_save_dialog(tab, pane);
            return;
        case Kind::SaveFailed:
            parts_->saves.document_save_failed(tab, pane, text);
            return;
        case Kind::SaveConflict:
            parts_->saves.document_save_conflict(tab, pane);
            return;
    }
}

void AppWindow::open_archive_member(uint32_t tab,
                                    const pane_group::pane_signal::OpenArchiveMember& request) {
    if (quitting_ || !workbench_.tab(tab))
        return;
    if (request.archive.empty() || !request.archive.is_absolute() || !plain_member(request.member))
        return;
    const bool previews = !app_->has_global<settings::Settings>() ||
                          settings::current_config(*app_).enable_preview_tabs;
    const bool preview = request.preview && previews;
    gui::Window* window = main_window();
    const uint32_t workspace = workbench_.active_workspace;
    std::optional<gui::Entity<file_sidebar::FileSidebar>> sidebar = file_sidebar(workspace);
    const bool tree_had_focus =
        window && sidebar && app_->read(*sidebar).tree_focused(*window, *app_);
    const app_state::Member wanted{request.archive, request.member};
    bool found = false;
    for (auto& other : workbench_.tabs) {
        if (other.workspace != workspace || !other.pane_group)
            continue;
        for (uint32_t pane : other.pane_group->panes_in_layout()) {
            const pane_group::PaneItem* item = other.pane_group->item(pane);
            if (!item || item->kind() != app_state::PaneKind::Archived ||
                std::get<app_state::Member>(item->saved_state()) != wanted)
                continue;
            if (!preview && (other.preview || other.stale)) {
                other.preview = false;
                workbench_.mark_used(other.id);
                save_session();
            }
            show_tab_pane({other.id, pane});
            found = true;
            break;
        }
        if (found)
            break;
    }
    if (!found) {
        const app_state::Path directory = workbench_.tab(tab)->pane_group->directory();
        auto group = std::make_unique<pane_group::PaneGroup>(
            pane_group::PaneGroup::new_single(directory, wanted));
        insert_pane_group_tab(std::move(group), workspace,
                              preview ? workbench::Preview::Yes : workbench::Preview::No);
    }
    if (tree_had_focus) {
        keys_next_.pane = false;
        app_->read(*sidebar).focus(*window, *app_);
    }
}

}  // namespace zephrin::app
