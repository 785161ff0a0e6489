#pragma once

// The chat pane's own actions that other parts of the application name: the folder chooser key
// and the developer tools' simulated harness troubles.

#include <string_view>

#include "gui/input/action.h"

namespace chat {

struct OpenFolderSelector final : gui::ActionOf<OpenFolderSelector> {
    static constexpr std::string_view kName = "chat::OpenFolderSelector";
};
// No element answers these; the chat learns of a simulation through the application's harness
// simulation state.
struct SimulateMissingFolder final : gui::ActionOf<SimulateMissingFolder> {
    static constexpr std::string_view kName = "chat::SimulateMissingFolder";
};
struct SimulateFailure final : gui::ActionOf<SimulateFailure> {
    static constexpr std::string_view kName = "chat::SimulateFailure";
};
struct ToggleMissingHarness final : gui::ActionOf<ToggleMissingHarness> {
    static constexpr std::string_view kName = "chat::ToggleMissingHarness";
};

}  // namespace chat
