#pragma once

// Saving before a close: the document panes a close would lose, written one at a time (an
// untitled one through the save dialog), and the two file writes behind it.

#include <filesystem>
#include <string_view>
#include <vector>

#include "app/modal.h"
#include "base/result.h"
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
};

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
