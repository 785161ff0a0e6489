#pragma once

// Saving before a close: the document panes a close would lose, written one at a time (an
// untitled one through the save dialog), and the two file writes behind it.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/modal.h"
#include "base/result.h"
#include "document/file_save.h"
#include "file_tree/file_tree.h"
#include "gui/app/app.h"
#include "gui/app/subscription.h"
#include "workbench/closing.h"

namespace zephrin::document {
class Document;
}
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
    // Bytes a pane made, written to the chosen name instead of a document.
    std::shared_ptr<const std::string> bytes;
};

// The dialog's folder becomes the folder picked in `tree` (its selection, else its root); a typed
// name keeps only its file name. Nothing changes once a path has been submitted.
void follow_folder_tree(save_dialog::SaveDialog& dialog, const file_tree::FileTree& tree,
                        gui::Context<save_dialog::SaveDialog>& cx);

// The document panes of `target`'s scope: tabs in list order, panes in layout order.
std::vector<modal::PaneRef> documents_in_scope(const workbench::Workbench& workbench,
                                               const workbench::CloseTarget& target);

// The live document shown in `pane` of `tab`, when its view is made.
std::optional<gui::Entity<document::Document>> live_document(const workbench::Workbench& workbench,
                                                             uint32_t tab, uint32_t pane);

// The two file writes of a save live with the documents.
using document::write_document;
using document::write_new_file;

}  // namespace zephrin::app
