#pragma once

// What the workspace dialog (directory_picker/) is opened with and answers: the dialog's three
// uses, its seed, the name a chosen folder gives a workspace, and the home folder it starts at.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app_state/pane_item_state.h"
#include "base/result.h"
#include "workbench/appearance.h"

namespace zephrin::workbench {

using app_state::Path;

// `typed` resolved against `base`: "~" and "~/…" start at `home` (none: "Home directory is
// unavailable"), the path is made canonical and must name a directory ("Choose a directory, not a
// file"); otherwise the file system's error for the path. Blocking: not for the main thread.
Result<Path> resolve_directory_path(std::string_view typed, const Path& base,
                                    const std::optional<Path>& home);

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

}  // namespace zephrin::workbench
