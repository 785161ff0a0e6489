#pragma once

// The dialog that makes or edits a workspace: a name and a look, and a folder typed as a path ("~"
// is the home folder) with the folders under what is typed listed below it to pick from. Without a
// look it asks for the folder alone. Choosing resolves the folder on a background thread; a folder
// that does not resolve to a directory keeps the dialog open with the reason. The dialog changes
// nothing itself: it emits `WorkspaceChosen`, then dismisses itself.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_state/pane_item_state.h"
#include "base/result.h"
#include "components/input/input_state.h"
#include "gui/app/app.h"
#include "gui/app/subscription.h"
#include "gui/element/element.h"
#include "gui/executor/task.h"
#include "gui/input/focus_handle.h"
#include "workbench/appearance.h"

namespace zephrin::workbench {

using app_state::Path;

// `typed` resolved against `base`: "~" and "~/…" start at `home` (none: "Home directory is
// unavailable"), the path is made canonical and must name a directory ("Choose a directory, not a
// file"); otherwise the file system's error for the path. Blocking: not for the main thread.
Result<Path> resolve_directory_path(std::string_view typed, const Path& base,
                                    const std::optional<Path>& home);

// The folders a typed path offers: with a trailing slash, the folders inside it; otherwise the
// folders beside its last component whose names begin with it (ignoring case). Hidden folders
// only when the typed part begins with a dot. Sorted, at most `limit`. Blocking.
struct FolderChoices {
    // The folder listed, as typed (so a choice is that text followed by the name).
    std::string parent;
    std::vector<std::string> names;
};
FolderChoices folder_choices(std::string_view typed, const Path& base,
                             const std::optional<Path>& home, size_t limit);

// The name a chosen folder gives a workspace: the typed name without surrounding white space, or
// the folder's last component, or the whole path when it has none.
std::string workspace_name(std::string_view typed, const Path& folder);

// What the dialog is for: a new workspace, an existing one's folder, name and look, or only the
// folder of the workspace that was active when it opened.
enum class WorkspaceDialogMode : uint32_t { New = 0, Edit = 1, ChangeFolder = 2 };

// What the dialog starts with: for an existing workspace, its own name (empty when the name
// follows the folder), its folder and its look; a new one starts with the round glyph and no
// colour. Without an appearance the dialog asks for neither a name nor a look.
struct WorkspaceDialogSeed {
    std::string name;
    std::optional<Path> folder;
    std::optional<AppearanceSelection> appearance{AppearanceSelection{0, std::nullopt}};
    // The in-app tour's step in this dialog: 1 points at the look, 2 at the folder; 6 shows none.
    uint8_t tour_step = 6;
    // What a relative folder is read against: the active workspace's folder.
    Path base{"/"};
};

struct WorkspaceChosen {
    Path folder;
    // None when the dialog asked for the folder alone.
    std::optional<std::string> name;
    // The look chosen in the dialog, when it offered one.
    std::optional<AppearanceSelection> appearance;
};

class WorkspaceDialog {
public:
    WorkspaceDialog(gui::Window& window, gui::Context<WorkspaceDialog>& cx,
                    WorkspaceDialogSeed seed = {});

    // The folder field takes the keys when the dialog opens.
    const gui::FocusHandle& focus_handle() const;
    const std::vector<std::string>& choices() const { return choices_.names; }
    const std::optional<std::string>& error() const { return error_; }
    uint8_t tour_step() const { return tour_step_; }

    // Resolves the folder field and, when it names a folder, emits the choice and dismisses.
    void choose(gui::Context<WorkspaceDialog>& cx);
    void cancel(gui::Context<WorkspaceDialog>& cx);
    // Puts a listed folder into the folder field, to list what is inside it.
    void enter_folder(const std::string& name, gui::Window& window,
                      gui::Context<WorkspaceDialog>& cx);

    gui::AnyElement render(gui::Window& window, gui::Context<WorkspaceDialog>& cx);

private:
    void list_folders(gui::Context<WorkspaceDialog>& cx);
    gui::AnyElement appearance_button(gui::Window& window, gui::Context<WorkspaceDialog>& cx);

    gui::Entity<components::InputState> name_;
    gui::Entity<components::InputState> folder_;
    gui::FocusHandle folder_focus_;
    std::vector<gui::Subscription> subscriptions_;
    FolderChoices choices_;
    std::optional<std::string> error_;
    bool choosing_{false};
    // The look being chosen, shared with the chooser's handlers; none without the section.
    std::shared_ptr<AppearanceSelection> appearance_;
    std::shared_ptr<Magnifier> magnifier_;
    bool chooser_open_{false};
    // Moves from the look (1) to the folder (2) once a look is picked; 6 when skipped.
    uint8_t tour_step_;
    Path base_;
    gui::Task<void> listing_;
    gui::Task<void> resolving_;
};

}  // namespace zephrin::workbench
