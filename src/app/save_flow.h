#pragma once

// Saving before a close: the document panes a close would lose, written one at a time (an
// untitled one through the save dialog), and the two file writes behind it.

#include <filesystem>
#include <string_view>
#include <vector>

#include "app/modal.h"
#include "base/result.h"
#include "file_tree/file_tree.h"
#include "gui/app/app.h"
#include "gui/app/subscription.h"
#include "workbench/closing.h"

namespace zephrin::save_dialog {
class SaveDialog;
}
namespace zephrin::workbench {
class Workbench;
}

namespace zephrin::app {

struct SaveDialogSlot {
    gui::Entity<save_dialog::SaveDialog> dialog;
    // The untitled document the dialog names.
    modal::PaneRef document;
    std::vector<gui::Subscription> subscriptions;
    // The folders the user may pick from; none when the folder could not be found.
    std::optional<gui::Entity<file_tree::FileTree>> folder_tree;
};

// The dialog's folder becomes the folder picked in `tree` (its selection, else its root); a typed
// name keeps only its file name. Nothing changes once a path has been submitted.
void follow_folder_tree(save_dialog::SaveDialog& dialog, const file_tree::FileTree& tree,
                        gui::Context<save_dialog::SaveDialog>& cx);

// The document panes of `target`'s scope: tabs in list order, panes in layout order.
std::vector<modal::PaneRef> documents_in_scope(const workbench::Workbench& workbench,
                                               const workbench::CloseTarget& target);

// Replaces the file at `path` with `text` (a synced sibling renamed over it), keeping its mode.
Result<void> write_document(const std::filesystem::path& path, std::string_view text);

// Writes a file that must not exist yet: a synced temporary file in the destination folder is
// moved to `path` without replacing anything. "A file with that name already exists. Choose
// another name." when something is there; no temporary file is left behind either way.
Result<void> write_new_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace zephrin::app
