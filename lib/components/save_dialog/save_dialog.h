#pragma once

// SaveDialog: where a new file is saved. The user picks a folder by browsing the folder list or by
// clicking the path crumbs, types a file name (or a path ending in one) and presses Save; the
// dialog reports the full path with SaveRequested and never writes the file itself. The owner
// writes it, then closes the dialog or calls `finish_saving` with an error to show.
//
//   auto dialog = app.new_entity<SaveDialog>([&](gui::Context<SaveDialog>& cx) {
//       return SaveDialog(directory, name_input, std::move(folders), "", window, cx);
//   });
//   subscribe to SaveRequested and gui::DismissEvent; open it in the popup host as a modal popup.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "components/input/input_state.h"
#include "gui/app/app.h"
#include "gui/element/element.h"

namespace zephrin::save_dialog {

inline constexpr std::string_view kBadCharacters =
    "Filenames and paths cannot contain colons or control characters";
inline constexpr std::string_view kNoFilename = "Enter a filename or a path ending in a filename";
inline constexpr std::string_view kNoHome = "Home directory is unavailable";

struct SaveRequested {
    std::string path;
};

// The folder list the dialog shows: a folder tree supplied by the owner.
struct FolderList {
    // The folder the tree shows (the crumbs' last folder).
    std::function<std::optional<std::string>(const gui::App&)> root;
    std::function<size_t(const gui::App&)> visible_rows;
    std::function<float(const gui::App&)> font_size;
    std::function<void(const std::string& folder, gui::Window&, gui::App&)> navigate_to;
    std::function<gui::AnyElement(gui::Window&, gui::App&)> render;
    // Calls `confirmed` whenever the user confirms a folder in the tree (Enter, activation) until
    // the returned subscription is dropped; the dialog saves then.
    std::function<gui::Subscription(std::function<void(gui::Window&, gui::App&)> confirmed)>
        on_confirm;
};

// What a typed name resolves to: the full path to save, or the error to show.
struct SavePath {
    std::string path;
};
struct SaveError {
    std::string message;
};
std::variant<SavePath, SaveError> resolve_save_path(std::string_view name,
                                                    std::string_view directory,
                                                    const std::optional<std::string>& home);

struct Crumb {
    std::string path;
    std::string label;
    friend bool operator==(const Crumb&, const Crumb&) = default;
};
// The crumbs of `root`: "Home" then the folders below it when it lies under `home`, otherwise "/"
// then the folders below the file-system root.
std::vector<Crumb> save_crumbs(std::string_view root, const std::optional<std::string>& home);

// The folder list's height in px: 22 px rows at the tree's font size plus 10, within 66..360.
float folder_list_height(size_t rows, float font_size);

class SaveDialog {
public:
    SaveDialog(std::string directory, gui::Entity<components::InputState> name_input,
               std::optional<FolderList> folders, std::string notice, gui::Window& window,
               gui::Context<SaveDialog>& cx);

    std::string directory;
    std::optional<std::string> error;
    gui::Entity<components::InputState> name_input;
    std::optional<FolderList> folder_tree;
    std::string notice;
    bool saving{false};

    // Validates the name and either shows an error or asks the owner to save. Does nothing while
    // a save is pending.
    void save(gui::Window& window, gui::Context<SaveDialog>& cx);
    void request_save(gui::Context<SaveDialog>& cx);
    // The owner's answer to a save request: back to idle, with an error to show or none.
    void finish_saving(std::optional<std::string> failure, gui::Context<SaveDialog>& cx);

    const gui::FocusHandle& focus_handle() const { return focus_; }
    gui::AnyElement render(gui::Window& window, gui::Context<SaveDialog>& cx);

private:
    gui::FocusHandle focus_;
    std::vector<gui::Subscription> subscriptions_;
};

gui::AnyElement render_save_breadcrumbs(
    const std::vector<Crumb>& crumbs,
    std::function<void(const std::string&, gui::Window&, gui::App&)> go, gui::Window& window,
    gui::App& app);

}  // namespace zephrin::save_dialog
