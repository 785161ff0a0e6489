#pragma once

// SaveFlow: asking before a close, and saving before it. A close of a pane, a tab, a workspace or
// the window asks first when something in its scope is busy; the confirmation's primary answer
// writes the scope's unsaved documents one at a time (a document with a path where it is, an
// untitled one under the name the save dialog asks for) and closes the target once none is left;
// a failed write keeps the confirmation up and closes nothing. The same save dialog names a
// document saved for the first time, or bytes a pane made. It takes the window's services, the
// modal layer whose slot shows the confirmation, the alerts that report a failed save, and the tab
// chrome whose rename a close may end.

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
#include "workbench/workbench.h"

namespace zephrin::document {
class Document;
}
namespace zephrin::save_dialog {
class SaveDialog;
}

namespace zephrin::app {

class AlertsHost;
class ModalLayer;
class TabChrome;
class WindowServices;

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

class SaveFlow {
public:
    void install(WindowServices& window, ModalLayer& modal, AlertsHost& alerts, TabChrome& chrome);

    // Asks before closing when something in `target`'s scope is busy; closes (or quits, for the
    // window) otherwise.
    void request_close(const workbench::CloseTarget& target);
    // Closing the whole window, as the close actions do: leaving the intro cards first.
    void close_window();
    // The sidebar's close: the tab really closes, asking first when it is busy.
    void close_tab(uint32_t id);
    // The tab's close command: with vertical tabs a close request; with the tab bar the tab
    // only leaves the bar and can be reopened.
    void close_tab_command(uint32_t id);
    // Closes a pane, or converts it to `convert_to`, unless it is busy (that asks first).
    void close_pane(uint32_t tab, uint32_t pane, workbench::PaneConversion convert_to);
    // The confirmation's primary answer: saves the scope's unsaved documents one at a time (an
    // untitled one through the save dialog), then closes the target.
    void confirm_close();
    // A button or key of the close confirmation or of its save dialog.
    void answer(ModalAction action, uint8_t argument);

    // The save dialog for the document in `pane` of `tab`, or for `bytes`: inside the close
    // confirmation showing, or on its own. Nothing while a save dialog shows.
    void open_save_dialog(uint32_t tab, uint32_t pane,
                          std::optional<BytesRequest> bytes = std::nullopt);
    // A live document's own save ended: a close waiting on it goes on, or the dialog that named
    // it closes and its tab shows.
    void document_saved(uint32_t tab, uint32_t pane);
    // A live document's save failed for `reason`: the dialog that named it says why and takes
    // another name; otherwise a card says so, and a close waiting on it stops waiting.
    void document_save_failed(uint32_t tab, uint32_t pane, const std::string& reason);
    // A live document wants to be looked at (its save found the file changed on disk): while a
    // close of its scope waits, its pane shows with the keys.
    void document_save_conflict(uint32_t tab, uint32_t pane);

private:
    // Closes (or converts, or quits for the window) without asking.
    void close_target_now(const workbench::CloseTarget& target);
    // "Don't Save": the unsaved edits of every document in `target`'s scope are thrown away, so
    // neither a reopened pane nor the next session brings them back.
    void discard_unsaved_documents(const workbench::CloseTarget& target);
    void save_document(uint32_t tab, uint32_t pane);
    void on_save_path(uint32_t tab, uint32_t pane, std::string path);
    // A document write to `path` ended, with `failure` when it did not succeed.
    void document_written(uint32_t tab, uint32_t pane, const std::string& path,
                          std::optional<std::string> failure, bool from_dialog);
    // The bytes of a save dialog were written to `path`, or failed to be.
    void bytes_written(uint32_t tab, std::optional<std::string> failure);

    WindowServices* window_{nullptr};
    ModalLayer* modal_{nullptr};
    AlertsHost* alerts_{nullptr};
    TabChrome* chrome_{nullptr};
};

}  // namespace zephrin::app
