#pragma once

// WorkspaceDialogs: the dialog that makes a workspace from a folder, gives one another folder,
// name and look, or (Change Directory) opens another folder in a new tab. The dialog is a mode of
// the palette; its answer is checked off the main thread (the folder may have gone since it was
// listed) and then applied, or the dialog shows why not. It takes the window's services, the modal
// layer that shows it, the tab chrome (a rename ends, the sidebar's list starts over), the panes
// (their popups close), the tour (its first step is passed here), the tab opener and the file
// sidebars (one showing the old folder moves with its workspace).

#include <cstdint>
#include <optional>
#include <string>

#include "app_state/pane_item_state.h"
#include "gui/app/entity.h"
#include "gui/executor/task.h"

namespace zephrin::directory_picker {
class DirectoryPicker;
struct DirectoryChosen;
}  // namespace zephrin::directory_picker

namespace zephrin::workbench {
struct WorkspaceChosen;
struct WorkspaceDialogSeed;
enum class WorkspaceDialogMode : uint32_t;
}  // namespace zephrin::workbench

namespace zephrin::app {

namespace modal {
struct Palette;
}

class FileSidebars;
class ModalLayer;
class TabChrome;
class TabOpener;
class TabPanes;
class Tour;
class WindowServices;

class WorkspaceDialogs {
public:
    void install(WindowServices& window, ModalLayer& modal, TabChrome& chrome, TabPanes& panes,
                 Tour& tour, TabOpener& opener, FileSidebars& sidebars);

    // The dialog that makes a new workspace from a folder (the new workspace becomes active), or
    // with `edit` gives that workspace another folder, name and look.
    void open(std::optional<uint32_t> edit = std::nullopt);
    // The dialog asking for another folder only, for the active workspace.
    void change_directory();
    // The dialog's answer: a new workspace made, or workspace `id` given the new folder (and with
    // an edit the name and look); the window switches to it.
    void apply(workbench::WorkspaceDialogMode mode, uint32_t id,
               const workbench::WorkspaceChosen& chosen);

private:
    // Shows the dialog, whose answer `apply` takes with `mode` and `id`.
    void show(workbench::WorkspaceDialogMode mode, uint32_t id,
              workbench::WorkspaceDialogSeed seed);
    // The dialog's answer: its folder is checked to be one (off the main thread); then the
    // workspace is made or changed and the dialog closes, else the dialog shows why.
    void commit(workbench::WorkspaceDialogMode mode, uint32_t id,
                const directory_picker::DirectoryChosen& chosen, const app_state::Path& base);
    // The folder-only dialog's answer (Change Directory): the typed folder is resolved off the
    // main thread, then opened in a new terminal tab, or in a new file browser tab when the
    // active pane is a file browser; what is no folder keeps the dialog open with the reason.
    void open_folder(std::string text);
    // The palette still showing the dialog, when it does.
    modal::Palette* palette_with_dialog();

    WindowServices* window_{nullptr};
    ModalLayer* modal_{nullptr};
    TabChrome* chrome_{nullptr};
    TabPanes* panes_{nullptr};
    Tour* tour_{nullptr};
    TabOpener* opener_{nullptr};
    FileSidebars* sidebars_{nullptr};
    std::optional<gui::WeakEntity<directory_picker::DirectoryPicker>> dialog_;
    // The check of the dialog's answer; it lives as long as the dialog: a new dialog or answer
    // replaces it.
    std::optional<gui::Task<void>> commit_;
};

}  // namespace zephrin::app
