#pragma once

// The dialog in which the user chooses a project folder: for a new or edited workspace it also
// asks for the workspace's name and look; to move a workspace to another folder it asks for the
// folder alone. The folder is found in an embedded folder picker (typed, listed, entered, made);
// the dialog turns the picker's answer into `DirectoryChosen` for its creator, which applies it
// and closes the dialog. The dialog is a mode of the command palette, which draws it over its
// backdrop: "Cancel" closes the palette without an answer, and the palette's Escape goes back to
// its commands unless the dialog takes it (`escape`).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/input/input_state.h"
#include "components/popup/popup_host.h"
#include "gui/app/app.h"
#include "gui/app/subscription.h"
#include "gui/element/element.h"
#include "gui/input/focus_handle.h"
#include "path_search/view.h"
#include "workbench/appearance.h"
#include "workbench/magnifier.h"
#include "workbench/workspace_dialog.h"

namespace zephrin::directory_picker {

using Path = std::filesystem::path;

// What the dialog hands over in workspace mode: the look as chosen and the name (the typed one,
// else the folder's own).
struct WorkspaceAppearance {
    std::optional<uint64_t> icon;
    std::string name;
    std::optional<uint32_t> color;
    friend bool operator==(const WorkspaceAppearance&, const WorkspaceAppearance&) = default;
};

struct DirectoryChosen {
    // None when the dialog asked for the folder alone.
    std::optional<WorkspaceAppearance> appearance;
    Path path;
};

class DirectoryPicker {
public:
    // `seed` gives the name, look and tour step; the folder picker starts at the seed's folder,
    // else at the home folder (without one the dialog says why in place of the picker).
    DirectoryPicker(gui::Window& window, gui::Context<DirectoryPicker>& cx,
                    workbench::WorkspaceDialogSeed seed);

    const std::optional<gui::Entity<path_search::view::PathSearch>>& folder_search() const {
        return folder_search_;
    }
    const std::optional<gui::Entity<components::InputState>>& name_input() const {
        return name_input_;
    }
    const std::string& error_text() const { return error_text_; }
    uint8_t tour_step() const { return tour_step_; }
    bool workspace_mode() const { return appearance_ != nullptr; }

    // The folder picker's answer: a folder becomes `DirectoryChosen`.
    void on_folder_chosen(const path_search::view::PathSearch::FolderChosen& chosen,
                          gui::Context<DirectoryPicker>& cx);
    // The primary button and Enter in the name: the folder picker takes what it holds.
    void confirm(gui::App& app) const;
    // Where the keys go when the dialog opens: the folder picker's query.
    const gui::FocusHandle& focus_handle() const { return focus_; }
    // Why the creator could not use the chosen folder; shown under the picker, the dialog open.
    void set_error(std::optional<std::string> error, gui::Context<DirectoryPicker>& cx);
    const std::optional<std::string>& error() const { return error_; }

    // The appearance tile's click: the icon and colour chooser opens as a popup menu at `at`
    // (window coordinates) in the dialog's own popup host.
    void open_appearance_menu(gui::Point<> at, gui::Window& window,
                              gui::Context<DirectoryPicker>& cx);
    const gui::Entity<popup::PopupHost>& popup_host() const { return popup_host_; }

    // Escape in the palette showing the dialog: it closes the dialog's open popup (true), else
    // it is not the dialog's (false).
    bool escape(gui::Window& window, gui::Context<DirectoryPicker>& cx);

    gui::AnyElement render(gui::Window& window, gui::Context<DirectoryPicker>& cx);

private:
    gui::AnyElement render_header(gui::Window& window, gui::Context<DirectoryPicker>& cx);

    std::shared_ptr<workbench::AppearanceSelection> appearance_;
    std::shared_ptr<workbench::Magnifier> magnifier_;
    std::optional<gui::Entity<components::InputState>> name_input_;
    std::optional<gui::Entity<path_search::view::PathSearch>> folder_search_;
    std::string error_text_;
    std::optional<std::string> error_;
    gui::Entity<popup::PopupHost> popup_host_;
    uint8_t tour_step_ = 6;
    gui::FocusHandle focus_;
    std::vector<gui::Subscription> subscriptions_;
};

}  // namespace zephrin::directory_picker
